// The file recovery manager over a real pending-save journal in the test's private data folder: the
// rows its records make, their previews, the reload with its staleness rule and its failures, and the
// actions (open as a tab, export, remove, show folder) with the busy rule around them.

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "persistence/json/CanonicalJson.h"
#include "persistence/support/QtPrinters.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/recovery/FileRecoveryPreview.h"
#include "workspace/recovery/FileRecoveryTexts.h"
#include "workspace/recovery/WorkspaceFileRecovery.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/SavingFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <array>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {
namespace {

using Journal = MarkdownPendingSaveJournal;
using ExportPart = Journal::ExportPart;
using RecordKind = Journal::RecordKind;

// The UTF-8 byte order mark, three bytes long. Tests put it before a text to see whether the mark
// is kept in the bytes and left out of what the user reads.
const QByteArray bom = QByteArrayLiteral("\xEF\xBB\xBF");

// Writes the bytes as a file of the user's alone, as the journal's own files are.
void writePrivateFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failing ASSERT returns from this helper alone; the test that called it goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0600);
}

// The text returned for a file that cannot be opened keeps a missing file from comparing equal to
// an empty one.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QUuid fixedID(char digit)
{
    // Starts from 36 equal digits and puts hyphens over positions 8, 13, 18 and 23, so '1' gives
    // 11111111-1111-1111-1111-111111111111. The digit has to be a hexadecimal one, or the parse
    // yields a null identifier. Known identifiers make the record file names, and with them the
    // order of the rows, predictable.
    return QUuid::fromString(QString(36, QLatin1Char(digit))
                                 .replace(8, 1, u'-')
                                 .replace(13, 1, u'-')
                                 .replace(18, 1, u'-')
                                 .replace(23, 1, u'-'));
}

// Joins a workspace with a second journal object on the same folder. A test writes records through
// the journal, lets the manager read them on its own queue, and compares what the manager then
// shows. Results come back as posted events, so nothing changes in the list until drain() has
// delivered them.
class FileRecoveryManager : public ::testing::Test {
protected:
    // Has to stay the first member: members are built in the order of their declaration, and the
    // English texts below take the localization from it.
    test::SavingFixture f;
    const test::EnglishTexts english{f.w.localization};
    Journal journal = test::SavingFixture::makeJournal();

    QString journalPath() const { return journal.directory().toLocalFile(); }
    QString journalFile(const QString& name) const { return journalPath() + QLatin1Char('/') + name; }

    // Describes a file's state in memory without writing a file, so a record can speak of a
    // version that was never on the disk. The size is taken from the bytes to keep the two in
    // agreement.
    MarkdownFileSnapshot snapshot(const QString& name, const QByteArray& bytes) const
    {
        return MarkdownFileSnapshot{
            .url = f.url(name), .data = bytes, .modificationDate = std::nullopt, .fileSize = bytes.size()};
    }

    // With a previous version the request expects to replace exactly those bytes and also carries
    // them as the source baseline. Without one both fields keep their defaults, which is why such
    // a record later offers no baseline to open or export.
    MarkdownSaveRequest saveRequest(const QString& name, const QByteArray& bytes, std::optional<QByteArray> previous,
                                    QUuid id) const
    {
        MarkdownSaveRequest request;
        request.id = id;
        request.documentID = QUuid::createUuid();
        request.revision = 4;
        request.snapshot = MarkdownDocumentBuffer::makeDocumentBuffer(bytes).snapshot();
        request.destination = f.url(name);
        if (previous) {
            request.expectation = MarkdownFileWriteExpectation::replace(snapshot(name, *previous));
            request.sourceBaseline = snapshot(name, *previous);
        }
        return request;
    }

    // The baseline holds the same bytes as the document, since a move changes the place and not
    // the content. The paths differ, so a test can tell source from destination.
    MarkdownFileMoveRequest moveRequest(const QString& from, const QString& to, const QByteArray& bytes, QUuid id) const
    {
        return MarkdownFileMoveRequest{
            .id = id,
            .documentID = QUuid::createUuid(),
            .revision = 2,
            .snapshot = MarkdownDocumentBuffer::makeDocumentBuffer(bytes).snapshot(),
            .sourceBaseline = snapshot(from, bytes),
            .destination = f.url(to),
        };
    }

    // An unverified save of "a.md": its attempt and the failure outcome with what the file then held.
    MarkdownSaveRequest recordUnverifiedSave(QUuid id, const QByteArray& observed = "half written\n")
    {
        // The three versions have different texts: "old text" before, "new text" attempted, and
        // the observed bytes given by the caller. A row that mixes them up therefore shows the
        // wrong words.
        const MarkdownSaveRequest save = saveRequest("a.md", "new text\n", QByteArray("old text\n"), id);
        // Attempt and failure are two files under one identifier, so one call of this helper makes
        // two rows. The tests that expect a list of two count on that.
        journal.recordAttempt(save);
        journal.recordFailure(save, MarkdownFileStoreError::writtenContentChanged(MarkdownFileWriteRecovery{
                                        .attemptedData = save.snapshot.snapshotRawData(),
                                        .observedSnapshot = snapshot("a.md", observed),
                                        .previousSnapshot = save.expectation.replacedSnapshot(),
                                    }));
        return save;
    }

    // Lets the recovery queue end its work and delivers the results to the workspace.
    void drain()
    {
        // One round is not enough, because a delivered result may queue new work. An export, for
        // example, runs and is delivered in the first round, which starts a reload; the second
        // round reads and delivers that. Do not call this while a QueueHold still blocks the
        // queue, for waitForIdle would then wait without end.
        for (int round = 0; round < 3; ++round) {
            f.w.fileRecovery().fileRecoveryQueue().waitForIdle();
            QCoreApplication::sendPostedEvents();
        }
    }

    void reload()
    {
        f.w.fileRecovery().reloadFileRecoveryItems(true);
        drain();
    }

    // This is the manager's own list and not a copy. Tests that need an item after an action or a
    // reload copy it first, since the list may be replaced under the reference.
    const QList<FileRecoveryItem>& items() { return f.w.fileRecovery().fileRecoveryItems(); }
    const FileRecoveryItem& row(const QString& fileName)
    {
        for (const FileRecoveryItem& item : items()) {
            // A row's identifier is the file name as the file system's bytes, so the name is
            // encoded before the comparison.
            if (item.id() == QFile::encodeName(fileName))
                return item;
        }
        // Static, so that the reference returned for a missing row stays valid after the function
        // ends. The failure noted here does not stop the test, which then compares against an
        // empty item.
        static const FileRecoveryItem none;
        ADD_FAILURE() << "no row " << fileName.toStdString();
        return none;
    }
    std::optional<QString> managerError() { return f.w.fileRecovery().fileRecoveryManagerError(); }

