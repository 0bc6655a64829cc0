/*
 * Exercises how the save journal lets go of its records: removal after a finished save, removal by
 * the user, and export of a record's parts to new files. Tests put records in the journal through
 * its own recording calls, then change the folder behind its back with plain file operations and
 * check both the error kind and what is left on disk. User-driven removal and export take a
 * RecordSnapshot from an earlier listing, so a test must list before it acts, and list again once
 * the file has been replaced.
 */
#include "persistence/journal/PendingSaveJournalFixture.h"

#include "persistence/journal/MarkdownPendingSaveJournalRecords.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {
namespace {

using namespace journal;
using Kind = JournalError::Kind;
using test::journalErrorOf;

class PendingSaveJournalRemoval : public test::PendingSaveJournalTest {
protected:
    // The path as the bytes POSIX calls take. Used as a temporary in a call's arguments, it lives
    // until that call returns, which is as long as the constData() pointer is needed.
    QByteArray encoded(const QString& path) const { return QFile::encodeName(path); }

    // Builds the error recordFailure stores. Attempted, observed and previous content come from
    // three different places, so an export that mixes up "observed half" with the other two shows
    // up as wrong bytes.
    MarkdownFileStoreError writtenContentChanged(const MarkdownSaveRequest& request) const
    {
        return MarkdownFileStoreError::writtenContentChanged(MarkdownFileWriteRecovery{
            .attemptedData = request.snapshot.snapshotRawData(),
            .observedSnapshot = test::fileSnapshot(request.destination.toLocalFile(), "observed half"),
            .previousSnapshot = request.expectation.replacedSnapshot(),
        });
    }

    // Reads the inventory anew on each call, so the result describes the file as it is at that
    // moment. Tests of stale records rely on this by keeping an older result. A missing name fails
    // the test but still returns an empty record, because gtest's fatal assertions can't be used
    // in a function that returns a value.
    RecordSnapshot listed(const QByteArray& name) const
    {
        for (const RecordSnapshot& record : journal.inventory().records) {
            if (record.fileName == name)
                return record;
        }
        ADD_FAILURE() << "not listed: " << name.toStdString();
        return {};
    }

    // Leftovers of exports in a folder: there must never be any.
    QStringList exportLeftovers(const QString& folder) const
    {
        // The names start with a dot, so without QDir::Hidden the list would be empty whatever was
        // left behind.
        return QDir(folder).entryList(QStringList{".lumaroo-recovery-export-*"}, QDir::Files | QDir::Hidden);
    }

