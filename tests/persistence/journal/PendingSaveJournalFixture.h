/*
 * Gives the journal tests a private folder, a clock set by hand, and ready-made save and move
 * requests. The free functions build snapshots and handle files on disk; the fixture combines
 * them, so a test records a request through `journal` and then looks at the folder with
 * journalEntries() or plants bytes there with plantRecord(). The request builders write nothing to
 * disk, so a test that needs the document itself must create it. Requests and journals made by one
 * fixture share its document ID, folder and clock.
 */
#pragma once

#include "persistence/journal/JournalTestSupport.h"
#include "persistence/support/QtPrinters.h"
#include "document/buffer/MarkdownDocumentBuffer.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "platform/time/Clock.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {

inline void PrintTo(const QUrl& url, std::ostream* out)
{
    *out << url.toString().toStdString();
}

namespace test {

using Journal = MarkdownPendingSaveJournal;

inline MarkdownDocumentBuffer::Snapshot snapshotOf(const QByteArray& bytes)
{
    return MarkdownDocumentBuffer::makeDocumentBuffer(bytes).snapshot();
}

inline QUrl fileURL(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

inline MarkdownFileSnapshot fileSnapshot(const QString& path, const QByteArray& bytes,
                                         std::optional<QDateTime> date = std::nullopt,
                                         std::optional<qint64> size = std::nullopt)
{
    return MarkdownFileSnapshot{.url = fileURL(path), .data = bytes, .modificationDate = date, .fileSize = size};
}

// A file created owner-only, as the journal writes its records.
inline void writePrivateFile(const QString& path, const QByteArray& bytes)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The mode
    // 0600 counts only when the file is created: one that already exists is emptied and keeps its
    // permissions.
    const FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    // A failed ASSERT leaves only this helper, so the calling test is marked as failed but runs
    // on.
    ASSERT_TRUE(file.isValid()) << path.toStdString();
    ASSERT_EQ(::write(file.get(), bytes.constData(), size_t(bytes.size())), bytes.size());
}

inline unsigned permissionsOf(const QString& path)
{
    // lstat reports on a link itself, not on its target. The mask drops the file type and keeps
    // the permission bits, so a 0600 file gives 0600; a path that cannot be read gives 0.
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0u;
}

// Every entry of a folder, hidden ones included, in name order.
inline QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A journal in a fresh private folder, with a clock that stands still until a test moves it, and
// a document folder beside it.
class PendingSaveJournalTest : public ::testing::Test {
protected:
    // The clock starts 760,000,000 seconds after the start of 2001 in UTC, which is Unix time
    // 978307200. makeJournal() runs here before the body, so it may use only members declared
    // above `journal`.
    PendingSaveJournalTest()
        : clock(QDateTime::fromSecsSinceEpoch(978307200 + 760'000'000, QTimeZone::utc())), journal(makeJournal())
    {
        QDir().mkpath(documentsPath());
    }

    // Each call opens the same folder with the same clock, so a second journal with lower limits
    // meets the records the first one wrote.
    Journal makeJournal(qint64 recordBytes = Journal::defaultMaximumRecordBytes,
                        qint64 storageBytes = Journal::defaultMaximumStorageBytes,
                        int entries = Journal::defaultMaximumEntries)
    {
        return Journal(fileURL(journalPath()), recordBytes, storageBytes, entries, &clock);
    }

    QString journalPath() const { return directory.filePath("LumarooMarkdown/PendingFileSaves"); }
    QString journalFile(const QByteArray& name) const
    {
        return journalPath() + QLatin1Char('/') + QFile::decodeName(name);
    }
    QString documentsPath() const { return directory.filePath("Documents"); }
    QString document(const QString& name) const { return documentsPath() + QLatin1Char('/') + name; }
    QStringList journalEntries() const { return entriesOf(journalPath()); }

    // A save of `bytes` over the document `name`, which holds `previous` (or is new).
    MarkdownSaveRequest saveRequest(const QString& name, const QByteArray& bytes,
                                    std::optional<QByteArray> previous = std::nullopt,
                                    QUuid id = QUuid::createUuid()) const
    {
        MarkdownSaveRequest request;
        request.id = id;
        request.documentID = documentID;
        request.revision = 7;
        request.snapshot = snapshotOf(bytes);
        request.destination = fileURL(document(name));
        // Without `previous` the expectation and the baseline stay as a new request has them. With
        // it, both come from one baseline, whose date has a fraction of 123 ms.
        if (previous) {
            const MarkdownFileSnapshot baseline =
                fileSnapshot(document(name), *previous,
                             QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, QTimeZone::utc()), previous->size());
            request.expectation = MarkdownFileWriteExpectation::replace(baseline);
            request.sourceBaseline = baseline;
        }
        return request;
    }

    MarkdownFileMoveRequest moveRequest(const QString& from, const QString& to, const QByteArray& bytes,
                                        QUuid id = QUuid::createUuid()) const
    {
        // The baseline holds the same bytes as the snapshot, so the move changes no content; its
        // date is left out.
        return MarkdownFileMoveRequest{
            .id = id,
            .documentID = documentID,
            .revision = 3,
            .snapshot = snapshotOf(bytes),
            .sourceBaseline = fileSnapshot(document(from), bytes, std::nullopt, bytes.size()),
            .destination = fileURL(document(to)),
        };
    }

    template <typename Body> auto locked(Body&& body) const { return journal.withLockedDirectory(body); }

    // Writes bytes as a record file the way the journal would, owner-only.
    void plantRecord(const QByteArray& name, const QByteArray& bytes) const
    {
        writePrivateFile(journalFile(name), bytes);
    }

    // The order matters: `journal` is built from the folder and the clock, and since members are
    // destroyed in reverse, it goes before them.
    TemporaryDirectory directory;
    ManualClock clock;
    Journal journal;
    QUuid documentID = QUuid::createUuid();
};

} // namespace test
} // namespace lumaroo