    // Holds the recovery queue until released (at the latest when the hold goes away), so that a test
    // can act while a job waits there.
    class QueueHold final {
    public:
        // The semaphore starts at zero, so the job blocks in acquire() and everything queued after
        // it waits on the serial queue.
        explicit QueueHold(SerialQueue& queue) : m_gate(std::make_shared<QSemaphore>(0))
        {
            // The job holds its own share of the semaphore. It may still be inside acquire() when
            // the hold is destroyed, and the semaphore must outlive that call.
            queue.async([gate = m_gate] { gate->acquire(); });
        }
        // Releasing here keeps a test that leaves early through a failed ASSERT from blocking the
        // queue for good.
        ~QueueHold() { release(); }
        QueueHold(const QueueHold&) = delete;
        QueueHold& operator=(const QueueHold&) = delete;
        void release()
        {
            // A test may release by hand before the destructor does it again; the flag lets just
            // the first call through to the semaphore.
            if (!m_released)
                m_gate->release();
            m_released = true;
        }

    private:
        std::shared_ptr<QSemaphore> m_gate;
        bool m_released = false;
    };

    // Expected sentences are looked up by key in the same table the manager uses, so a test checks
    // which sentence was chosen and does not depend on its wording.
    static QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }
};

TEST_F(FileRecoveryManager, EveryEntryOfTheJournalFolderIsOneRow)
{
    // Ascending digits put the records in a known order, because the list is expected in the order
    // of the file names.
    const QUuid saveID = fixedID('1');
    const QUuid moveID = fixedID('2');
    const QUuid bomID = fixedID('3');
    const QUuid crID = fixedID('4');
    recordUnverifiedSave(saveID);

    const MarkdownFileMoveRequest move = moveRequest("a.md", "moved/b.md", "moved text\n", moveID);
    // The asset folder is handed over with the attempt alone, yet the rows for the location and
    // the failure are expected to list it too.
    journal.recordMoveAttempt(move, {f.url("a.assets")});
    // The location names where source and destination really are. The row of the attempt has no
    // such paths, while those of the location and the failure do.
    journal.recordMoveLocation(move, f.url("a.md"), f.url("moved/b.md"));
    journal.recordMoveFailure(move, MarkdownFileStoreError::moveOutcomeUncertain(MarkdownFileMoveRecovery{
                                        .sourceBaseline = move.sourceBaseline,
                                        .actualSourceURL = f.url("a.md"),
                                        .actualDestinationURL = f.url("moved/b.md"),
                                        .observedSnapshot = snapshot("moved/b.md", "arrived\n"),
                                        .sourceObservedSnapshot = snapshot("a.md", QByteArray("\xFF left")),
                                    }));
    // Neither save has a previous version, so these rows can open and export nothing but the
    // attempted bytes, besides the record itself.
    journal.recordAttempt(saveRequest("bom.md", bom + "marked\n", std::nullopt, bomID));
    journal.recordAttempt(saveRequest("cr.md", "one\rtwo\r", std::nullopt, crID));

    // What else may lie in the folder: a link, a folder, a file of another program, a damaged record.
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(journalFile("link.json")).constData()), 0);
    ASSERT_TRUE(QDir().mkdir(journalFile("folder")));
    writePrivateFile(journalFile("notes.txt"), "not ours");
    // The name is a proper one for an attempt, so the damage shows just when the content is read.
    // The row then falls back on the file name as its title and has no date or paths.
    const QString corrupt = QString::fromLatin1(journal::recordFileName(fixedID('5'), journal::attemptSuffix));
    writePrivateFile(journalFile(corrupt), "{ damaged");

    reload();
    ASSERT_FALSE(f.w.fileRecovery().isFileRecoveryLoading());
    // Entries that cannot be read become rows with a status of their own; they do not make the
    // whole reload fail.
    EXPECT_EQ(managerError(), std::nullopt);

    const auto name = [](QUuid id, QByteArrayView suffix) {
        return QString::fromLatin1(journal::recordFileName(id, suffix));
    };
    const auto path = [&](const char* file) { return f.url(QString::fromLatin1(file)).toLocalFile(); };
    // One row as the user would see it. Entries that could not be read as a record have no date,
    // and an absent optional means that the row shows no such path.
    struct Expected {
        QString fileName;
        QString title;
        bool dated;
        std::optional<QString> destination, source, actualSource, actualDestination;
        QStringList assets;
        QString status;
        // Attempt, observed, source observed, source baseline.
        std::array<bool, 4> opens;
        // Checked against both canExport and canRemove, which agree in this table: the folder is
        // refused both, the other entries allow both.
        bool removable;
        // Compared as a list, so the order in which the parts are offered counts as well as their
        // presence.
        QList<ExportPart> parts;
    };
    using P = ExportPart;
    const QString invalid = text("file.recovery.status.invalid");
    // Identifiers starting with 1 to 5 come before "folder", "link.json" and "notes.txt", and
    // under one identifier the suffix decides. The save's failure adds the observed and previous
    // versions to the parts its attempt offers. A move has no destination baseline, since its
    // request carries no expectation about a file being replaced. The link can be exported and
    // removed although its target does not exist.
    const QList<Expected> expected{
        {name(saveID, journal::failureSuffix),
         "a.md",
         true,
         path("a.md"),
         {},
         {},
         {},
         {},
         text("file.recovery.status.outcome"),
         {true, true, false, true},
         true,
         {P::record, P::attempted, P::observed, P::sourceBaseline, P::destinationBaseline, P::previousBaseline}},
        {name(saveID, journal::attemptSuffix),
         "a.md",
         true,
         path("a.md"),
         {},
         {},
         {},
         {},
         text("file.recovery.status.attempt"),
         {true, false, false, true},
         true,
         {P::record, P::attempted, P::sourceBaseline, P::destinationBaseline}},
        {name(moveID, journal::moveFailureSuffix),
         "b.md",
         true,
         path("moved/b.md"),
         path("a.md"),
         path("a.md"),
         path("moved/b.md"),
         {path("a.assets")},
         text("file.recovery.status.moveOutcome"),
         // The source held bytes that are no text when the move failed: nothing to open there.
         {true, true, false, true},
         true,
         {P::record, P::attempted, P::observed, P::sourceObserved, P::sourceBaseline}},
        {name(moveID, journal::moveLocationSuffix),
         "b.md",
         true,
         path("moved/b.md"),
         path("a.md"),
         path("a.md"),
         path("moved/b.md"),
         {path("a.assets")},
         text("file.recovery.status.moveLocation"),
         {true, false, false, true},
         true,
         {P::record, P::attempted, P::sourceBaseline}},
        {name(moveID, journal::moveAttemptSuffix),
         "b.md",
         true,
         path("moved/b.md"),
         path("a.md"),
         {},
         {},
         {path("a.assets")},
         text("file.recovery.status.moveAttempt"),
         {true, false, false, true},
         true,
         {P::record, P::attempted, P::sourceBaseline}},
        {name(bomID, journal::attemptSuffix),
         "bom.md",
         true,
         path("bom.md"),
         {},
         {},
         {},
         {},
         text("file.recovery.status.attempt"),
         {true, false, false, false},
         true,
         {P::record, P::attempted}},
        {name(crID, journal::attemptSuffix),
         "cr.md",
         true,
         path("cr.md"),
         {},
         {},
         {},
         {},
         text("file.recovery.status.attempt"),
         {true, false, false, false},
         true,
         {P::record, P::attempted}},
        {corrupt, corrupt, false, {}, {}, {}, {}, {}, invalid, {false, false, false, false}, true, {P::record}},
        {"folder",
         "folder",
         false,
         {},
         {},
         {},
         {},
         {},
         text("file.recovery.error.unsupported"),
         {false, false, false, false},
         false,
         {}},
        {"link.json",
         "link.json",
         false,
         {},
         {},
         {},
         {},
         {},
         text("file.recovery.status.symbolicLink"),
         {false, false, false, false},
         true,
         {P::record}},
        {"notes.txt", "notes.txt", false, {}, {}, {}, {}, {}, invalid, {false, false, false, false}, true, {P::record}},
    };

    QStringList listed;
    for (const FileRecoveryItem& item : items())
        listed.append(QFile::decodeName(item.id()));
    QStringList wanted;
    for (const Expected& e : expected)
        wanted.append(e.fileName);
    // Count and order are settled first, with both lists printed whole on a mismatch. Without this
    // stop, a single missing entry would fail many of the checks below and hide the cause.
    ASSERT_EQ(listed.join(u'|').toStdString(), wanted.join(u'|').toStdString()) << "one row per entry, in name order";

    for (const Expected& e : expected) {
        // Adds the file name to a failure inside the loop, where the source line is the same for
        // the whole table.
        SCOPED_TRACE(e.fileName.toStdString());
        const FileRecoveryItem& item = row(e.fileName);
        EXPECT_EQ(item.title, e.title);
        EXPECT_EQ(item.date.has_value(), e.dated);
        EXPECT_EQ(item.destinationPath, e.destination);
        EXPECT_EQ(item.sourcePath, e.source);
        EXPECT_EQ(item.actualSourcePath, e.actualSource);
        EXPECT_EQ(item.actualDestinationPath, e.actualDestination);
        EXPECT_EQ(item.assetDirectoryPaths, e.assets);
        EXPECT_EQ(item.statusText, e.status);
        // The four flags are compared in one step, in the order in which Expected lists them.
        EXPECT_EQ((std::array<bool, 4>{item.canOpenAttempt, item.canOpenObserved, item.canOpenSourceObserved,
                                       item.canOpenSourceBaseline}),
                  e.opens);
        EXPECT_EQ(item.canExport, e.removable);
        EXPECT_EQ(item.canRemove, e.removable);
        EXPECT_EQ(item.availableExportParts, e.parts);
        EXPECT_EQ(item.byteCount, item.record.byteCount);
        // In this table a preview exists exactly where the version can be opened. The source
        // observed by the failed move has neither, because the byte 0xFF cannot occur in UTF-8.
        EXPECT_EQ(item.previewText.has_value(), e.opens[0]);
        EXPECT_EQ(item.observedPreviewText.has_value(), e.opens[1]);
        EXPECT_EQ(item.sourceObservedPreviewText.has_value(), e.opens[2]);
        EXPECT_EQ(item.sourceBaselinePreviewText.has_value(), e.opens[3]);
    }

    // The failure's date is when the failure was found, not when the save began.
    const FileRecoveryItem& failure = row(name(saveID, journal::failureSuffix));
    EXPECT_EQ(failure.date, dateFromSecondsSinceReferenceDate(failure.record.outcome->createdAt));
    EXPECT_EQ(failure.observedPreviewText, QStringLiteral("half written\n"));
    EXPECT_EQ(failure.sourceBaselinePreviewText, QStringLiteral("old text\n"));
    // The mark is in the record's bytes but is no part of the text shown.
    EXPECT_EQ(row(name(bomID, journal::attemptSuffix)).previewText, QStringLiteral("marked\n"));
    // Lone carriage returns become line feeds in the preview; the record itself keeps the bytes as
    // they were.
    EXPECT_EQ(row(name(crID, journal::attemptSuffix)).previewText, QStringLiteral("one\ntwo\n"));

    // Eleven is two rows of the save, three of the move, two plain attempts, the damaged record,
    // the folder, the link and the foreign file. The bytes in use are asked from the journal,
    // since the size of the records depends on their content, paths included.
    EXPECT_EQ(f.w.fileRecovery().fileRecoveryStorageSummary(),
              f.w.localization.localizedFormat(
                  QStringLiteral("file.recovery.manager.capacity"),
                  {11, 128, fileRecoveryByteCountText(journal.inventory().capacity.byteCount, f.w.localization),
                   QStringLiteral("536.9 MB")}));
}

