#pragma once

#include "persistence/history/HistoryRecordDirectory.h"
#include "persistence/json/BackgroundPieces.h"
#include "persistence/records/EarlyWriteback.h"
#include "persistence/records/TemporaryFile.h"

#include <QByteArray>
#include <QByteArrayView>

#include <atomic>
#include <memory>
#include <optional>

namespace lumaroo::historyDirectory {

// A record's bytes written and synced while the write still encodes, proves and decides, in a file
// without any name: nothing of it shows in the folder until publish() names it, and a write that
// stops first leaves nothing behind. The writing runs on a thread of its own and takes the bytes
// piece by piece as they are made, so that the disk works beside the rest of the write. Where the
// file system cannot make a file without a name nothing is staged, and publish() writes the file
// as publishRecordFile does.
class StagedRecordFile final {
public:
    // In the locked folder, on the thread that holds it.
    explicit StagedRecordFile(int directory);
    StagedRecordFile(const StagedRecordFile&) = delete;
    StagedRecordFile& operator=(const StagedRecordFile&) = delete;

    // Writes the bytes after those handed over before, without waiting; they must stay unchanged
    // until publish() returns or the value goes away. Any thread, one at a time, in order.
    void append(QByteArrayView bytes);
    // Syncs what was handed over so far once it is written, while the rest is still being made,
    // so that the sync at the end has only that rest and the file's length left to make durable.
    void syncWhatIsHandedOver();
    // Every byte has been handed over: the file is synced once they are written. An error of the
    // writing is kept for publish() to report, where publishRecordFile would meet it.
    void finishWriting();
    // Gives up the writing early; the file is never published.
    void stop();

    // What publishRecordFile does for the bytes, which must be those handed over: the temporary
    // name ".checkpoint-" + a new UUID, the hook told beforePublish, the rename to the final name
    // without replacing anything, the folder synced, the hook told afterPublish; the temporary
    // name always removed. The errors and the hook's stages are those of publishRecordFile.
    void publish(QByteArrayView bytes, const QByteArray& name, const HistoryWriteHook& hook);

private:
    void write(QByteArrayView bytes);
    void syncBody();
    void sync();

    int m_directory;
    TemporaryFile m_file;
    bool m_staging = false;
    // Written by the writing thread only, read once it has ended.
    int m_error = 0;
    qint64 m_writtenBytes = 0;
    bool m_bodySynced = false;
    bool m_synced = false;
    std::optional<EarlyWriteback> m_writeback;
    std::atomic<bool> m_stopped = false;
    // Last, so that the thread ends before anything it uses goes away.
    std::unique_ptr<BackgroundPieces> m_pieces;
};

} // namespace lumaroo::historyDirectory
