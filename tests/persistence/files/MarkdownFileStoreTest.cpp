/*
 * Exercises reading, saving and moving Markdown files against a real temporary folder, including
 * the races and failures that can occur between the steps. Most tests read a snapshot, change the
 * disk or the request, run a store operation and then check both the error and the bytes left
 * behind. Failures are injected by building a store from its two functions, a writer and a mover,
 * or by a probe whose hooks run at set points inside them. The last tests check how a failed save
 * is judged afterwards: whether its destination is known to be untouched.
 */
#include "persistence/files/MarkdownFileStore.h"
#include "document/session/MarkdownEditingSession.h"
#include "document/session/MarkdownEditingSessionError.h"
#include "persistence/files/UntouchedDestination.h"
#include "platform/files/FileSystemError.h"
#include "support/RefusingWrite.h"
#include "support/TemporaryDirectory.h"
#include "support/UnprivilegedFileAccess.h"

#include "persistence/support/QtPrinters.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumaroo;

namespace {

using StoreCase = MarkdownFileStoreError::Case;

QUrl fileURL(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// For the POSIX calls, which want the name in the file system's encoding. A constData() pointer
// taken from the result lasts only to the end of the full expression, so it is used inside the
// call itself.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// A failed ASSERT only leaves this function, not the test that called it, and requires the void
// return type. The file is closed on return, so the bytes are visible to whatever reads the path
// next.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives a marker text instead of an empty result, so it is not
// mistaken for an empty file.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Looks at the name itself and does not follow a link. If the call fails, the status stays all
// zero.
struct stat statusOf(const QString& path)
{
    struct stat status {};
    ::lstat(native(path).constData(), &status);
    return status;
}

// Because lstat() does not follow links, a dangling link counts as existing: the name is taken
// even though nothing can be read through it.
bool exists(const QString& path)
{
    struct stat status {};
    return ::lstat(native(path).constData(), &status) == 0;
}

// What the operation threw: a store case, a session case, or a file system error's errno or reason.
std::string thrown(const std::function<void()>& operation)
{
    // Turning the exception into text lets one EXPECT_EQ check both its type and its case. The
    // general std::exception handler stays last so that it does not catch what a specific one
    // should. Anything not derived from std::exception passes through.
    try {
        operation();
    } catch (const MarkdownFileStoreError& error) {
        return std::string("store:") + error.what();
    } catch (const MarkdownEditingSessionError& error) {
        return "session:" + std::to_string(int(error.errorCase()));
    } catch (const FileSystemError& error) {
        // Only a failed system call has a meaningful errno. For other reasons the number of the
        // reason is used, under another prefix so that the two cannot be confused.
        if (error.reason() == FileSystemError::Reason::systemCall)
            return "errno:" + std::to_string(error.code());
        return "file:" + std::to_string(int(error.reason()));
    } catch (const std::exception& error) {
        return std::string("other:") + error.what();
    }
    // Reached when the operation returned normally, so a test that expects an error fails with a
    // readable text.
    return "nothing";
}

// Builds the text that thrown() would give. The match relies on what() of a store error being
// exactly its case name.
std::string storeCase(StoreCase errorCase)
{
    return std::string("store:") + MarkdownFileStoreError::caseName(errorCase);
}

std::string sessionCase(MarkdownEditingSessionError::Case errorCase)
{
    return "session:" + std::to_string(int(errorCase));
}

const std::string notARegularFile = "file:" + std::to_string(int(FileSystemError::Reason::notARegularFile));

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and a
// store that uses the default writer and mover.
class MarkdownFileStoreTest : public ::testing::Test {
protected:
    test::TemporaryDirectory directory;
    MarkdownFileStore store;

    QString path(const QString& name) const { return directory.filePath(name); }
    QUrl url(const QString& name) const { return fileURL(path(name)); }

    MarkdownFileSnapshot readOrFail(const QString& name) const { return store.readFileSnapshot(url(name)); }

    // Everything in the folder, to see that no temporary file stayed behind.
    QStringList entries() const
    {
        // Hidden finds temporary files with a leading dot, and System finds pipes and dangling
        // links, which QDir otherwise leaves out. Sorting by name makes the list comparable with a
        // literal one.
        return QDir(directory.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A session opened from the file, with text appended and a save request made.
    MarkdownSaveRequest editAndRequest(MarkdownEditingSession& session, const QString& appended,
                                       std::optional<QUrl> destination = std::nullopt,
                                       MarkdownSavePurpose purpose = MarkdownSavePurpose::save,
                                       std::optional<MarkdownFileSnapshot> destinationSnapshot = std::nullopt)
    {
        DocumentEditTransaction transaction;
        transaction.id = QUuid::createUuid();
        transaction.documentID = session.documentID();
        transaction.baseRevision = session.revision();
        // Counted in UTF-16 units, as are the selections below, so appended.size() can be added to
        // it directly.
        const qint64 end = session.buffer.utf16Count();
        // Replaces the empty range at the end of the text, with the empty string as the old text,
        // which makes the edit a pure insertion.
        transaction.patch = {{end, 0}, QString(), appended};
        transaction.selectionBefore = {end, 0};
        transaction.selectionAfter = {end + appended.size(), 0};
        session.applySessionEdit(transaction);
        // Made after the edit, so the request carries the new text and revision. Without a
        // destination it goes to the session's own file.
        return session.makeSaveRequest(destination, purpose, destinationSnapshot);
    }
};

TEST_F(MarkdownFileStoreTest, ReadingGivesTheExactBytesWithDateAndSize)
{
    // A byte order mark and all three line ending styles, CRLF, lone CR and lone LF, so that any
    // normalising during the read would show.
    const QByteArray bytes = "\xEF\xBB\xBF# Title\r\nbody\rend\n";
    writeFile(path("a.md"), bytes);
    QDir(directory.path()).mkdir(QStringLiteral("sub"));
    // The detour through "sub" is dropped from the snapshot's URL, which is why it equals the
    // plain one below.
    const MarkdownFileSnapshot snapshot = store.readFileSnapshot(fileURL(path("sub/../a.md")));
    EXPECT_EQ(snapshot.url, url("a.md"));
    EXPECT_EQ(snapshot.data, bytes);
    EXPECT_EQ(snapshot.fileSize, bytes.size());
    ASSERT_TRUE(snapshot.modificationDate);
    // The date has millisecond precision, so the nanoseconds are cut off by integer division: 5 s
    // and 123,456,789 ns give 5123 ms.
    EXPECT_EQ(snapshot.modificationDate->toMSecsSinceEpoch(), qint64(statusOf(path("a.md")).st_mtim.tv_sec) * 1000 +
                                                                  statusOf(path("a.md")).st_mtim.tv_nsec / 1'000'000);

    // In UTF-8 the byte E9 opens a three-byte sequence, but the file ends right after it.
    writeFile(path("latin1.md"), "caf\xE9");
    EXPECT_EQ(thrown([&] { readOrFail("latin1.md"); }), storeCase(StoreCase::invalidUTF8));
    EXPECT_EQ(thrown([&] { store.readFileSnapshot(QUrl(QStringLiteral("https://example.com/a.md"))); }),
              storeCase(StoreCase::notAFileURL));
    EXPECT_EQ(thrown([&] { readOrFail("missing.md"); }), "errno:" + std::to_string(ENOENT));
}

TEST_F(MarkdownFileStoreTest, ReadingRefusesEverythingButARegularFileWithoutHanging)
{
    // Opening a pipe for reading normally blocks until a writer appears, so a plain open would
    // hang here.
    ASSERT_EQ(::mkfifo(native(path("pipe.md")).constData(), 0600), 0);
    ASSERT_EQ(::symlink(native(path("pipe.md")).constData(), native(path("link-to-pipe.md")).constData()), 0);
    // A device that yields zero bytes without end: reading until the end of the file would not
    // finish.
    ASSERT_EQ(::symlink("/dev/zero", native(path("zero.md")).constData()), 0);
    QDir(directory.path()).mkdir(QStringLiteral("folder.md"));
    for (const char* name : {"pipe.md", "link-to-pipe.md", "zero.md", "folder.md"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(thrown([&] { readOrFail(QString::fromLatin1(name)); }), notARegularFile);
    }

    // A save that expects a file there reads it the same way and finds no baseline.
    const MarkdownFileSnapshot pretended{url("pipe.md"), "x", std::nullopt, std::nullopt};
    // The pipe cannot be read as a document, so there is nothing to compare the expected snapshot
    // with and the replacement is refused.
    EXPECT_EQ(thrown([&] { store.storeWrite("y", url("pipe.md"), MarkdownFileWriteExpectation::replace(pretended)); }),
              storeCase(StoreCase::baselineUnavailable));
    // Creating asks only whether the name is free, so a pipe blocks it just as a file would.
    EXPECT_EQ(thrown([&] { store.storeWrite("y", url("pipe.md"), MarkdownFileWriteExpectation::createNew()); }),
              storeCase(StoreCase::destinationAlreadyExists));
}

TEST_F(MarkdownFileStoreTest, ReadingStopsAtTheLargestDocumentTheJournalCanRecord)
{
    // Tries the exact limit and one byte more, which pins the boundary as inclusive.
    for (const qint64 size : {MarkdownFileStore::maximumDocumentBytes, MarkdownFileStore::maximumDocumentBytes + 1}) {
        QFile file(path("large.md"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(file.resize(size)); // a sparse file of zero bytes, which are valid UTF-8
        file.close();
        if (size == MarkdownFileStore::maximumDocumentBytes)
            EXPECT_EQ(readOrFail("large.md").data.size(), size);
        else
            EXPECT_EQ(thrown([&] { readOrFail("large.md"); }),
                      "file:" + std::to_string(int(FileSystemError::Reason::fileTooLarge)));
    }
}

TEST_F(MarkdownFileStoreTest, SavingTheBytesAlreadyThereWritesNothing)
{
    writeFile(path("a.md"), "same\r\n");
    MarkdownEditingSession session = MarkdownEditingSession::fromFile(readOrFail("a.md"), QUuid::createUuid());
    // Taken to tell two kinds of writing apart: a replacement by rename would change the inode, a
    // rewrite in place the modification time.
    const struct stat before = statusOf(path("a.md"));

    // No edit was made, so the request holds the bytes that were read. The store still returns a
    // full snapshot, but reports didWrite as false.
    const MarkdownFileSaveReceipt receipt =
        store.storeSave(session.makeSaveRequest(std::nullopt, MarkdownSavePurpose::save, std::nullopt));
    EXPECT_FALSE(receipt.result.didWrite);
    EXPECT_EQ(receipt.result.snapshot.data, "same\r\n");
    const struct stat after = statusOf(path("a.md"));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(MarkdownFileStoreTest, ASaveWritesTheDocumentBytesAndReadsThemBack)
{
    writeFile(path("a.md"), "one\r\n");
    // A mode chosen by hand, so the check below shows that the saved file takes over the
    // permissions of the one it replaces.
    ASSERT_EQ(::chmod(native(path("a.md")).constData(), 0640), 0);
    MarkdownEditingSession session = MarkdownEditingSession::fromFile(readOrFail("a.md"), QUuid::createUuid());
    const MarkdownSaveRequest request = editAndRequest(session, QStringLiteral("two\n"));

    const MarkdownFileSaveReceipt receipt = store.storeSave(request);
    EXPECT_TRUE(receipt.result.didWrite);
    // The appended "two\n" arrives as "two\r\n", because the session keeps the CRLF line ending of
    // the file it was opened from.
    EXPECT_EQ(contents(path("a.md")), "one\r\ntwo\r\n");
    EXPECT_EQ(receipt.result.snapshot, MarkdownFileStore::makeFileSnapshot(url("a.md"), "one\r\ntwo\r\n"));
    EXPECT_EQ(receipt.requestID, request.id);
    EXPECT_EQ(receipt.revision, request.revision);
    EXPECT_EQ(receipt.requestedURL, request.destination);
    // The mask drops the file type bits and keeps the permissions together with the set-ID and
    // sticky bits.
    EXPECT_EQ(statusOf(path("a.md")).st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("a.md")});
    // The session counts as saved only after it has taken the receipt that belongs to this
    // request; the store does not touch the session.
    EXPECT_TRUE(session.applySaveReceipt(request, receipt));
    EXPECT_FALSE(session.sessionHasUnsavedChanges());
}

TEST_F(MarkdownFileStoreTest, AChangeOnDiskSinceTheReadIsRefusedAndKept)
{
    writeFile(path("a.md"), "mine");
    MarkdownEditingSession session = MarkdownEditingSession::fromFile(readOrFail("a.md"), QUuid::createUuid());
    // Happens after the session took its baseline, so the disk and the baseline disagree when the
    // save compares them.
    writeFile(path("a.md"), "theirs");
    const MarkdownSaveRequest request = editAndRequest(session, QStringLiteral("!"));
    EXPECT_EQ(thrown([&] { store.storeSave(request); }), storeCase(StoreCase::externalChange));
    EXPECT_EQ(contents(path("a.md")), "theirs");

    // Touched but unchanged is no external change.
    writeFile(path("b.md"), "same");
    const MarkdownFileSnapshot read = readOrFail("b.md");
    // The first entry is the access time, which is left alone; the second sets the modification
    // time to a fixed second in the past.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, native(path("b.md")).constData(), times, 0), 0);
    // Snapshots compare the date as well and therefore differ here. The save below still succeeds,
    // so it is the bytes that decide whether a file changed.
    EXPECT_NE(readOrFail("b.md"), read);
    EXPECT_TRUE(store.storeWrite("new", url("b.md"), MarkdownFileWriteExpectation::replace(read)).didWrite);
    EXPECT_EQ(contents(path("b.md")), "new");
}

TEST_F(MarkdownFileStoreTest, ADeletedFileOrADanglingLinkHasNoBaseline)
{
    writeFile(path("a.md"), "text");
    const MarkdownFileSnapshot read = readOrFail("a.md");
    ASSERT_EQ(::unlink(native(path("a.md")).constData()), 0);
    EXPECT_EQ(thrown([&] { store.storeWrite("new", url("a.md"), MarkdownFileWriteExpectation::replace(read)); }),
              storeCase(StoreCase::baselineUnavailable));
    EXPECT_FALSE(exists(path("a.md")));

    // The target is relative to the link's folder and does not exist. The name is now taken, yet
    // reading through it fails with ENOENT.
    ASSERT_EQ(::symlink("nowhere.md", native(path("a.md")).constData()), 0);
    EXPECT_EQ(thrown([&] { store.storeWrite("new", url("a.md"), MarkdownFileWriteExpectation::replace(read)); }),
              storeCase(StoreCase::baselineUnavailable));
    // The same link gives different errors by expectation: a replacement lacks a baseline, while a
    // creation finds the name occupied.
    EXPECT_EQ(thrown([&] { store.storeWrite("new", url("a.md"), MarkdownFileWriteExpectation::createNew()); }),
              storeCase(StoreCase::destinationAlreadyExists));
    EXPECT_EQ(thrown([&] { readOrFail("a.md"); }), "errno:" + std::to_string(ENOENT));
    // Neither attempt may create the missing file through the link.
    EXPECT_FALSE(exists(path("nowhere.md")));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("a.md")});
}

TEST_F(MarkdownFileStoreTest, AnUnreadableFileIsAccessDenied)
{
    writeFile(path("a.md"), "text");
    const MarkdownFileSnapshot read = readOrFail("a.md");
    // Lets other users pass through the folder, so that a refusal comes from the file's own mode
    // and not from the folder.
    ASSERT_EQ(::chmod(native(directory.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(native(path("a.md")).constData(), 0), 0);

    // File permissions do not hold back root, so the accesses below have to be made without its
    // rights. Where that cannot be arranged, isDenied() returns false and the test is skipped.
    const test::UnprivilegedFileAccess unprivileged;
    if (!test::UnprivilegedFileAccess::isDenied(path("a.md")))
        GTEST_SKIP() << "this process reads files whatever their permissions (root without CAP_SETUID)";
    EXPECT_EQ(thrown([&] { store.storeWrite("new", url("a.md"), MarkdownFileWriteExpectation::replace(read)); }),
              storeCase(StoreCase::accessDenied));
    // Caught by hand because the error object itself has to be passed to isAccessDeniedError(),
    // which a text from thrown() would not allow.
    try {
        readOrFail("a.md");
        ADD_FAILURE() << "read an unreadable file";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.code(), EACCES);
        EXPECT_TRUE(MarkdownFileStore::isAccessDeniedError(error));
    }
}

TEST_F(MarkdownFileStoreTest, AFailedWritePassesItsErrorOnAndLeavesTheFile)
{
    writeFile(path("a.md"), "text");
    const MarkdownFileSnapshot read = readOrFail("a.md");
    // This writer fails before it touches the disk, so whatever the file holds afterwards is what
    // the store left there.
    const MarkdownFileStore refusing(
        [](const QByteArray&, const QUrl& url, const MarkdownFileStore::WriteOptions&) {
            throw FileSystemError(EACCES, url.toLocalFile());
        },
        &MarkdownFileStore::moveFileWithoutReplacing);
    try {
        refusing.storeWrite("new", url("a.md"), MarkdownFileWriteExpectation::replace(read));
        ADD_FAILURE() << "the write did not fail";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.code(), EACCES);
        // Here the error is passed as an exception pointer, while the test of the unreadable file
        // passes the object; both forms have to recognise EACCES.
        EXPECT_TRUE(MarkdownFileStore::isAccessDeniedError(std::current_exception()));
    }
    EXPECT_EQ(contents(path("a.md")), "text");
}

TEST_F(MarkdownFileStoreTest, BytesThatChangeWhileWrittenAreReportedWithBothVersions)
{
    writeFile(path("a.md"), "old");
    const MarkdownFileSnapshot read = readOrFail("a.md");
    // Publishes one byte more than it was given, so the read that the store makes after writing
    // finds "new?" where it tried to write "new".
    const MarkdownFileStore meddling(
        [](const QByteArray& bytes, const QUrl& url, const MarkdownFileStore::WriteOptions& options) {
            MarkdownFileStore::writeFileAtomically(bytes + "?", url, options);
        },
        &MarkdownFileStore::moveFileWithoutReplacing);
    try {
        meddling.storeWrite("new", url("a.md"), MarkdownFileWriteExpectation::replace(read));
        ADD_FAILURE() << "the change went unnoticed";
    } catch (const MarkdownFileStoreError& error) {
        // An ASSERT, because the recovery data dereferenced below is expected with this case and
        // the test must stop if it is another one.
        ASSERT_EQ(error.errorCase(), StoreCase::writtenContentChanged);
        EXPECT_EQ(error.writeRecovery()->attemptedData, "new");
        EXPECT_EQ(error.writeRecovery()->observedSnapshot.data, "new?");
        EXPECT_EQ(error.writeRecovery()->previousSnapshot, read);
    }
}

TEST_F(MarkdownFileStoreTest, CreatingNeverReplacesAFileThatAppearsMeanwhile)
{
    const MarkdownFileStore racing(
        [](const QByteArray& bytes, const QUrl& url, const MarkdownFileStore::WriteOptions& options) {
            // Another program creates the name after the store found it free.
            writeFile(url.toLocalFile(), "theirs");
            // The options passed on carry the create mode, so the atomic writer itself has to
            // refuse the name that has just been taken.
            MarkdownFileStore::writeFileAtomically(bytes, url, options);
        },
        &MarkdownFileStore::moveFileWithoutReplacing);
    EXPECT_EQ(thrown([&] { racing.storeWrite("mine", url("new.md"), MarkdownFileWriteExpectation::createNew()); }),
              storeCase(StoreCase::destinationAlreadyExists));
    EXPECT_EQ(contents(path("new.md")), "theirs");
    // The losing attempt had its own bytes to write as well; only the other program's file may
    // remain.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("new.md")});

    // With the name free, creating works once; repeating it finds the file from the first time.
    const MarkdownFileWriteResult created =
        store.storeWrite("mine", url("other.md"), MarkdownFileWriteExpectation::createNew());
    EXPECT_TRUE(created.didWrite);
    EXPECT_EQ(contents(path("other.md")), "mine");
    EXPECT_EQ(thrown([&] { store.storeWrite("again", url("other.md"), MarkdownFileWriteExpectation::createNew()); }),
              storeCase(StoreCase::destinationAlreadyExists));
}

TEST_F(MarkdownFileStoreTest, TheAtomicWriterLeavesNoTemporaryFileWhenPublishingFails)
{
    // A file cannot be renamed onto a folder, so the write fails at its last step, when the bytes
    // are already prepared. The exact error is left open, which is why the check only asks for
    // some error.
    QDir(directory.path()).mkpath(QStringLiteral("folder.md/inside"));
    EXPECT_NE(thrown([&] {
                  MarkdownFileStore::writeFileAtomically(
                      "x", url("folder.md"),
                      {.mode = MarkdownFileStore::WriteMode::replaceExisting, .expectedIdentity = std::nullopt});
              }),
              "nothing");
    // Here the parent folder is missing, so the write fails early instead of at the rename.
    EXPECT_EQ(thrown([&] {
                  MarkdownFileStore::writeFileAtomically(
                      "x", url("missing/a.md"),
                      {.mode = MarkdownFileStore::WriteMode::createNew, .expectedIdentity = std::nullopt});
              }),
              "errno:" + std::to_string(ENOENT));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("folder.md")});
}

// Another program writes while the save writes its temporary file: the save must notice just
// before its rename and leave the other program's bytes in place.
TEST_F(MarkdownFileStoreTest, AWriteByAnotherProgramDuringTheSaveIsNeverOverwritten)
{
    // Each entry changes the target in its own way; the hook gets the path so that the table can
    // be built before any file exists.
    struct Case {
        const char* name;
        std::function<void(const QString& path)> otherWrite;
    };
    const std::vector<Case> cases{
        {"rewritten in place", [](const QString& path) { writeFile(path, "theirs, longer"); }},
        {"replaced by rename",
         [](const QString& path) {
             // "the" is as long as "old", so the size alone would not give the replacement away.
             writeFile(path + QStringLiteral(".other"), "the");
             ASSERT_EQ(::rename(native(path + QStringLiteral(".other")).constData(), native(path).constData()), 0);
         }},
        {"permissions changed", [](const QString& path) { ::chmod(native(path).constData(), 0640); }},
    };
    // The last entry leaves the bytes as they were and changes only the permissions, and the save
    // still has to refuse. That is stricter than the comparison made at the start of a save, which
    // looks at the bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path("a.md"), "old");
        const MarkdownFileSnapshot read = readOrFail("a.md");
        const QString target = path("a.md");
        MarkdownFileStore::Probe probe;
        // Runs after the store has compared the file with its baseline, so only a second look
        // right before the rename can notice the change.
        probe.beforeRename = [&] { c.otherWrite(target); };
        const MarkdownFileStore racing(MarkdownFileStore::probedWriteAtomically(probe),
                                       &MarkdownFileStore::moveFileWithoutReplacing);
        const QByteArray theirs = [&] {
            EXPECT_EQ(
                thrown([&] { racing.storeWrite("mine", url("a.md"), MarkdownFileWriteExpectation::replace(read)); }),
                storeCase(StoreCase::externalChange));
            // Read immediately after the refused save, before the folder listing and the clean-up.
            return contents(target);
        }();
        EXPECT_NE(theirs, "mine");
        // Excludes the marker of contents(), which would otherwise pass as "not mine" if the file
        // had vanished.
        EXPECT_NE(theirs, "<unreadable>");
        EXPECT_EQ(entries(), QStringList{QStringLiteral("a.md")});
        // Without this the next round would reuse the file with whatever permissions this one left
        // on it.
        QFile::remove(target);
    }

    // Creating a file that another program creates meanwhile fails the same way.
    MarkdownFileStore::Probe probe;
    // The hook creates the name after the store has found it free, so the final step has to refuse
    // an existing name instead of replacing it.
    probe.beforeRename = [&] { writeFile(path("new.md"), "theirs"); };
    const MarkdownFileStore racing(MarkdownFileStore::probedWriteAtomically(probe),
                                   &MarkdownFileStore::moveFileWithoutReplacing);
    EXPECT_EQ(thrown([&] { racing.storeWrite("mine", url("new.md"), MarkdownFileWriteExpectation::createNew()); }),
              storeCase(StoreCase::destinationAlreadyExists));
    EXPECT_EQ(contents(path("new.md")), "theirs");
    EXPECT_EQ(entries(), QStringList{QStringLiteral("new.md")});
}

// The rename is what makes a save or move happen; a folder sync that fails after it must not make
// the next save believe the file changed behind its back.
TEST_F(MarkdownFileStoreTest, AFolderSyncThatFailsAfterTheRenameStillCompletesTheSaveAndTheMove)
{
    // The same probe goes to the writer and the mover below, so a single counter sees the syncs of
    // both.
    MarkdownFileStore::Probe probe;
    int syncs = 0;
    probe.syncFolder = [&](int) {
        ++syncs;
        // The hook returns an errno value; the tests that want the sync to succeed return 0
        // instead.
        return EIO;
    };
    const MarkdownFileStore unsynced(MarkdownFileStore::probedWriteAtomically(probe),
                                     MarkdownFileStore::probedMoveItem(probe));

    const MarkdownFileWriteResult created =
        unsynced.storeWrite("one", url("a.md"), MarkdownFileWriteExpectation::createNew());
    EXPECT_TRUE(created.didWrite);
    // Uses the first result as its baseline. If the failed sync had been treated as a failed save,
    // there would be no such snapshot to go on from.
    const MarkdownFileWriteResult replaced =
        unsynced.storeWrite("two", url("a.md"), MarkdownFileWriteExpectation::replace(created.snapshot));
    EXPECT_TRUE(replaced.didWrite);
    EXPECT_EQ(contents(path("a.md")), "two");

    QDir(directory.path()).mkdir(QStringLiteral("sub"));
    const MarkdownFileMoveReceipt moved = unsynced.storeMove(replaced.snapshot, url("sub/b.md"), std::nullopt, {});
    EXPECT_EQ(moved.resultingSnapshot.data, "two");
    EXPECT_FALSE(exists(path("a.md")));
    EXPECT_EQ(syncs, 4); // the folder of each write, both folders of the move
}

// A process killed while the temporary file is being written must leave nothing in the user's folder.
TEST_F(MarkdownFileStoreTest, ASaveKilledWhileWritingLeavesNoTemporaryFileBehind)
{
    writeFile(path("a.md"), "old");
    // The child works in the same folder on disk but in its own copy of the memory, so the parent
    // can inspect what a sudden end leaves behind.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        MarkdownFileStore::Probe probe;
        // _exit() ends the process on the spot, without destructors or exit handlers. No clean-up
        // code of the writer runs, and the child's copy of the fixture does not delete the shared
        // folder.
        probe.afterWrite = [] { ::_exit(0); };
        MarkdownFileStore::probedWriteAtomically(probe)(
            QByteArray(100'000, 'x'), url("a.md"),
            {.mode = MarkdownFileStore::WriteMode::replaceExisting, .expectedIdentity = std::nullopt});
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Zero comes only from the hook. A child that got past the write would exit with 1, and the
    // folder check would then prove nothing.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("a.md")});
    EXPECT_EQ(contents(path("a.md")), "old");
}

TEST_F(MarkdownFileStoreTest, ADocumentLargerThanTheJournalCanRecordIsNeverSaved)
{
    writeFile(path("a.md"), "old");
    const MarkdownFileSnapshot read = readOrFail("a.md");
    // One byte over the limit, and valid UTF-8, so the size is the only ground for refusing it.
    const QByteArray tooLarge(MarkdownFileStore::maximumDocumentBytes + 1, 'x');
    try {
        store.storeWrite(tooLarge, url("a.md"), MarkdownFileWriteExpectation::replace(read));
        ADD_FAILURE() << "saved a document past the limit";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.reason(), FileSystemError::Reason::fileTooLarge);
        // The figure is spelled out instead of computed, so this line has to follow when the size
        // given in the message changes.
        EXPECT_NE(std::string(error.what()).find("12,575,193 bytes"), std::string::npos) << error.what();
    }
    EXPECT_EQ(contents(path("a.md")), "old");

    // At the limit it is saved, and opens again.
    const QByteArray largest(MarkdownFileStore::maximumDocumentBytes, 'x');
    // The earlier snapshot still serves as the baseline, because the refused save left the file as
    // it was.
    EXPECT_TRUE(store.storeWrite(largest, url("a.md"), MarkdownFileWriteExpectation::replace(read)).didWrite);
    EXPECT_EQ(readOrFail("a.md").data.size(), MarkdownFileStore::maximumDocumentBytes);
}

TEST_F(MarkdownFileStoreTest, AnOversizedFileFoundAfterTheWriteIsAChangedWriteNotAnOpenError)
{
    writeFile(path("a.md"), "old");
    const MarkdownFileSnapshot read = readOrFail("a.md");
    // Writes the bytes correctly and then lets the file grow past the limit, so the read-back
    // cannot load it.
    const MarkdownFileStore growing(
        [](const QByteArray& bytes, const QUrl& url, const MarkdownFileStore::WriteOptions& options) {
            MarkdownFileStore::writeFileAtomically(bytes, url, options);
            QFile file(url.toLocalFile());
            ASSERT_TRUE(file.resize(MarkdownFileStore::maximumDocumentBytes + 1));
        },
        &MarkdownFileStore::moveFileWithoutReplacing);
    try {
        growing.storeWrite("new", url("a.md"), MarkdownFileWriteExpectation::replace(read));
        ADD_FAILURE() << "the oversized file went unnoticed";
    } catch (const MarkdownFileStoreError& error) {
        ASSERT_EQ(error.errorCase(), StoreCase::writtenContentChanged);
        EXPECT_EQ(error.writeRecovery()->attemptedData, "new");
        // An observed file that is too large is reported by its size alone. Empty data in a
        // recovery snapshot therefore does not mean an empty file; fileSize tells the two apart.
        EXPECT_TRUE(error.writeRecovery()->observedSnapshot.data.isEmpty());
        EXPECT_EQ(error.writeRecovery()->observedSnapshot.fileSize, MarkdownFileStore::maximumDocumentBytes + 1);
        EXPECT_EQ(error.writeRecovery()->previousSnapshot, read);
    }
}

TEST_F(MarkdownFileStoreTest, SavingThroughALinkWritesTheFileItLeadsToAndKeepsTheLink)
{
    QDir(directory.path()).mkdir(QStringLiteral("real"));
    writeFile(path("real/a.md"), "text");
    // The relative target is resolved from the link's own folder and so leads to real/a.md.
    ASSERT_EQ(::symlink("real/a.md", native(path("link.md")).constData()), 0);
    const MarkdownFileSnapshot read = readOrFail("link.md");
    // The snapshot keeps the link's URL and not the target's. The save needs this, since a
    // baseline with another URL than the destination is refused.
    EXPECT_EQ(read.url, url("link.md"));
    const MarkdownFileWriteResult result =
        store.storeWrite("new", url("link.md"), MarkdownFileWriteExpectation::replace(read));
    EXPECT_EQ(result.snapshot.url, url("link.md"));
    // statusOf() does not follow links, so this sees the link itself. A rename onto the link's
    // name would have left a regular file here.
    EXPECT_TRUE(S_ISLNK(statusOf(path("link.md")).st_mode));
    EXPECT_EQ(contents(path("real/a.md")), "new");
    // The folder of the link's target is checked too, as a temporary file could have been left
    // there.
    EXPECT_EQ(QDir(path("real")).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.md")});
}

TEST_F(MarkdownFileStoreTest, WritesAreCheckedBeforeAnythingIsTouched)
{
    writeFile(path("a.md"), "text");
    const MarkdownFileSnapshot read = readOrFail("a.md");
    const auto write = [&](const QByteArray& bytes, const QUrl& destination, const MarkdownFileWriteExpectation& e) {
        return thrown([&] { store.storeWrite(bytes, destination, e); });
    };
    EXPECT_EQ(write("x", QUrl(QStringLiteral("https://example.com/a.md")), MarkdownFileWriteExpectation::createNew()),
              storeCase(StoreCase::notAFileURL));
    // C3 announces a two-byte sequence, but "(" is not a continuation byte.
    EXPECT_EQ(write("\xC3(", url("b.md"), MarkdownFileWriteExpectation::createNew()),
              storeCase(StoreCase::invalidUTF8));
    // The snapshot was read from a.md and therefore says nothing about what may be replaced at
    // b.md.
    EXPECT_EQ(write("x", url("b.md"), MarkdownFileWriteExpectation::replace(read)),
              storeCase(StoreCase::baselineBelongsToAnotherFile));
    EXPECT_EQ(contents(path("a.md")), "text");
    EXPECT_FALSE(exists(path("b.md")));
}

TEST_F(MarkdownFileStoreTest, ACopyNeverReplacesItsOwnSourceHoweverItIsNamed)
{
    writeFile(path("a.md"), "text");
    QDir(directory.path()).mkdir(QStringLiteral("sub"));
    // Two other names for the same file: a link that has to be followed, and a second directory
    // entry for the same inode. Comparing paths would recognise neither.
    ASSERT_EQ(::symlink(native(path("a.md")).constData(), native(path("sub/soft.md")).constData()), 0);
    ASSERT_EQ(::link(native(path("a.md")).constData(), native(path("sub/hard.md")).constData()), 0);
    const MarkdownEditingSession opened = MarkdownEditingSession::fromFile(readOrFail("a.md"), QUuid::createUuid());

    for (const char* name : {"sub/soft.md", "sub/hard.md"}) {
        SCOPED_TRACE(name);
        // A new copy for each round, so the appended marks do not add up from one name to the
        // next.
        MarkdownEditingSession session = opened;
        const QString other = QString::fromLatin1(name);
        // The request carries a current snapshot of the destination, so the refusal cannot come
        // from a missing or outdated baseline.
        const MarkdownSaveRequest copy =
            editAndRequest(session, QStringLiteral("!"), url(other), MarkdownSavePurpose::copy, readOrFail(other));
        EXPECT_EQ(thrown([&] { store.storeSave(copy); }),
                  sessionCase(MarkdownEditingSessionError::Case::copyWouldReplaceSource));
    }
    EXPECT_EQ(contents(path("a.md")), "text");

    // A copy to a really different name goes through, which shows that the refusals above concern
    // the destination and not copies as such.
    MarkdownEditingSession session = opened;
    const MarkdownSaveRequest copy =
        editAndRequest(session, QStringLiteral("!"), url("copy.md"), MarkdownSavePurpose::copy);
    EXPECT_TRUE(store.storeSave(copy).result.didWrite);
    EXPECT_EQ(contents(path("copy.md")), "text!");
}

TEST_F(MarkdownFileStoreTest, ASaveToTheOwnFileWaitsForAFreshRead)
{
    writeFile(path("a.md"), "text");
    MarkdownEditingSession session = MarkdownEditingSession::fromFile(readOrFail("a.md"), QUuid::createUuid());
    MarkdownSaveRequest request = editAndRequest(session, QStringLiteral("!"));
    // Set by hand to put the request in the state where the session's baseline has to be checked
    // against the disk first.
    request.sourceNeedsDiskReconciliation = true;
    EXPECT_EQ(thrown([&] { store.storeSave(request); }),
              sessionCase(MarkdownEditingSessionError::Case::needsDiskReconciliation));
    // Asking for a new file instead does not get round the rule: the flag is looked at before the
    // expectation.
    request.expectation = MarkdownFileWriteExpectation::createNew();
    EXPECT_EQ(thrown([&] { store.storeSave(request); }),
              sessionCase(MarkdownEditingSessionError::Case::needsDiskReconciliation));

    // The own file is compared with the session's baseline, whatever snapshot the request carries.
    request.sourceNeedsDiskReconciliation = false;
    // If this snapshot were used for the comparison, the save would end as an external change,
    // because the disk still holds "text".
    MarkdownFileSnapshot stale = *request.sourceBaseline;
    stale.data = "something else";
    request.expectation = MarkdownFileWriteExpectation::replace(stale);
    EXPECT_TRUE(store.storeSave(request).result.didWrite);
    EXPECT_EQ(contents(path("a.md")), "text!");
}

TEST_F(MarkdownFileStoreTest, AMoveRenamesAVerifiedFileAndRunsItsHookFirst)
{
    writeFile(path("a.md"), "text");
    const MarkdownFileSnapshot read = readOrFail("a.md");
    QDir(directory.path()).mkdir(QStringLiteral("sub"));
    std::vector<std::pair<QUrl, QUrl>> hookCalls;
    const QUuid requestID = QUuid::createUuid();
    const MarkdownFileMoveReceipt receipt =
        store.storeMove(read, fileURL(path("sub/../sub/b.md")), requestID, [&](const QUrl& from, const QUrl& to) {
            // The source is still in place, so the hook runs before the rename and can record the
            // move while it has not yet happened.
            EXPECT_TRUE(exists(path("a.md")));
            hookCalls.emplace_back(from, to);
        });
    ASSERT_EQ(hookCalls.size(), 1u);
    // The hook receives standardised URLs: "sub/../sub/b.md" has become "sub/b.md".
    EXPECT_EQ(hookCalls[0], std::make_pair(url("a.md"), url("sub/b.md")));
    EXPECT_EQ(receipt.requestID, requestID);
    EXPECT_EQ(receipt.requestedDestination, url("sub/b.md"));
    EXPECT_EQ(receipt.actualSourceURL, url("a.md"));
    EXPECT_EQ(receipt.resultingSnapshot.data, "text");
    EXPECT_EQ(receipt.resultingSnapshot.url, url("sub/b.md"));
    EXPECT_FALSE(exists(path("a.md")));
    EXPECT_EQ(contents(path("sub/b.md")), "text");
}

TEST_F(MarkdownFileStoreTest, AMoveIsRefusedBeforeItTouchesAnything)
{
    writeFile(path("a.md"), "text");
    const MarkdownFileSnapshot read = readOrFail("a.md");
    writeFile(path("taken.md"), "other");
    QDir(directory.path()).mkdir(QStringLiteral("folder.md"));
    // Nothing can be read through this link, but its name is taken, so it has to block a move as
    // well.
    ASSERT_EQ(::symlink("nowhere", native(path("dangling.md")).constData()), 0);

    int hookCalls = 0;
    // The hook only counts. Checking the counter once after all the refusals shows that none of
    // them got as far as the hook.
    const auto move = [&](const QUrl& destination, const MarkdownFileSnapshot& baseline) {
        return thrown([&] {
            store.storeMove(baseline, destination, std::nullopt, [&](const QUrl&, const QUrl&) { ++hookCalls; });
        });
    };
    EXPECT_EQ(move(url("taken.md"), read), storeCase(StoreCase::destinationAlreadyExists));
    EXPECT_EQ(move(url("folder.md"), read), storeCase(StoreCase::destinationAlreadyExists));
    EXPECT_EQ(move(url("dangling.md"), read), storeCase(StoreCase::destinationAlreadyExists));
    // Once ".." is resolved this is a.md itself, which gets its own error instead of being
    // reported as an existing destination.
    EXPECT_EQ(move(fileURL(path("folder.md/../a.md")), read), storeCase(StoreCase::moveDestinationMatchesSource));
    EXPECT_EQ(move(QUrl(QStringLiteral("https://example.com/b.md")), read), storeCase(StoreCase::notAFileURL));
    MarkdownFileSnapshot changed = read;
    // The same letters in another order, so the length matches and only comparing the bytes
    // reveals the difference.
    changed.data = "txet";
    EXPECT_EQ(move(url("b.md"), changed), storeCase(StoreCase::externalChange));
    EXPECT_EQ(hookCalls, 0);

    // An exception from the hook reaches the caller unchanged and stops the move before the
    // rename, so a move that could not be recorded does not take place.
    EXPECT_EQ(thrown([&] {
                  store.storeMove(read, url("b.md"), std::nullopt,
                                  [](const QUrl&, const QUrl&) { throw std::runtime_error("journal full"); });
              }),
              "other:journal full");
    EXPECT_EQ(contents(path("a.md")), "text");
    EXPECT_EQ(contents(path("taken.md")), "other");
    EXPECT_FALSE(exists(path("b.md")));
}

TEST_F(MarkdownFileStoreTest, AMoveThatCannotBeConfirmedCarriesWhatWasSeenAtBothEnds)
{
    writeFile(path("a.md"), "text");
    const MarkdownFileSnapshot read = readOrFail("a.md");

    // A name taken between the check and the rename: the rename refuses and nothing moves.
    const MarkdownFileStore racing(&MarkdownFileStore::writeFileAtomically, [](const QUrl& from, const QUrl& to) {
        // Takes the destination after the store has checked it, so the refusal comes from the
        // mover and not from the store's own check.
        writeFile(to.toLocalFile(), "intruder");
        MarkdownFileStore::moveFileWithoutReplacing(from, to);
    });
    try {
        racing.storeMove(read, url("b.md"), std::nullopt, {});
        ADD_FAILURE() << "moved onto an existing name";
    } catch (const MarkdownFileStoreError& error) {
        // The mover failed after the checks were done, so the store looks at both ends and reports
        // what it found there instead of claiming that nothing moved.
        ASSERT_EQ(error.errorCase(), StoreCase::moveOutcomeUncertain);
        const MarkdownFileMoveRecovery& recovery = *error.moveRecovery();
        EXPECT_EQ(recovery.sourceBaseline, read);
        EXPECT_EQ(recovery.actualSourceURL, url("a.md"));
        EXPECT_EQ(recovery.actualDestinationURL, url("b.md"));
        EXPECT_EQ(recovery.observedSnapshot->data, "intruder");
        EXPECT_EQ(recovery.sourceObservedSnapshot->data, "text");
    }
    EXPECT_EQ(contents(path("a.md")), "text");
    EXPECT_EQ(contents(path("b.md")), "intruder");

    // A rename that returned but left other bytes behind.
    const MarkdownFileStore altering(&MarkdownFileStore::writeFileAtomically, [](const QUrl& from, const QUrl& to) {
        MarkdownFileStore::moveFileWithoutReplacing(from, to);
        // The rename itself succeeds and the content changes afterwards, so only the read at the
        // new place can notice it.
        writeFile(to.toLocalFile(), "altered");
    });
    try {
        altering.storeMove(read, url("c.md"), std::nullopt, {});
        ADD_FAILURE() << "an altered move was confirmed";
    } catch (const MarkdownFileStoreError& error) {
        ASSERT_EQ(error.errorCase(), StoreCase::moveCompletedButUnverified);
        EXPECT_EQ(error.moveRecovery()->observedSnapshot->data, "altered");
        // Empty because the file has left its old place; in the case above the source was still
        // there to be read.
        EXPECT_FALSE(error.moveRecovery()->sourceObservedSnapshot);
    }
}

TEST_F(MarkdownFileStoreTest, AMoveToAnotherFileSystemCopiesKeepsThePermissionsAndRemovesTheSource)
{
    // A temporary folder on the memory file system, when that is another device than this one.
    const QByteArray previous = qgetenv("TMPDIR");
    // The variable is changed only while the second folder is being created and is then put back,
    // so that other code in this process does not see it.
    qputenv("TMPDIR", "/dev/shm");
    const test::TemporaryDirectory elsewhere;
    // A null result means the variable was not set, which is different from being set to an empty
    // text, so it is removed again instead of being set.
    if (previous.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previous);
    // The device numbers decide whether these really are two file systems. On a single one a plain
    // rename would do and the copying would go untested.
    if (!elsewhere.path().startsWith(QStringLiteral("/dev/shm")) ||
        statusOf(elsewhere.path()).st_dev == statusOf(directory.path()).st_dev)
        GTEST_SKIP() << "no second file system to move to";

    writeFile(path("a.md"), "text");
    // A rename keeps the mode by itself, but a copy creates a new file, so the permissions have to
    // be carried over explicitly.
    ASSERT_EQ(::chmod(native(path("a.md")).constData(), 0604), 0);
    const MarkdownFileSnapshot read = readOrFail("a.md");
    const QString target = elsewhere.filePath(QStringLiteral("b.md"));
    const MarkdownFileMoveReceipt receipt = store.storeMove(read, fileURL(target), std::nullopt, {});
    EXPECT_EQ(receipt.resultingSnapshot.data, "text");
    EXPECT_FALSE(exists(path("a.md")));
    EXPECT_EQ(statusOf(target).st_mode & 07777, 0604u);
    // The copy is made in this folder, so a leftover temporary file would show up here and not in
    // the source's folder.
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("b.md")});

    // Across file systems too, an existing name is never replaced.
    writeFile(path("c.md"), "more");
    writeFile(elsewhere.filePath(QStringLiteral("taken.md")), "other");
    // Calls the mover directly, because storeMove() would already refuse the name in its own
    // check. The expected EEXIST is thus the mover's own answer.
    EXPECT_EQ(thrown([&] {
                  MarkdownFileStore::moveFileWithoutReplacing(url("c.md"),
                                                              fileURL(elsewhere.filePath(QStringLiteral("taken.md"))));
              }),
              "errno:" + std::to_string(EEXIST));
    EXPECT_EQ(contents(elsewhere.filePath(QStringLiteral("taken.md"))), "other");
    // The source is still there: it may be removed only once the copy has its name.
    EXPECT_EQ(contents(path("c.md")), "more");
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral("b.md"), QStringLiteral("taken.md")}));
}