TEST_F(FileRecoveryManager, PreviewsCutAtBytesAndCharactersWithoutSplittingEither)
{
    // Two code points of four bytes each, which a reader sees as one character. In a QString they
    // take four UTF-16 units, so a limit counted in units or code points would give a different
    // result from one counted in characters.
    const QByteArray thumb = QByteArrayLiteral("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // one character, eight bytes
    const QString thumbText = QString::fromUtf8(thumb);
    // A letter and a combining accent: two code points that count as one character. 16,000 of them
    // are 48,000 bytes, below the byte limit, so these cases reach the character limit alone.
    const QByteArray accented = QByteArrayLiteral("e\xCC\x81"); // one character, three bytes
    const auto repeated = [](const QByteArray& piece, int count) { return piece.repeated(count); };
    const auto repeatedText = [](const QString& piece, int count) { return piece.repeated(count); };
    // 65,535 bytes: what follows is cut by the byte limit after its first byte, or, with the head
    // shortened, after two or three.
    const QByteArray head = repeated(thumb, 8191) + "abcdefg";
    // The sum is 8,191 × 8 = 65,528 bytes plus seven letters. Cutting the head by one or two bytes
    // takes away letters and never part of an emoji, so the expected text is shortened by the same
    // one or two units.
    const QString headText = repeatedText(thumbText, 8191) + QStringLiteral("abcdefg");

    // The flag is separate from the bytes because the function goes by what it is told: the same
    // leading mark is dropped with the flag and shown as text without it.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool hasBOM;
        QString text;
        bool truncated;
    };
    // The byte limit is 65,536 and the mark does not count towards it: three bytes of mark plus
    // 65,536 of text are still whole. In the split cases 65,537 bytes are given and the limit
    // falls inside the last character, as with 65,534 + 3, where two of its three bytes would fit.
    // That character is then left out entirely and no replacement sign appears. The thumb cases
    // stay near 8,200 characters, far from the limit of 16,000.
    const QList<Case> cases{
        {"mark left out by the flag", bom + "text", true, "text", false},
        {"a doubled mark keeps its second", bom + bom + "x", true, QString(QChar(0xFEFF)) + "x", false},
        {"without the flag a mark is text", bom + "x", false, QString(QChar(0xFEFF)) + "x", false},
        {"CR LF and lone CR become LF", "a\r\nb\rc\n\r\n", false, "a\nb\nc\n\n", false},
        {"ill-formed bytes show as replacement", "ok \xFF\xFE end", false, QStringLiteral("ok \uFFFD\uFFFD end"),
         false},
        {"65,536 bytes are whole", repeated(thumb, 8192), false, repeatedText(thumbText, 8192), false},
        {"65,536 bytes after the mark are whole", bom + repeated(thumb, 8192), true, repeatedText(thumbText, 8192),
         false},
        {"65,537 bytes are cut", repeated(thumb, 8192) + "x", false, repeatedText(thumbText, 8192), true},
        {"a two-byte character cut after its first byte", head + "\xC3\xA9", false, headText, true},
        {"a three-byte character cut after two bytes", head.left(65534) + "\xE2\x82\xAC", false,
         headText.left(headText.size() - 1), true},
        {"a four-byte character cut after three bytes", head.left(65533) + "\xF0\x9F\x98\x80", false,
         headText.left(headText.size() - 2), true},
        {"16,000 characters are whole", repeated(accented, 16000), false,
         repeatedText(QString::fromUtf8(accented), 16000), false},
        {"16,001 characters keep 16,000 whole ones", repeated(accented, 16001), false,
         repeatedText(QString::fromUtf8(accented), 16000), true},
        {"empty", "", false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileRecoveryPreview preview = fileRecoveryPreviewText(c.bytes, c.hasBOM);
        // The sizes are compared first and the texts as a plain truth value, so a failure prints
        // two numbers and not tens of thousands of characters.
        EXPECT_EQ(preview.text.size(), c.text.size());
        EXPECT_TRUE(preview.text == c.text);
        EXPECT_EQ(preview.truncated, c.truncated);
    }
}

TEST_F(FileRecoveryManager, SnapshotsThatAreNoTextOfferNothingWhileAttemptedBytesAlwaysPreview)
{
    // A save whose attempted bytes are no text (the tab held bytes the editor could not read) and whose
    // destination then held no text either; the previous file began with a mark.
    const MarkdownSaveRequest save = saveRequest("a.md", "text\n", bom + QByteArray("before\n"), fixedID('1'));
    journal.recordAttempt(save);
    // The byte 0xC3 opens a two-byte sequence and "(" cannot continue it, so the observed version
    // is ill-formed UTF-8.
    journal.recordFailure(save, MarkdownFileStoreError::writtenContentChanged(MarkdownFileWriteRecovery{
                                    .attemptedData = save.snapshot.snapshotRawData(),
                                    .observedSnapshot = snapshot("a.md", "\xC3("),
                                    .previousSnapshot = save.expectation.replacedSnapshot(),
                                }));
    reload();
    const FileRecoveryItem& failure =
        row(QString::fromLatin1(journal::recordFileName(fixedID('1'), journal::failureSuffix)));
    EXPECT_FALSE(failure.canOpenObserved);
    EXPECT_EQ(failure.observedPreviewText, std::nullopt);
    EXPECT_TRUE(failure.canOpenSourceBaseline);
    // The preview begins with the first letter, although the baseline's bytes begin with the mark.
    EXPECT_EQ(failure.sourceBaselinePreviewText, QStringLiteral("before\n")) << "a mark found by its bytes";
    EXPECT_TRUE(failure.availableExportParts.contains(ExportPart::observed)) << "the bytes can still be exported";

    // Attempted bytes that are no text still preview, and still offer to open (which then says why not).
    FileRecoveryItem item = failure;
    // The attempted bytes are in the record twice, in the entry and in the attempt inside the
    // outcome. Both are changed, so the result does not depend on which copy is read.
    item.record.entry->attemptedData = "bad \xFF";
    item.record.outcome->attempt.attemptedData = "bad \xFF";
    // Builds the row straight from the altered record. Nothing is written, so the journal's own
    // checks play no part here.
    const FileRecoveryItem rebuilt =
        WorkspaceFileRecovery::makeFileRecoveryItem(item.record, std::nullopt, f.w.localization);
    EXPECT_TRUE(rebuilt.canOpenAttempt);
    EXPECT_EQ(rebuilt.previewText, QStringLiteral("bad \uFFFD"));
}

TEST_F(FileRecoveryManager, AnEmptyJournalClearsTheNoticeAndSaysItIsEmpty)
{
    // A notice that is already there shows that the reload takes it away, and does not merely
    // refrain from setting one.
    f.w.status().setFileRecoveryNotice(QStringLiteral("left from the launch"));
    // With the folder gone, the reload has to deal with a missing journal and not just with an
    // empty one.
    QDir(journalPath()).removeRecursively();
    reload();
    EXPECT_TRUE(items().isEmpty());
    EXPECT_EQ(f.w.status().fileRecoveryNotice(), std::nullopt);
    EXPECT_TRUE(QFileInfo(journalPath()).isDir()) << "the reload makes the folder";
    // An empty journal still has a summary, with zero entries and a spelled-out "0 bytes".
    EXPECT_EQ(f.w.fileRecovery().fileRecoveryStorageSummary(),
              f.w.localization.localizedFormat(QStringLiteral("file.recovery.manager.capacity"),
                                               {0, 128, QStringLiteral("0 bytes"), QStringLiteral("536.9 MB")}));
}

TEST_F(FileRecoveryManager, AFolderOpenToTheGroupFailsTheReloadInAllThreePlacesAndKeepsTheRows)
{
    recordUnverifiedSave(fixedID('1'));
    reload();
    ASSERT_EQ(items().size(), 2);
    // Kept so that the summary can be compared after the failed reload, which must leave the last
    // good figures in place like the rows.
    const QString summary = f.w.fileRecovery().fileRecoveryStorageSummary();
    // Cleared so that the notice found below can come from the failed reload alone.
    f.w.status().setFileRecoveryNotice(std::nullopt);

    // Mode 0770 lets the group into the folder, and the journal will not work there. The mode is
    // put back to 0700 before the checks, so the last reload finds a folder it accepts.
    ASSERT_EQ(::chmod(QFile::encodeName(journalPath()).constData(), 0770), 0);
    reload();
    ::chmod(QFile::encodeName(journalPath()).constData(), 0700);

    const QString message =
        f.w.localization.localizedFormat(QStringLiteral("file.recovery.error.permissions"), {journalPath()});
    // The sheet, the notice and the status line each get the same sentence, with the path of the
    // folder in it.
    EXPECT_EQ(managerError(), message);
    EXPECT_EQ(f.w.status().fileRecoveryNotice(), message);
    EXPECT_EQ(f.w.status().statusMessage(), message);
    EXPECT_FALSE(f.w.fileRecovery().isFileRecoveryLoading());
    EXPECT_EQ(items().size(), 2) << "the previous rows stay";
    EXPECT_EQ(f.w.fileRecovery().fileRecoveryStorageSummary(), summary);

    reload();
    EXPECT_EQ(managerError(), std::nullopt) << "a reload that clears the error and succeeds";
}

TEST_F(FileRecoveryManager, OnlyTheNewestReloadPublishes)
{
    // Keeps the first reload waiting, so that the second is asked for while the first is still
    // unfinished.
    QueueHold hold(f.w.fileRecovery().fileRecoveryQueue());
    f.w.fileRecovery().reloadFileRecoveryItems(true);
    const QUuid first = f.w.fileRecovery().fileRecoveryRefreshID();
    // Written directly from the test's thread, which the blocked recovery queue does not hinder.
    recordUnverifiedSave(fixedID('1'));
    f.w.fileRecovery().reloadFileRecoveryItems(true);
    // A reload takes a fresh identifier when it is asked for. A result is accepted if it brings
    // the current one, which makes the order of arrival unimportant.
    EXPECT_NE(f.w.fileRecovery().fileRecoveryRefreshID(), first);
    hold.release();
    drain();
    EXPECT_EQ(items().size(), 2);
    EXPECT_FALSE(f.w.fileRecovery().isFileRecoveryLoading());

    // The first reload's result, arriving last, changes nothing.
    f.w.fileRecovery().applyFileRecoveryItems(first, FileRecoveryListing{});
    EXPECT_EQ(items().size(), 2);
    // Failures obey the same rule as listings. Before this, an empty listing under the old
    // identifier would have wiped the two rows; here an old error would have appeared over a good
    // list.
    f.w.fileRecovery().applyFileRecoveryItems(
        first, std::make_exception_ptr(JournalError(JournalError::Kind::unsafePermissions)));
    EXPECT_EQ(managerError(), std::nullopt);
}

TEST_F(FileRecoveryManager, AJournalChangeDropsTheReloadInFlightAndReloadsAVisibleManager)
{
    // The tab needs typed text on top of the saved file, so that the save below has something to
    // write.
    const QUuid tab = f.openFile(f.writeFile(QStringLiteral("doc.md"), "saved\n"));
    f.type(tab, QStringLiteral("saved\nand typed\n"));

    // Hidden: the reload in flight is dropped and nothing starts again.
    auto hold = std::make_unique<QueueHold>(f.w.fileRecovery().fileRecoveryQueue());
    f.w.fileRecovery().reloadFileRecoveryItems(true);
    const QUuid hiddenReload = f.w.fileRecovery().fileRecoveryRefreshID();
    // Starting a save writes its attempt into the journal, and that alone must make the reload in
    // flight stale. No test code tells the manager about it here.
    f.w.documentSaves().journalAndStartSave(tab, f.url(QStringLiteral("doc.md")),
                                             f.tab(tab).editingState.session.fileSnapshot);
    EXPECT_NE(f.w.fileRecovery().fileRecoveryRefreshID(), hiddenReload);
    // Dropping the reload also ends the loading state. Otherwise it would stay on, since the
    // dropped result is the one that would have ended it.
    EXPECT_FALSE(f.w.fileRecovery().isFileRecoveryLoading());
    // Lets the queue run. The hold sits in a unique_ptr so that it can end in the middle of the
    // test and be replaced by a second one.
    hold.reset();
    drain();
    EXPECT_TRUE(items().isEmpty()) << "the dropped reload published nothing";

    // Visible: the change starts a reload of its own, which lists the save's attempt.
    f.w.sheets().setIsFileRecoveryManagerVisible(true);
    hold = std::make_unique<QueueHold>(f.w.fileRecovery().fileRecoveryQueue());
    f.w.fileRecovery().reloadFileRecoveryItems(true);
    const QUuid visibleReload = f.w.fileRecovery().fileRecoveryRefreshID();
    // Reports the change directly this time. The identifier changes as before, but loading stays
    // on because a new reload has taken the place of the old one.
    f.w.fileRecovery().fileRecoveryJournalDidChange();
    EXPECT_NE(f.w.fileRecovery().fileRecoveryRefreshID(), visibleReload);
    EXPECT_TRUE(f.w.fileRecovery().isFileRecoveryLoading());
    hold.reset();
    drain();
    EXPECT_FALSE(f.w.fileRecovery().isFileRecoveryLoading());
    // The attempt written while the manager was hidden is still in the journal, and the reload
    // that the change started is what brings it into the list.
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items().first().record.kind, RecordKind::attempt);
}