    // A failed save of "draft.md": its attempt and failure records.
    RecordSnapshot failedSave()
    {
        // The third argument is the content being replaced. It comes back later as the source,
        // destination and previous baselines of the failure record.
        const MarkdownSaveRequest request = saveRequest("draft.md", "new words\n", QByteArray("old words\n"));
        journal.recordAttempt(request);
        journal.recordFailure(request, writtenContentChanged(request));
        return listed(recordFileName(request.id, failureSuffix));
    }
};

TEST_F(PendingSaveJournalRemoval, RemovingAnAttemptTakesItsFailureAlong)
{
    // Nothing recorded: nothing to do, and no error.
    EXPECT_NO_THROW(journal.removeAttempt(QUuid::createUuid()));

    const MarkdownSaveRequest both = saveRequest("a.md", "a\n", QByteArray("old\n"));
    journal.recordAttempt(both);
    journal.recordFailure(both, writtenContentChanged(both));
    const MarkdownSaveRequest onlyFailure = saveRequest("b.md", "b\n", QByteArray("old\n"));
    journal.recordAttempt(onlyFailure);
    journal.recordFailure(onlyFailure, writtenContentChanged(onlyFailure));
    // Leaves a failure whose attempt is gone, so the removal below has to find the failure by the
    // request's id alone.
    ASSERT_TRUE(QFile::remove(journalFile(recordFileName(onlyFailure.id, attemptSuffix))));
    const MarkdownSaveRequest other = saveRequest("c.md", "c\n");
    journal.recordAttempt(other);

    journal.removeAttempt(both.id);
    journal.removeAttempt(onlyFailure.id);
    // Comparing the whole list proves two things at once: both removals left no file behind, and
    // neither touched the record of an unrelated request.
    EXPECT_EQ(journalEntries(), QStringList{QString::fromLatin1(recordFileName(other.id, attemptSuffix))});
}

TEST_F(PendingSaveJournalRemoval, AnAttemptThatContradictsItsFailureIsNotRemoved)
{
    const MarkdownSaveRequest request = saveRequest("a.md", "a\n", QByteArray("old\n"));
    Entry entry = journal.recordAttempt(request);
    journal.recordFailure(request, writtenContentChanged(request));
    // The attempt is encoded again after the change, so it is well formed by itself and disagrees
    // with its failure only in the revision. The refusal therefore comes from comparing the two
    // records.
    entry.revision += 1;
    plantRecord(recordFileName(request.id, attemptSuffix), encodeEnvelope(entry));
    EXPECT_EQ(journalErrorOf([&] { journal.removeAttempt(request.id); }), JournalError(Kind::invalidRecord));
    // Both files must still be there: a refused removal may not take one of the pair and leave the
    // other.
    EXPECT_EQ(journalEntries().size(), 2);

    // An unreadable record is never removed by a finished save either.
    test::writePrivateFile(journalFile(recordFileName(request.id, attemptSuffix)), "damaged");
    EXPECT_EQ(journalErrorOf([&] { journal.removeAttempt(request.id); }), JournalError(Kind::invalidRecord));
    EXPECT_EQ(journalEntries().size(), 2);
}

// Records of megabytes are hashed while they are read and decoded straight from their text: what
// holds for small records holds for them, and a change deep inside one is still found.
TEST_F(PendingSaveJournalRemoval, LargeRecordsAreVerifiedBeforeTheyAreRemoved)
{
    QByteArray text;
    while (text.size() < 1'500'000)
        text.append("A line with ??? and \xC3\xA9, whose Base64 has escaped slashes.\n");
    const QByteArray previous = text.left(1'200'000) + "old ending\n";

    const MarkdownSaveRequest both = saveRequest("big.md", text, previous);
    journal.recordAttempt(both);
    journal.recordFailure(both, writtenContentChanged(both));
    journal.removeAttempt(both.id);
    EXPECT_TRUE(journalEntries().isEmpty());

    // One digit deep inside the attempted bytes changed, still valid Base64: never removed.
    const MarkdownSaveRequest changed = saveRequest("big.md", text, previous);
    const QString path = journalFile(recordFileName(changed.id, attemptSuffix));
    journal.recordAttempt(changed);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    QByteArray tampered = written;
    // Searching from the middle puts the change far from both ends of the record. indexOf gives -1
    // when nothing is found, so the check below must come before the index is used.
    const qsizetype at = tampered.indexOf("Pz8", tampered.size() / 2);
    ASSERT_GT(at, 0);
    tampered[at] = 'Q';
    test::writePrivateFile(path, tampered);
    EXPECT_EQ(journalErrorOf([&] { journal.removeAttempt(changed.id); }), JournalError(Kind::invalidRecord));
    EXPECT_EQ(journalEntries().size(), 1);

    // Spaced out, and with its slashes written bare: no longer the written form, but its digest is
    // still that of the record's encoding, so it is believed and removed.
    QByteArray loose = written;
    loose.replace("\\/", "/").replace("\"entry\":", "\"entry\" : ").append('\n');
    test::writePrivateFile(path, loose);
    journal.removeAttempt(changed.id);
    EXPECT_TRUE(journalEntries().isEmpty());
}

TEST_F(PendingSaveJournalRemoval, TheUserRemovesWhatWasListedAndOnlyThat)
{
    const MarkdownSaveRequest request = saveRequest("a.md", "a\n");
    journal.recordAttempt(request);
    const QByteArray name = recordFileName(request.id, attemptSuffix);
    const QString target = document("target.md");
    test::writeFile(target, "the link's target");
    ASSERT_EQ(::symlink(encoded(target).constData(), encoded(journalFile("link.json")).constData()), 0);
    ASSERT_EQ(::mkdir(encoded(journalFile("folder")).constData(), 0700), 0);

    // All three are listed before anything is removed, so each removal is judged against what the
    // user was shown, not against the folder's present state.
    const RecordSnapshot record = listed(name);
    const RecordSnapshot link = listed("link.json");
    const RecordSnapshot folder = listed("folder");

    EXPECT_EQ(journalErrorOf([&] { journal.removeRecord(folder); }), JournalError(Kind::unsupportedRecordOperation));
    journal.removeRecord(link);
    // Removing a link takes away the link itself. Following it would have deleted a document
    // outside the journal.
    EXPECT_EQ(test::readFile(target), "the link's target");
    EXPECT_FALSE(QFileInfo(journalFile("link.json")).isSymLink());

    // Rewritten after it was listed: the user saw another file.
    const QByteArray bytes = test::readFile(journalFile(name));
    // The bytes and the final name are the same as before; only the file behind the name is
    // another one. Comparing name and content would not notice, yet the old listing must count as
    // stale.
    test::writePrivateFile(journalFile("rewritten"), bytes);
    ASSERT_EQ(::rename(encoded(journalFile("rewritten")).constData(), encoded(journalFile(name)).constData()), 0);
    EXPECT_EQ(journalErrorOf([&] { journal.removeRecord(record); }), JournalError(Kind::staleRecord));
    journal.removeRecord(listed(name));
    EXPECT_EQ(journalEntries(), QStringList{"folder"});
}

TEST_F(PendingSaveJournalRemoval, ExportsEveryPartTheRecordOffersAsAPrivateNewFile)
{
    const RecordSnapshot failure = failedSave();
    // The order is part of the expectation. sourceObserved is absent, since a failed save offers
    // no such part.
    ASSERT_EQ(failure.exportParts(), (QList<ExportPart>{ExportPart::record, ExportPart::attempted, ExportPart::observed,
                                                        ExportPart::sourceBaseline, ExportPart::destinationBaseline,
                                                        ExportPart::previousBaseline}));
    const QString exports = directory.filePath("Exports");
    QDir().mkpath(exports);
    const struct {
        ExportPart part;
        QByteArray bytes;
    } expected[] = {
        {ExportPart::record, test::readFile(journalFile(failure.fileName))},
        {ExportPart::attempted, "new words\n"},
        {ExportPart::observed, "observed half"},
        {ExportPart::sourceBaseline, "old words\n"},
        {ExportPart::destinationBaseline, "old words\n"},
        {ExportPart::previousBaseline, "old words\n"},
    };
    // However permissive the process's mask, the recovered text is the user's alone.
    const mode_t mask = ::umask(0);
    // The mask belongs to the whole process and is put back only at the end. The checks in between
    // are EXPECTs, because a failing ASSERT would return early and leave later tests with the
    // changed mask.
    for (const auto& e : expected) {
        // Each part gets a file name of its own, since an export refuses a path that already
        // exists.
        const QString path = exports + QLatin1Char('/') + QString::fromLatin1(exportPartRawValue(e.part)) + ".md";
        journal.exportRecordPart(failure, e.part, test::fileURL(path));
        EXPECT_EQ(test::readFile(path), e.bytes) << exportPartRawValue(e.part).toStdString();
        EXPECT_EQ(test::permissionsOf(path), 0600u);
    }
    ::umask(0277);
    // A file created with mode 0600 under mask 0277 would end up 0400, without the owner's write
    // bit. Finding 0600 shows that the result doesn't depend on the mask.
    journal.exportRecordPart(failure, ExportPart::attempted, test::fileURL(exports + "/masked.md"));
    EXPECT_EQ(test::permissionsOf(exports + "/masked.md"), 0600u);
    ::umask(mask);
    EXPECT_TRUE(exportLeftovers(exports).isEmpty());
    EXPECT_EQ(journalEntries().size(), 2);
}

TEST_F(PendingSaveJournalRemoval, NeverExportsOverAnythingThatExists)
{
    const RecordSnapshot failure = failedSave();
    const QString exports = directory.filePath("Exports");
    QDir().mkpath(exports);
    // Even a file with nothing in it to lose counts as existing.
    test::writeFile(exports + "/empty.md", "");
    // An existence check that follows links would report nothing here, as the target is missing.
    // The link itself still occupies the name.
    ASSERT_EQ(::symlink("/nowhere", encoded(exports + "/dangling.md").constData()), 0);
    for (const QString name : {"empty.md", "dangling.md"}) {
        EXPECT_EQ(journalErrorOf([&] {
                      journal.exportRecordPart(failure, ExportPart::attempted, test::fileURL(exports + "/" + name));
                  }),
                  JournalError(Kind::unsafeExportDestination));
    }
    EXPECT_EQ(test::readFile(exports + "/empty.md"), "");
    EXPECT_TRUE(exportLeftovers(exports).isEmpty());
}

TEST_F(PendingSaveJournalRemoval, NeverExportsOverTheDocumentsTheRecordNames)
{
    const RecordSnapshot failure = failedSave();
    // Beside the document under its own name in another letter case: the same file on a
    // case-insensitive volume, and the one the user would look for.
    for (const QString name : {"draft.md", "DRAFT.md", "Draft.MD"}) {
        EXPECT_EQ(journalErrorOf(
                      [&] { journal.exportRecordPart(failure, ExportPart::attempted, test::fileURL(document(name))); }),
                  JournalError(Kind::unsafeExportDestination))
            << name.toStdString();
    }
    EXPECT_TRUE(exportLeftovers(documentsPath()).isEmpty());
    // The same name in another folder is fine, and so is another name beside the document.
    const QString elsewhere = directory.filePath("Elsewhere");
    QDir().mkpath(elsewhere);
    journal.exportRecordPart(failure, ExportPart::attempted, test::fileURL(elsewhere + "/draft.md"));
    journal.exportRecordPart(failure, ExportPart::attempted, test::fileURL(document("draft (recovered).md")));
    EXPECT_EQ(test::readFile(document("draft (recovered).md")), "new words\n");
}

TEST_F(PendingSaveJournalRemoval, NeverExportsIntoTheJournal)
{
    const RecordSnapshot failure = failedSave();
    // A real subfolder, so that destinations deeper than the journal's top level can be tried,
    // both directly and through a link.
    ASSERT_EQ(::mkdir(encoded(journalFile("inner")).constData(), 0700), 0);
    ASSERT_EQ(::symlink(encoded(journalPath()).constData(), encoded(directory.filePath("shortcut")).constData()), 0);
    ASSERT_EQ(::symlink(encoded(journalFile("inner")).constData(), encoded(directory.filePath("deeper")).constData()),
              0);
    // Comparing path texts would miss some of these: one leaves the folder and comes back in, and
    // two enter through links from outside. The last names a folder that doesn't exist, and must
    // fail with the same kind of error.
    const QString destinations[] = {
        journalFile("copy.md"),
        journalFile("inner/copy.md"),
        journalPath() + "/../PendingFileSaves/copy.md",
        directory.filePath("shortcut/copy.md"),
        directory.filePath("deeper/copy.md"),
        journalFile("missing/copy.md"),
    };
    for (const QString& destination : destinations) {
        EXPECT_EQ(journalErrorOf(
                      [&] { journal.exportRecordPart(failure, ExportPart::attempted, test::fileURL(destination)); }),
                  JournalError(Kind::unsafeExportDestination))
            << destination.toStdString();
    }
    // Beside the journal is outside it.
    journal.exportRecordPart(failure, ExportPart::attempted, test::fileURL(journalPath() + "/../beside.md"));
    // The attempt, the failure and the folder "inner"; no refused export added a file.
    EXPECT_EQ(journalEntries().size(), 3);
    EXPECT_TRUE(exportLeftovers(journalPath()).isEmpty());
}

TEST_F(PendingSaveJournalRemoval, RefusesWhatTheRecordDoesNotOffer)
{
    const MarkdownFileMoveRequest move = moveRequest("a.md", "b.md", "text\n");
    journal.recordMoveAttempt(move, {});
    const RecordSnapshot moveRecord = listed(recordFileName(move.id, moveAttemptSuffix));
    const QUrl destination = test::fileURL(directory.filePath("out.md"));
    // These refusals share one destination with the successful export after them. As exports never
    // replace a file, that success also shows that no refusal left anything at the path.
    for (const ExportPart part : {ExportPart::destinationBaseline, ExportPart::observed, ExportPart::previousBaseline,
                                  ExportPart::sourceObserved}) {
        EXPECT_EQ(journalErrorOf([&] { journal.exportRecordPart(moveRecord, part, destination); }),
                  JournalError(Kind::unsupportedRecordOperation));
    }
    journal.exportRecordPart(moveRecord, ExportPart::sourceBaseline, destination);
    EXPECT_EQ(test::readFile(directory.filePath("out.md")), "text\n");

    // One is not a local file at all; the other is a file URL whose path is relative and so names
    // no definite place.
    for (const QUrl& bad : {QUrl("https://example.com/out.md"), QUrl("file:relative.md")}) {
        EXPECT_EQ(journalErrorOf([&] { journal.exportRecordPart(moveRecord, ExportPart::attempted, bad); }),
                  JournalError(Kind::unsafeExportDestination));
    }
    // The root is a folder and leaves no file name to create.
    EXPECT_EQ(journalErrorOf([&] { journal.exportRecordPart(moveRecord, ExportPart::attempted, test::fileURL("/")); }),
              JournalError(Kind::unsafeExportDestination));

    // A record rewritten since it was listed is not exported.
    const QByteArray bytes = test::readFile(journalFile(moveRecord.fileName));
    // Same bytes under the same name but in a new file, so even exporting the record part, whose
    // bytes would be identical, has to be refused.
    test::writePrivateFile(journalFile("rewritten"), bytes);
    ASSERT_EQ(
        ::rename(encoded(journalFile("rewritten")).constData(), encoded(journalFile(moveRecord.fileName)).constData()),
        0);
    EXPECT_EQ(journalErrorOf([&] {
                  journal.exportRecordPart(moveRecord, ExportPart::record, test::fileURL(directory.filePath("r.json")));
              }),
              JournalError(Kind::staleRecord));
    EXPECT_FALSE(QFile::exists(directory.filePath("r.json")));
    EXPECT_TRUE(exportLeftovers(directory.path()).isEmpty());
}

TEST_F(PendingSaveJournalRemoval, ExportingALinkWritesItsTargetTextNeverWhatItPointsTo)
{
    const QString target = document("secret.md");
    test::writeFile(target, "content behind the link");
    ASSERT_EQ(::symlink(encoded(target).constData(), encoded(journalFile("link.json")).constData()), 0);
    const RecordSnapshot link = listed("link.json");
    // A link has no decoded content, so the record itself is the only part on offer.
    ASSERT_EQ(link.exportParts(), QList<ExportPart>{ExportPart::record});
    EXPECT_EQ(journalErrorOf([&] {
                  journal.exportRecordPart(link, ExportPart::attempted, test::fileURL(directory.filePath("a.md")));
              }),
              JournalError(Kind::unsupportedRecordOperation));
    journal.exportRecordPart(link, ExportPart::record, test::fileURL(directory.filePath("link.txt")));
    // The exported bytes are exactly the path stored in the link, with no line end added, and not
    // "content behind the link".
    EXPECT_EQ(test::readFile(directory.filePath("link.txt")), encoded(target));
}

} // namespace
} // namespace lumaroo