TEST_F(MarkdownFileStoreTest, SameFileAndIdentityFollowLinksAndToleratePathsThatDoNotExist)
{
    QDir(directory.path()).mkdir(QStringLiteral("real"));
    ASSERT_EQ(::symlink("real", native(path("alias")).constData()), 0);
    writeFile(path("real/a.md"), "x");
    // A second name for the same inode, whereas plain.md below has the same content but is a file
    // of its own.
    ASSERT_EQ(::link(native(path("real/a.md")).constData(), native(path("hard.md")).constData()), 0);
    writeFile(path("plain.md"), "x");

    struct Case {
        QString first;
        QString second;
        bool same;
    };
    // Missing files are compared through their folder: "alias" leads to "real", so missing.md is
    // the same file under both. Two different missing names in one folder are not the same.
    for (const Case& c :
         {Case{"real/missing.md", "alias/missing.md", true}, Case{"real/missing.md", "real/../real/missing.md", true},
          Case{"real/a.md", "hard.md", true}, Case{"real/a.md", "plain.md", false},
          Case{"missing.md", "plain.md", false}, Case{"one.md", "two.md", false}}) {
        SCOPED_TRACE((c.first + " " + c.second).toStdString());
        EXPECT_EQ(MarkdownFileStore::urlsReferToSameFile(url(c.first), url(c.second)), c.same);
    }

    // A path that runs through a regular file and one whose folder is missing both give an empty
    // result instead of an exception.
    EXPECT_FALSE(MarkdownFileStore::fileSystemIdentity(url("plain.md/below.md")));
    EXPECT_FALSE(MarkdownFileStore::fileSystemIdentity(url("missing/a.md")));
    EXPECT_EQ(MarkdownFileStore::fileSystemIdentity(url("alias/a.md")),
              MarkdownFileStore::fileSystemIdentity(url("hard.md")));
    // A URL that names no local file is treated as a misuse and throws, unlike a path that merely
    // does not exist.
    EXPECT_EQ(thrown([] { MarkdownFileStore::fileSystemIdentity(QUrl(QStringLiteral("https://example.com/"))); }),
              "file:" + std::to_string(int(FileSystemError::Reason::invalidFileName)));
}