TEST_F(FileRecoveryManager, EveryActionIsRefusedWhileASaveAMoveOrTheQuitsSavingRuns)
{
    recordUnverifiedSave(fixedID('1'));
    reload();
    // A copy, so the refused actions below work on the same record whatever happens to the list.
    const FileRecoveryItem item = items().first();
    const QUuid tab = f.openFile(f.writeFile(QStringLiteral("doc.md"), "saved\n"));
    f.type(tab, QStringLiteral("typed\n"));

    // The pair of functions brings the workspace into a busy state and out of it again, so the
    // cases can share one tab and one record.
    struct Case {
        const char* name;
        std::function<void()> begin;
        std::function<void()> end;
    };
    // The first case starts a real save and ends it by clearing the pending request from the
    // sessions, without waiting for the write. The other two set and clear the state that marks a
    // move or a quit.
    const QList<Case> cases{
        {"a save pending",
         [&] {
             f.w.documentSaves().journalAndStartSave(tab, f.url(QStringLiteral("doc.md")),
                                                      f.tab(tab).editingState.session.fileSnapshot);
         },
         [&] {
             // sessions() is copied, changed and set back as a whole, which is how a test alters
             // the state of a tab.
             QList<DocumentSession> sessions = f.w.tabs().sessions();
             for (DocumentSession& session : sessions)
                 session.editingState.session.pendingSave.reset();
             f.w.tabs().setSessions(sessions);
         }},
        {"a move", [&] { f.w.fileOperations().setIsFileMoveInProgress(true); },
         [&] { f.w.fileOperations().setIsFileMoveInProgress(false); }},
        {"the quit's saving", [&] { f.w.saving().setTerminationSaveCompletion([](bool) {}); },
         [&] { f.w.saving().takeTerminationSaveCompletion(); }},
    };
    const QString busy = text("file.recovery.error.busy");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.begin();
        EXPECT_FALSE(f.w.fileRecovery().canRunFileRecoveryAction());
        const qsizetype tabs = f.w.tabs().sessions().size();
        // Clears the error before the action, so that the busy sentence is known to come from it.
        // The drain would bring to light any work that had been queued in spite of the refusal.
        const auto refused = [&](const std::function<void()>& action) {
            f.w.fileRecovery().setFileRecoveryManagerError(std::nullopt);
            action();
            drain();
            EXPECT_EQ(managerError(), busy);
            EXPECT_FALSE(f.w.fileOperations().isFileRecoveryBusy());
        };
        refused([&] { f.w.fileRecovery().openFileRecoveryItem(item, FileRecoveryVariant::attempted); });
        refused([&] { f.w.fileRecovery().exportFileRecoveryItem(item, ExportPart::attempted); });
        refused([&] { f.w.fileRecovery().confirmAndRemoveFileRecoveryItem(item); });
        // The refusal comes before anything is asked or opened: no new tab, no save panel and no
        // alert.
        EXPECT_EQ(f.w.tabs().sessions().size(), tabs);
        EXPECT_TRUE(f.w.dialogs.saveLocationChoices.isEmpty());
        EXPECT_TRUE(f.w.dialogs.alerts.isEmpty());
        c.end();
        EXPECT_TRUE(f.w.fileRecovery().canRunFileRecoveryAction());
    }
    // The save case has added a record for doc.md to the journal, but a hidden manager does not
    // reload by itself, so the list still has the two rows from the start.
    EXPECT_EQ(items().size(), 2);
    EXPECT_TRUE(QFileInfo::exists(journalFile(QFile::decodeName(item.id())))) << "nothing removed";
}

