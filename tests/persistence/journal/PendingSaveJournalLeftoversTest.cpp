// What the launch tidies after a process was killed while it wrote: record files it had not finished,
// and temporary files of document saves that only repeat what the document or a record still holds.

#include "persistence/journal/PendingSaveJournalFixture.h"

#include "persistence/files/DocumentTemporaryFileName.h"
#include "persistence/files/ReplacementFile.h"
#include "persistence/journal/PendingSaveJournalLeftovers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lumaroo {
namespace {

using namespace test;

// A name of the accepted form: the prefix, a lower-case UUID, then ".tmp".
const QByteArray documentTemporary = ".lumaroo-0b8e1a52-6f0c-4d8e-9a61-0c7f1d2e3a4b.tmp";

// Moves both times back from what the file system gave the file, so the age counts from the real
// clock. Nanoseconds are set to 0, which can add up to a second: a file written at 12:10:00.4 and
// moved by 600 ends at 12:00:00.0.
void backdate(const QString& path, qint64 seconds)
{
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    const struct timespec times[2] = {{status.st_atim.tv_sec - seconds, 0}, {status.st_mtim.tv_sec - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

class PendingSaveJournalLeftovers : public PendingSaveJournalTest {};

// The generator and the check must agree, or real temporaries would stay behind. The refused names
// each miss by one thing: no UUID, nothing between the dashes and the suffix, upper-case digits,
// no leading dot, or a character after the suffix.
TEST(DocumentTemporaryFileName, IsTheNameSavesGiveTheirTemporaryFiles)
{
    EXPECT_TRUE(isDocumentTemporaryFileName(temporaryFileName()));
    EXPECT_TRUE(isDocumentTemporaryFileName(documentTemporary));
    for (const QByteArray& name : {QByteArray(".lumaroo-notes.tmp"), QByteArray(".lumaroo-.tmp"),
                                   QByteArray(".lumaroo-0B8E1A52-6F0C-4D8E-9A61-0C7F1D2E3A4B.tmp"),
                                   QByteArray("lumaroo-0b8e1a52-6f0c-4d8e-9a61-0c7f1d2e3a4b.tmp"),
                                   QByteArray(".lumaroo-0b8e1a52-6f0c-4d8e-9a61-0c7f1d2e3a4b.tmp~")})
        EXPECT_FALSE(isDocumentTemporaryFileName(name)) << name.toStdString();
}

// One real attempt supplies the bytes of a whole record, which are then planted whole, halved or
// emptied under other names. Removal needs both a temporary record name and unfinished content.
TEST_F(PendingSaveJournalLeftovers, OnlyRecordFilesCutShortGo)
{
    const MarkdownSaveRequest request = saveRequest("Kept.md", "new text", QByteArray("old text"));
    journal.recordAttempt(request);
    const QStringList records = journalEntries();
    ASSERT_EQ(records.size(), 1);
    const QByteArray whole = readFile(journalFile(records.first().toUtf8()));

    // `cutShort` and `lowerCase` hold the same UUID and differ only in case, so they are two files
    // only where file names are case-sensitive.
    const QByteArray cutShort = ".pending-5A4F1E0C-3B2D-4C1A-9E8F-7D6C5B4A3928";
    const QByteArray complete = ".pending-0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0";
    const QByteArray empty = ".pending-11111111-2222-4333-8444-555555555555";
    const QByteArray lowerCase = ".pending-5a4f1e0c-3b2d-4c1a-9e8f-7d6c5b4a3928";
    const QByteArray foreign = "notes.txt";
    plantRecord(cutShort, whole.left(whole.size() / 2));
    plantRecord(complete, whole);
    plantRecord(empty, QByteArray());
    // These ten bytes are as unfinished as the halved record, so the name alone keeps this file.
    plantRecord(lowerCase, whole.left(10));
    plantRecord(foreign, "a note");

    // The two are the halved record and the empty one. The complete record stays although it has a
    // temporary's name, since its bytes may be the last copy.
    EXPECT_EQ(removeCutShortRecordTemporaries(journal), 2);
    QStringList expected = records;
    expected << QString::fromUtf8(complete) << QString::fromUtf8(lowerCase) << QString::fromUtf8(foreign);
    // The folder is listed in name order, so the expected names have to be sorted the same way.
    expected.sort();
    EXPECT_EQ(journalEntries(), expected);
    // The recorded attempt is untouched.
    ASSERT_EQ(journal.pendingOperations().attempts.size(), 1);
    EXPECT_EQ(journal.pendingOperations().attempts.first().attemptedData, "new text");
}

// The first two rows are removed, once for the attempt's bytes and once for the document's. The
// others each take away one condition: matching bytes, enough age, an existing document, a
// recorded attempt or the right name.
TEST_F(PendingSaveJournalLeftovers, ADocumentTemporaryGoesOnlyWhenItsBytesAreKeptElsewhere)
{
    struct Case {
        const char* name;
        QByteArray temporaryName;
        QByteArray temporaryBytes;
        // How long before the launch the temporary file was last written.
        qint64 ageSeconds;
        bool documentExists;
        bool attemptRecorded;
        bool removed;
    };
    // In the row without an attempt the temporary holds "old text", which the document also holds,
    // so the missing attempt is the only reason to keep it.
    const QList<Case> cases = {
        {"the attempt's bytes", documentTemporary, "new text", 600, true, true, true},
        {"the document's bytes", documentTemporary, "old text", 600, true, true, true},
        {"bytes nothing else holds", documentTemporary, "other text", 600, true, true, false},
        {"the attempt's bytes cut short", documentTemporary, "new te", 600, true, true, false},
        {"written a moment ago", documentTemporary, "new text", 5, true, true, false},
        {"the document is gone", documentTemporary, "new text", 600, false, true, false},
        {"no attempt names the document", documentTemporary, "old text", 600, true, false, false},
        {"a name the store never gives", ".lumaroo-notes.tmp", "new text", 600, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps a temporary left by one case out of the count of the
        // next.
        TemporaryDirectory folder;
        const QString documents = folder.filePath("Documents");
        QDir().mkpath(documents);
        const QString documentPath = documents + "/Draft.md";
        if (c.documentExists)
            writeFile(documentPath, "old text");
        const QString temporaryPath = documents + "/" + QFile::decodeName(c.temporaryName);
        writePrivateFile(temporaryPath, c.temporaryBytes);
        backdate(temporaryPath, c.ageSeconds);

        journal::PendingOperations operations;
        // The removal is given no folder, so the attempt's destination is what leads it to the
        // documents.
        if (c.attemptRecorded) {
            journal::Entry attempt;
            attempt.requestID = QUuid::createUuid();
            attempt.attemptedData = "new text";
            attempt.fallbackLineEnding = "\n";
            attempt.destinationURL = QUrl::fromLocalFile(documents + "/Draft.md");
            operations.attempts.append(attempt);
        }
        // The limit is 60 seconds: a file aged 600 is old enough, one aged 5 may still be in use.
        // The time is the real one, not the fixture's clock, because backdate() works from real
        // file times.
        const int removed = removeCompletedDocumentTemporaries(operations, QDateTime::currentDateTimeUtc(), 60);
        EXPECT_EQ(removed, c.removed ? 1 : 0);
        EXPECT_EQ(QFile::exists(temporaryPath), !c.removed);
        if (c.documentExists) {
            EXPECT_EQ(readFile(documentPath), "old text");
        }
    }
}

TEST_F(PendingSaveJournalLeftovers, ATemporaryWithAMarkBeforeALeadingZeroWidthSpaceIsTheAttemptsBytes)
{
    // A save of content that begins with U+FEFF and has no mark writes a mark first; its temporary
    // file holds those bytes, which the attempt holds without the mark.
    const QString documentPath = document("Draft.md");
    // The document holds other bytes, so only the attempt can account for the temporary.
    writeFile(documentPath, "old text");
    const QString temporaryPath = documentsPath() + "/" + QFile::decodeName(documentTemporary);
    // Nine bytes, the mark twice and then "new", against the six of the attempt. A plain
    // comparison would find them different and keep the file.
    writePrivateFile(temporaryPath, "\xEF\xBB\xBF\xEF\xBB\xBFnew");
    backdate(temporaryPath, 600);
    journal::PendingOperations operations;
    journal::Entry attempt;
    attempt.attemptedData = "\xEF\xBB\xBFnew";
    attempt.destinationURL = QUrl::fromLocalFile(documentPath);
    operations.attempts.append(attempt);
    EXPECT_EQ(removeCompletedDocumentTemporaries(operations, QDateTime::currentDateTimeUtc(), 60), 1);
    EXPECT_FALSE(QFile::exists(temporaryPath));
}

} // namespace
} // namespace lumaroo
