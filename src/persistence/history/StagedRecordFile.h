#pragma once

#include "persistence/history/HistoryRecordDirectory.h"
#include "persistence/records/TemporaryFile.h"

#include <QByteArray>
#include <QByteArrayView>

#include <atomic>

namespace lumaroo::historyDirectory {

// A record's bytes written and synced while the write still proves and decides, in a file without
// any name: nothing of it shows in the folder until publish() names it, and a write that stops
// first leaves nothing behind. Where the file system cannot make a file without a name nothing is
// staged, and publish() writes the file as publishRecordFile does.
class StagedRecordFile final {
public:
    // In the locked folder, on the thread that holds it; write() may run on another thread.
    explicit StagedRecordFile(int directory);
    StagedRecordFile(const StagedRecordFile&) = delete;
    StagedRecordFile& operator=(const StagedRecordFile&) = delete;

    // Writes all bytes and syncs them; an error is kept for publish() to report, where
    // publishRecordFile would meet it. Gives up early once stop() was called.
    void write(QByteArrayView bytes);
    void stop() { m_stopped = true; }

    // What publishRecordFile does for the bytes, which must be those written: the temporary name
    // ".checkpoint-" + a new UUID, the hook told beforePublish, the rename to the final name without
    // replacing anything, the folder synced, the hook told afterPublish; the temporary name always
    // removed. The errors and the hook's stages are those of publishRecordFile.
    void publish(QByteArrayView bytes, const QByteArray& name, const HistoryWriteHook& hook);

private:
    int m_directory;
    TemporaryFile m_file;
    bool m_staging = false;
    int m_error = 0;
    std::atomic<bool> m_stopped = false;
    bool m_written = false;
};

} // namespace lumaroo::historyDirectory