TEST_F(FileRecoveryManager, OpeningTheAttemptedTextOfAMarkedRecordGivesAnUnsavedTabThatKeepsMarkAndLineEnding)
{
    const QUuid id = fixedID('3');
    // Mark and lone carriage returns are what an editor that works with line feeds would lose, so
    // both must travel beside the text.
    journal.recordAttempt(saveRequest("notes.md", bom + "one\rtwo\r", std::nullopt, id));
    f.w.sheets().setIsFileRecoveryManagerVisible(true);
    reload();
    ASSERT_EQ(items().size(), 1);
    const qsizetype before = f.w.tabs().sessions().size();

    f.w.fileRecovery().openFileRecoveryItem(items().first(), FileRecoveryVariant::attempted);
    // Busy from the call until the content has been read and delivered, so a second action cannot
    // begin in between.
    EXPECT_TRUE(f.w.fileOperations().isFileRecoveryBusy());
    drain();

    ASSERT_EQ(f.w.tabs().sessions().size(), before + 1);
    const DocumentSession& tab = f.w.tabs().sessions().last();
    EXPECT_EQ(f.w.tabs().activeSessionID(), tab.id);
    EXPECT_EQ(tab.text(), QStringLiteral("one\ntwo\n"));
    EXPECT_EQ(tab.editingState.session.buffer.bomLength(), 3);
    EXPECT_EQ(tab.editingState.session.buffer.fallbackLineEnding(), MarkdownDocumentBuffer::LineEnding::cr);
    // The editor's text has line feeds and no mark, yet the buffer gives back the recorded bytes
    // exactly: the three bytes of the mark, then "one" and "two", each ended by a carriage return.
    EXPECT_EQ(tab.editingState.session.buffer.snapshot().snapshotRawData(), bom + "one\rtwo\r");
    // The tab has no file, so it counts as unsaved from the start even though nothing was typed in
    // it.
    EXPECT_TRUE(tab.editingState.initiallyRequiresSave);
    EXPECT_EQ(tab.fileURL, std::nullopt);
    EXPECT_EQ(tab.recoveryRequestID, std::nullopt);
    EXPECT_EQ(tab.recoveryDisplayName, QStringLiteral("notes.md"));
    // The recovered text is the starting point of the tab. An undo step here would lead back to an
    // empty document.
    EXPECT_FALSE(f.w.editing().canUndo(tab.id));
    EXPECT_FALSE(f.w.sheets().isFileRecoveryManagerVisible()) << "the sheet closes";
    EXPECT_FALSE(f.w.fileOperations().isFileRecoveryBusy());
    EXPECT_EQ(f.w.status().statusMessage(), text("file.recovery.opened"));
    EXPECT_EQ(test::SavingFixture::journalRecords(), QList<RecordKind>{RecordKind::attempt}) << "the record stays";
}