TEST(MarkdownFileStoreAccessDenied, LooksAtTheFirstSixteenErrorsOfTheChain)
{
    const auto chain = [](int depth, int deepestCode) {
        std::exception_ptr underlying = std::make_exception_ptr(FileSystemError(deepestCode, QStringLiteral("/x")));
        // Builds from the inside out: the first error is the deepest, and each further level wraps
        // it in an EIO. A depth of 1 skips the loop and gives the bare error.
        for (int level = 1; level < depth; ++level)
            underlying = std::make_exception_ptr(FileSystemError(EIO, QStringLiteral("/x"), underlying));
        return underlying;
    };
    EXPECT_TRUE(MarkdownFileStore::isAccessDeniedError(chain(1, EACCES)));
    EXPECT_TRUE(MarkdownFileStore::isAccessDeniedError(chain(1, EPERM)));
    // Fifteen EIO wrappers with the refusal as the sixteenth error, just within reach. With a
    // depth of 17 it is the seventeenth and is no longer looked at.
    EXPECT_TRUE(MarkdownFileStore::isAccessDeniedError(chain(16, EACCES)));
    EXPECT_FALSE(MarkdownFileStore::isAccessDeniedError(chain(17, EACCES)));
    EXPECT_FALSE(MarkdownFileStore::isAccessDeniedError(chain(3, ENOENT)));
    EXPECT_TRUE(MarkdownFileStore::isAccessDeniedError(MarkdownFileStoreError(StoreCase::accessDenied)));
    EXPECT_FALSE(MarkdownFileStore::isAccessDeniedError(MarkdownFileStoreError(StoreCase::externalChange)));
    // The text of the message plays no part; only the error's type and code count.
    EXPECT_FALSE(MarkdownFileStore::isAccessDeniedError(std::runtime_error("EACCES")));
}

