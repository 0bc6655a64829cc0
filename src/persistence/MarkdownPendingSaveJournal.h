#pragma once

#include "persistence/JournalError.h"
#include "persistence/JournalFilePrimitives.h"
#include "persistence/PosixFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>

#include <type_traits>

namespace lumaroo {

// Records every save and move attempt before it touches a document file, and its failure after,
// as owner-only record files in one private folder, so that after a crash the next launch finds
// the bytes of every save that never finished. The object holds only its folder and limits; all
// state is on disk, and every operation runs with the folder open and exclusively locked, which
// orders the operations of all threads and processes of the application.
class MarkdownPendingSaveJournal final {
public:
    using JournalError = lumaroo::JournalError;
    using FileIdentity = lumaroo::FileIdentity;

    static constexpr qint64 defaultMaximumRecordBytes = 134'217'728;
    static constexpr qint64 defaultMaximumStorageBytes = 536'870'912;
    static constexpr int defaultMaximumEntries = 128;

    // Creates the folder (and any missing folder above it) owner-only when it is missing, then
    // checks it once. invalidDirectory for a URL that is no local file or a limit not above zero;
    // an existing folder is taken as it is and refused when it is not private.
    MarkdownPendingSaveJournal(const QUrl& directory, qint64 maximumRecordBytes, qint64 maximumStorageBytes,
                               int maximumEntries);

    // "$XDG_DATA_HOME/LumarooMarkdown/PendingFileSaves", or an empty URL without a data folder.
    static QUrl defaultDirectory();

    const QUrl& directory() const { return m_directory; }
    qint64 maximumRecordBytes() const { return m_maximumRecordBytes; }
    qint64 maximumStorageBytes() const { return m_maximumStorageBytes; }
    int maximumEntries() const { return m_maximumEntries; }

    // Runs body(directoryDescriptor) with the folder opened without following a link, checked to
    // be owned by the user with no group or other permission, and exclusively locked; passes on
    // the body's result or error. The lock is released and the folder closed either way.
    template <typename Body> std::invoke_result_t<Body&, int> withLockedDirectory(Body&& body) const
    {
        const FileDescriptor folder = openCheckedDirectory();
        const LockHolder lock(folder.get());
        return body(folder.get());
    }

    // Inside withLockedDirectory: refuses with storageLimit a record of byteCount bytes that is
    // larger than one record may be, or that would not fit beside every entry already there
    // (temporary files, foreign files and folders included). Nothing is ever evicted.
    void checkCapacity(qint64 byteCount, int directory) const;

    // Inside withLockedDirectory: puts the bytes in place under the name, never replacing a file.
    void writeRecord(QByteArrayView bytes, const QByteArray& fileName, int directory) const;

private:
    struct LockHolder {
        explicit LockHolder(int descriptor);
        ~LockHolder();
        LockHolder(const LockHolder&) = delete;
        LockHolder& operator=(const LockHolder&) = delete;
        int descriptor;
    };

    FileDescriptor openCheckedDirectory() const;

    QUrl m_directory;
    qint64 m_maximumRecordBytes;
    qint64 m_maximumStorageBytes;
    int m_maximumEntries;
};

} // namespace lumaroo