// The copy of the local text that an external-change answer keeps in the journal when the folder takes
// no copy is listed like any interrupted save, and opens as the text the tab held.
TEST_F(FileRecoveryManager, TheLocalVersionKeptForAnExternalChangeIsListedAndOpens)
{
    const QUuid tab = f.openFile(f.writeFile(QStringLiteral("doc.md"), "saved\n"));
    f.type(tab, QStringLiteral("mine\n"));
    // Keeps the tab's current text, "mine", under a file name that differs from the tab's own. The
    // title of the row is therefore taken from the record's destination.
    f.w.externalChanges().recordLocalVersionForRecovery(tab, f.url(QStringLiteral("doc (mine).md")));
    // Showing the manager starts a reload by itself, so a drain is enough to fill the list.
    f.w.fileRecovery().showFileRecoveryManager();
    drain();
    ASSERT_EQ(items().size(), 1);
    const FileRecoveryItem kept = items().first();
    EXPECT_EQ(kept.title, QStringLiteral("doc (mine).md"));
    EXPECT_EQ(kept.statusText, text("file.recovery.status.attempt"));
    EXPECT_EQ(kept.previewText, QStringLiteral("mine\n"));
    EXPECT_TRUE(f.w.fileRecovery().canRunFileRecoveryAction()) << "the tab waits for no write";

    f.w.fileRecovery().openFileRecoveryItem(kept, FileRecoveryVariant::attempted);
    drain();
    EXPECT_EQ(f.w.tabs().sessions().last().text(), QStringLiteral("mine\n"));
    EXPECT_EQ(f.w.tabs().activeSessionID(), f.w.tabs().sessions().last().id);
}

TEST_F(FileRecoveryManager, OpeningAnObservedVersionNamesItAfterTheFileFound)
{
    // The observed text differs from the attempted "new text", so the content of the tab tells
    // which version was opened.
    recordUnverifiedSave(fixedID('1'), "found on disk\n");
    reload();
    const FileRecoveryItem failure =
        row(QString::fromLatin1(journal::recordFileName(fixedID('1'), journal::failureSuffix)));
    f.w.fileRecovery().openFileRecoveryItem(failure, FileRecoveryVariant::observed);
    drain();
    const DocumentSession& tab = f.w.tabs().sessions().last();
    EXPECT_EQ(tab.text(), QStringLiteral("found on disk\n"));
    // An observed version gets a name built from a sentence of its own, where the attempted text
    // is named by the file name alone.
    EXPECT_EQ(tab.recoveryDisplayName, f.w.localization.localizedFormat(QStringLiteral("file.recovery.draft.observed"),
                                                                        {QStringLiteral("a.md")}));
    // The tab remembers the file in which the version was found, as the observed snapshot gives
    // it.
    EXPECT_EQ(tab.recoverySourceURL, f.url(QStringLiteral("a.md")));
}

TEST_F(FileRecoveryManager, ARecordRewrittenAfterItWasListedOpensNothing)
{
    journal.recordAttempt(saveRequest("a.md", "text\n", std::nullopt, fixedID('1')));
    reload();
    const FileRecoveryItem item = items().first();
    // The same bytes under a new file: no longer the record the user saw.
    const QString file = journalFile(QFile::decodeName(item.id()));
    // Removing the file and writing it anew leaves name and content equal. A comparison of the
    // bytes would not notice the change, so the item has to be bound to the file that was listed.
    const QByteArray bytes = readBytes(file);
    QFile::remove(file);
    writePrivateFile(file, bytes);

    const qsizetype before = f.w.tabs().sessions().size();
    f.w.fileRecovery().openFileRecoveryItem(item, FileRecoveryVariant::attempted);
    drain();
    // Nothing of the record is opened, not even its equal content: the user has to look at the
    // reloaded list and choose again.
    EXPECT_EQ(f.w.tabs().sessions().size(), before);
    EXPECT_EQ(managerError(), text("file.recovery.error.changed"));
    EXPECT_EQ(f.w.status().statusMessage(), text("file.recovery.error.changed"));
    EXPECT_FALSE(f.w.fileOperations().isFileRecoveryBusy());
}