// Each way a save of "a.md" (holding "mine\n" when read) can fail, and whether the failure provably left the
// file as it was: only then may the save's journal record go.
TEST_F(MarkdownFileStoreTest, OnlyAFailedSaveThatProvablyWroteNothingLeftItsDestinationUntouched)
{
    struct Case {
        const char* name;
        // Arranges the failure; returns the store to save with.
        std::function<MarkdownFileStore(const QString& path)> arrange;
        bool untouched;
    };
    const auto probed = [](MarkdownFileStore::Probe probe) {
        return MarkdownFileStore(MarkdownFileStore::probedWriteAtomically(std::move(probe)),
                                 &MarkdownFileStore::moveFileWithoutReplacing);
    };
    const QList<Case> cases = {
        {"changed on disk before the save read it",
         [](const QString& path) {
             writeFile(path, "theirs\n");
             return MarkdownFileStore();
         },
         true},
        {"replaced at the last look before the rename",
         [probed](const QString& path) {
             MarkdownFileStore::Probe probe;
             // The path is captured by value, since the hook runs during the save, long after this
             // function and its parameter are gone.
             probe.beforeRename = [path] {
                 ASSERT_TRUE(QFile::remove(path));
                 // Puts the very same bytes back, but in a newly created file. The save still
                 // refuses, and since it has not renamed anything the destination counts as
                 // untouched.
                 writeFile(path, "mine\n");
             };
             return probed(probe);
         },
         true},
        {"a folder that refuses writing",
         [](const QString&) {
             return MarkdownFileStore(test::refusingWrite(std::make_shared<std::atomic<bool>>(true)),
                                      &MarkdownFileStore::moveFileWithoutReplacing);
         },
         true},
        {"the file gone before the save read it",
         [](const QString& path) {
             EXPECT_TRUE(QFile::remove(path));
             return MarkdownFileStore();
         },
         true},
        {"another program's write after the rename",
         [probed](const QString& path) {
             MarkdownFileStore::Probe probe;
             // The folder is synced after the rename, which makes this hook the place to act
             // between publishing the bytes and reading them back. Returning 0 lets the sync count
             // as successful.
             probe.syncFolder = [path](int) {
                 writeFile(path, "theirs\n");
                 return 0;
             };
             return probed(probe);
         },
         false},
        {"another program's write of the old bytes after the rename",
         [probed](const QString& path) {
             MarkdownFileStore::Probe probe;
             probe.syncFolder = [path](int) {
                 // The file ends up with its old bytes although the save had already replaced it.
                 // Finding the original content is therefore not enough proof when the error says
                 // that something was written.
                 writeFile(path, "mine\n");
                 return 0;
             };
             return probed(probe);
         },
         false},
        {"written bytes that cannot be read back",
         [probed](const QString& path) {
             MarkdownFileStore::Probe probe;
             probe.syncFolder = [path](int) {
                 EXPECT_TRUE(QFile::remove(path));
                 // A folder now stands where the file was, so the read-back fails and it stays
                 // unknown what became of the saved bytes.
                 EXPECT_TRUE(QDir().mkdir(path));
                 return 0;
             };
             return probed(probe);
         },
         false},
        {"a write that failed after it renamed the bytes into place",
         [](const QString&) {
             return MarkdownFileStore(
                 [](const QByteArray& bytes, const QUrl& url, const MarkdownFileStore::WriteOptions& options) {
                     MarkdownFileStore::writeFileAtomically(bytes, url, options);
                     // An error that by itself looks like an ordinary failed write, raised when
                     // the new bytes are already in place. Only a look at the disk shows that the
                     // file has changed.
                     throw FileSystemError(EIO, url.toLocalFile());
                 },
                 &MarkdownFileStore::moveFileWithoutReplacing);
         },
         false},
        {"an unknown failure before anything was written",
         [](const QString&) {
             return MarkdownFileStore(
                 [](const QByteArray&, const QUrl&, const MarkdownFileStore::WriteOptions&) {
                     // The error says nothing about whether a write happened, so the answer has to
                     // come from the file, which still matches the baseline.
                     throw std::runtime_error("out of something");
                 },
                 &MarkdownFileStore::moveFileWithoutReplacing);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder named after it, so all can use a.md without meeting the remains
        // of an earlier one.
        QDir(directory.path()).mkdir(QString::fromLatin1(c.name));
        const QString path = directory.filePath(QString::fromLatin1(c.name) + QStringLiteral("/a.md"));
        writeFile(path, "mine\n");
        // The session and the request are made before arrange() runs, so the baseline is "mine\n"
        // even where the arrangement changes the file straight away.
        MarkdownEditingSession session = MarkdownEditingSession::fromFile(
            MarkdownFileStore().readFileSnapshot(QUrl::fromLocalFile(path)), QUuid::createUuid());
        const MarkdownSaveRequest request = editAndRequest(session, QStringLiteral("more\n"));
        const MarkdownFileStore failing = c.arrange(path);
        std::exception_ptr error;
        try {
            failing.storeSave(request);
        } catch (...) {
            // Keeps the error whatever its type, because the function under test takes an
            // exception pointer and has to cope with unknown errors.
            error = std::current_exception();
        }
        // A save that succeeds would leave a null pointer and nothing to judge, so the test stops
        // here.
        ASSERT_TRUE(error) << "the save did not fail";
        EXPECT_EQ(failedSaveLeftDestinationUntouched(request, error), c.untouched);
    }
}

TEST_F(MarkdownFileStoreTest, AFailedSaveOfANewFileLeftItUntouchedOnlyWhileNothingIsThere)
{
    const QString path = this->path(QStringLiteral("new.md"));
    // An untitled session has no file of its own, so the destination has to be given, and with no
    // snapshot of it the request expects to create the file.
    MarkdownEditingSession session = MarkdownEditingSession::untitled(QUuid::createUuid(), QStringLiteral("draft\n"));
    const MarkdownSaveRequest request = editAndRequest(session, QStringLiteral("more\n"), QUrl::fromLocalFile(path));
    ASSERT_TRUE(request.expectation.isCreateNew());
    const std::exception_ptr unknown = std::make_exception_ptr(std::runtime_error("unknown"));

    // The error gives no clue, but the name is still free, so nothing can have been published.
    EXPECT_TRUE(failedSaveLeftDestinationUntouched(request, unknown));
    // Exactly the bytes the request would write: "draft\n" followed by the appended "more\n".
    writeFile(path, "draft\nmore\n");
    EXPECT_FALSE(failedSaveLeftDestinationUntouched(request, unknown)) << "the save's own bytes may be there";
    // A name someone else took first is refused before anything is written.
    EXPECT_TRUE(failedSaveLeftDestinationUntouched(
        request,
        std::make_exception_ptr(MarkdownFileStoreError(MarkdownFileStoreError::Case::destinationAlreadyExists))));
    // Without an error there is nothing to show that the write was avoided, so the answer is the
    // cautious one.
    EXPECT_FALSE(failedSaveLeftDestinationUntouched(request, nullptr));
}

} // namespace