TEST_F(FileRecoveryManager, WhatBeginsWhileTheContentIsReadDropsTheTab)
{
    journal.recordAttempt(saveRequest("a.md", "text\n", std::nullopt, fixedID('1')));
    reload();
    const QUuid tab = f.openFile(f.writeFile(QStringLiteral("doc.md"), "saved\n"));
    // Made visible so that the test can see it stay open: the sheet closes after a successful
    // opening and not after a refused one.
    f.w.sheets().setIsFileRecoveryManagerVisible(true);

    struct Case {
        const char* name;
        std::function<void()> begin;
        std::function<void()> end;
    };
    // Saves are refused while the manager is busy; these are what could still begin meanwhile, a save
    // taken up by a path that does not ask first among them.
    const QList<Case> cases{
        {"a save",
         [&] {
             QList<DocumentSession> sessions = f.w.tabs().sessions();
             // Puts a bare request on the tab without going through the saving code. The manager
             // asks just whether a save is pending, so the content of the request does not matter.
             sessions.last().editingState.session.pendingSave = MarkdownSaveRequest{};
             f.w.tabs().setSessions(sessions);
         },
         [&] {
             QList<DocumentSession> sessions = f.w.tabs().sessions();
             sessions.last().editingState.session.pendingSave.reset();
             f.w.tabs().setSessions(sessions);
         }},
        {"a move", [&] { f.w.fileOperations().setIsFileMoveInProgress(true); },
         [&] { f.w.fileOperations().setIsFileMoveInProgress(false); }},
        {"the quit's saving", [&] { f.w.saving().setTerminationSaveCompletion([](bool) {}); },
         [&] { f.w.saving().takeTerminationSaveCompletion(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = f.w.tabs().sessions().size();
        {
            // The inner block sets the order. The opening passes its first check and queues its
            // read, the other operation begins, and the end of the block lets the read run. The
            // result then meets a workspace that has become busy.
            QueueHold hold(f.w.fileRecovery().fileRecoveryQueue());
            f.w.fileRecovery().openFileRecoveryItem(items().first(), FileRecoveryVariant::attempted);
            ASSERT_TRUE(f.w.fileOperations().isFileRecoveryBusy());
            c.begin();
        }
        // Stands outside the block, because the queue cannot become idle while the hold is alive.
        drain();
        // The check is made again when the content arrives, so the text that was read is thrown
        // away and the tab that was active stays so.
        EXPECT_EQ(f.w.tabs().sessions().size(), before);
        EXPECT_EQ(f.w.tabs().activeSessionID(), tab);
        EXPECT_EQ(managerError(), text("file.recovery.error.busy"));
        EXPECT_TRUE(f.w.sheets().isFileRecoveryManagerVisible());
        EXPECT_FALSE(f.w.fileOperations().isFileRecoveryBusy());
        c.end();
    }
}

TEST_F(FileRecoveryManager, ExportProposesANamePerPartAndRefusesTheRecordsOwnFiles)
{
    // An observed snapshot that is no text, and a link.
    recordUnverifiedSave(fixedID('1'), "\xC3(");
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(journalFile("link.json")).constData()), 0);
    reload();
    const FileRecoveryItem failure =
        row(QString::fromLatin1(journal::recordFileName(fixedID('1'), journal::failureSuffix)));
    const FileRecoveryItem link = row(QStringLiteral("link.json"));

    struct Case {
        const FileRecoveryItem* item;
        ExportPart part;
        QString name;
    };
    // The identifier of fixedID('1') as text. The proposed name carries the request's identifier
    // and not the name of the document.
    const QString request = QStringLiteral("11111111-1111-1111-1111-111111111111");
    // The extension follows the content: the record is .json, bytes that are text are .md, and the
    // ill-formed observed version is .bin.
    const QList<Case> cases{
        {&failure, ExportPart::record, "Recovery-" + request + "-record.json"},
        {&failure, ExportPart::attempted, "Recovery-" + request + "-attempted.md"},
        {&failure, ExportPart::observed, "Recovery-" + request + "-observed.bin"},
        {&failure, ExportPart::previousBaseline, "Recovery-" + request + "-previousBaseline.md"},
    };
    for (const Case& c : cases) {
        f.w.fileRecovery().exportFileRecoveryItem(*c.item, c.part); // cancelled by the script
        EXPECT_EQ(f.w.dialogs.saveLocationChoices.last().proposedName, c.name);
        EXPECT_EQ(f.w.dialogs.saveLocationChoices.last().title, text("file.recovery.export.title"));
    }
    // A link holds no readable record, so its export is proposed as .txt and not as .json.
    f.w.fileRecovery().exportFileRecoveryItem(link, ExportPart::record);
    const QString linkName = f.w.dialogs.saveLocationChoices.last().proposedName;
    EXPECT_TRUE(linkName.startsWith(QStringLiteral("Recovery-")) && linkName.endsWith(QStringLiteral("-record.txt")))
        << linkName.toStdString();
    // "Recovery-" is nine characters long and an identifier without braces is 36, so mid(9, 36)
    // cuts out exactly the identifier. Its value is new each time and cannot be written down here;
    // that it parses is enough.
    EXPECT_EQ(QUuid::fromString(linkName.mid(9, 36)).isNull(), false) << "a new identifier for a name without one";
    EXPECT_FALSE(f.w.fileOperations().isFileRecoveryBusy()) << "a cancelled panel leaves the manager idle";

    // The file the save was writing is refused before the journal is asked.
    f.writeFile(QStringLiteral("a.md"), "old text\n");
    // Read before the export, to show that the refused destination was not touched.
    const QByteArray original = f.readFile(QStringLiteral("a.md"));
    const QString statusBefore = f.w.status().statusMessage();
    // The scripted answer stands for a user who picks the very file that the interrupted save was
    // writing to.
    f.w.dialogs.saveLocationAnswers.push_back(f.url(QStringLiteral("a.md")));
    f.w.fileRecovery().exportFileRecoveryItem(failure, ExportPart::attempted);
    // Checked without a drain: the refusal happens in the call itself and queues no work.
    EXPECT_EQ(managerError(), text("file.recovery.error.destination"));
    EXPECT_FALSE(f.w.fileOperations().isFileRecoveryBusy());
    EXPECT_EQ(f.readFile(QStringLiteral("a.md")), original);
    EXPECT_EQ(f.w.status().statusMessage(), statusBefore) << "not reported beyond the sheet";
}

TEST_F(FileRecoveryManager, ExportWritesANewFileOnlyAndReloads)
{
    const MarkdownSaveRequest save = recordUnverifiedSave(fixedID('1'));
    reload();
    const FileRecoveryItem failure =
        row(QString::fromLatin1(journal::recordFileName(fixedID('1'), journal::failureSuffix)));

    // A file that exists, whose replacement the panel confirmed: the journal still refuses it.
    const QUrl existing = f.writeFile(QStringLiteral("kept.md"), "mine\n");
    f.w.dialogs.saveLocationAnswers.push_back(existing);
    f.w.fileRecovery().exportFileRecoveryItem(failure, ExportPart::attempted);
    drain();
    EXPECT_EQ(managerError(), text("file.recovery.error.destination"));
    // A refusal that comes from the journal reaches the notice as well as the sheet, unlike the
    // one the manager makes before asking it.
    EXPECT_EQ(f.w.status().fileRecoveryNotice(), text("file.recovery.error.destination"));
    EXPECT_EQ(f.readFile(QStringLiteral("kept.md")), "mine\n");
    EXPECT_FALSE(f.w.fileOperations().isFileRecoveryBusy());

    f.w.dialogs.saveLocationAnswers.push_back(f.url(QStringLiteral("out/recovered.md")));
    // The export is given an existing folder to write into; the test relies on nothing that would
    // create one.
    QDir().mkpath(f.root.filePath(QStringLiteral("out")));
    f.w.fileRecovery().exportFileRecoveryItem(failure, ExportPart::attempted);
    EXPECT_TRUE(f.w.fileOperations().isFileRecoveryBusy());
    drain();
    EXPECT_FALSE(f.w.fileOperations().isFileRecoveryBusy());
    // The exported file holds the attempted bytes themselves, not the text of the preview, in
    // which line endings and ill-formed bytes may have been replaced.
    EXPECT_EQ(f.readFile(QStringLiteral("out/recovered.md")), save.snapshot.snapshotRawData());
    EXPECT_EQ(f.w.status().statusMessage(), f.w.localization.localizedFormat(QStringLiteral("file.recovery.export.saved"),
                                                                     {QStringLiteral("recovered.md")}));
    // The sentence left by the refused export is gone, so a success does not stand beside an old
    // error.
    EXPECT_EQ(managerError(), std::nullopt);
    EXPECT_FALSE(f.w.fileRecovery().isFileRecoveryLoading()) << "reloaded";
    EXPECT_EQ(items().size(), 2);
}

TEST_F(FileRecoveryManager, RemovalAsksWithCancelAsTheDefaultAndTheLastRowClearsTheNotice)
{
    recordUnverifiedSave(fixedID('1'));
    reload();
    ASSERT_EQ(items().size(), 2);
    f.w.status().setFileRecoveryNotice(QStringLiteral("interrupted saves"));

    // Answers are positions in the list of buttons: 0 is Cancel, which stands first, and 1 is the
    // removal.
    f.w.dialogs.alertAnswers.push_back(0);
    f.w.fileRecovery().confirmAndRemoveFileRecoveryItem(items().first());
    drain();
    ASSERT_EQ(f.w.dialogs.alerts.size(), 1);
    const Dialogs::Alert& alert = f.w.dialogs.alerts.first();
    EXPECT_EQ(alert.style, Dialogs::AlertStyle::warning);
    EXPECT_EQ(alert.message, text("file.recovery.remove.title"));
    EXPECT_EQ(alert.buttons, (QStringList{text("command.cancel"), text("file.recovery.remove.action")}));
    // Names the document and the size of the record, so the user can tell which row is about to
    // go.
    EXPECT_EQ(alert.informativeText,
              f.w.localization.localizedFormat(
                  QStringLiteral("file.recovery.remove.message"),
                  {QStringLiteral("a.md"), fileRecoveryByteCountText(items().first().byteCount, f.w.localization)}));
    EXPECT_EQ(items().size(), 2) << "cancelled";
    EXPECT_FALSE(f.w.fileOperations().isFileRecoveryBusy());

    // The first pass leaves one row and the notice stays; the second leaves none and the notice
    // goes. The first row is taken anew each time, because the reload after a removal replaces the
    // list.
    for (int removed = 1; removed <= 2; ++removed) {
        f.w.dialogs.alertAnswers.push_back(1);
        f.w.fileRecovery().confirmAndRemoveFileRecoveryItem(items().first());
        drain();
        EXPECT_EQ(f.w.status().statusMessage(), text("file.recovery.remove.done"));
        EXPECT_EQ(items().size(), 2 - removed);
        EXPECT_EQ(f.w.status().fileRecoveryNotice().has_value(), removed < 2);
    }
    // Asks the journal itself, so that rows which merely left the list would be noticed.
    EXPECT_TRUE(test::SavingFixture::journalRecords().isEmpty());
}

TEST_F(FileRecoveryManager, ARemovalTheJournalRefusesIsReportedAndReloads)
{
    ASSERT_TRUE(QDir().mkpath(journalFile("folder")));
    reload();
    // The folder is the sole entry, so it is the first item.
    FileRecoveryItem folder = items().first();
    ASSERT_FALSE(folder.canRemove);
    f.w.fileRecovery().confirmAndRemoveFileRecoveryItem(folder);
    EXPECT_TRUE(f.w.dialogs.alerts.isEmpty()) << "no offer for what cannot be removed";

    // Forced through: the journal refuses it.
    f.w.fileRecovery().removeFileRecoveryItem(folder);
    drain();
    EXPECT_EQ(managerError(), text("file.recovery.error.unsupported"));
    // The folder is still there after the refusal, and the manager is ready for the next action.
    EXPECT_TRUE(QFileInfo(journalFile("folder")).isDir());
    EXPECT_FALSE(f.w.fileOperations().isFileRecoveryBusy());
}

TEST_F(FileRecoveryManager, ShowFolderMakesTheFolderAndHandsItToTheOpener)
{
    QDir(journalPath()).removeRecursively();
    QList<QUrl> opened;
    // Takes the place of the system's handling of URLs, so no file browser opens. It returns true
    // for success and writes into a local list, which lives as long as the calls made here.
    f.w.systemURLOpener = [&](const QUrl& url) {
        opened.append(url);
        return true;
    };
    // The folder was removed above and has to exist before it is handed over. The work is done
    // within the call, so there is nothing to drain.
    f.w.fileRecovery().showFileRecoveryFolder();
    EXPECT_EQ(opened, QList<QUrl>{journal.directory()});
    EXPECT_TRUE(QFileInfo(journalPath()).isDir());

    // An opener that returns false stands for a system that could not show the folder; the error
    // then names its path, so the user can still find it.
    f.w.systemURLOpener = [](const QUrl&) { return false; };
    f.w.fileRecovery().showFileRecoveryFolder();
    EXPECT_EQ(managerError(),
              f.w.localization.localizedFormat(QStringLiteral("status.openLinkFailed"), {journalPath()}));
}

TEST_F(FileRecoveryManager, TheMenuCommandShowsTheManagerAndReloadsWithTheErrorCleared)
{
    recordUnverifiedSave(fixedID('1'));
    f.w.fileRecovery().setFileRecoveryManagerError(QStringLiteral("old"));
    f.w.fileRecovery().showFileRecoveryManager();
    EXPECT_TRUE(f.w.sheets().isFileRecoveryManagerVisible());
    // Checked before the drain: the sheet is open and the old error gone at once, while the rows
    // are still being read.
    EXPECT_TRUE(f.w.fileRecovery().isFileRecoveryLoading());
    EXPECT_EQ(managerError(), std::nullopt);
    drain();
    EXPECT_EQ(items().size(), 2);
}

} // namespace
} // namespace lumaroo
