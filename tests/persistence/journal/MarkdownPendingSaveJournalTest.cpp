/*
 * Exercises the journal's folder handling and low-level writes against a real file system in a
 * temporary directory. The constructor creates or vets the folder, withLockedDirectory then opens
 * and locks it and hands its descriptor to a body, and inside that body checkCapacity and
 * writeRecord work on the descriptor. The capacity check is a separate call that has to come
 * before the write, under the same lock. Expected failures are caught by journalErrorOf and
 * compared as whole JournalError values, so both the kind and the errno or limit must match.
 */
#include "persistence/journal/MarkdownPendingSaveJournal.h"

#include "persistence/journal/JournalTestSupport.h"
#include "persistence/support/QtPrinters.h"
#include "support/TemporaryDirectory.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {
namespace {

using Kind = JournalError::Kind;
using Limit = JournalError::Limit;
using test::journalErrorOf;

class MarkdownPendingSaveJournalTest : public ::testing::Test {
protected:
    // Two levels deep, and neither level exists when a test starts, so a test can tell whether the
    // constructor created the parent as well.
    QString journalPath() const { return directory.filePath("LumarooMarkdown/PendingFileSaves"); }
    QByteArray encoded(const QString& path) const { return QFile::encodeName(path); }

    // The small default limits suit tests that write next to nothing; tests about capacity pass
    // their own numbers.
    MarkdownPendingSaveJournal makeJournal(qint64 recordBytes = 1000, qint64 storageBytes = 4000, int entries = 8)
    {
        return MarkdownPendingSaveJournal(QUrl::fromLocalFile(journalPath()), recordBytes, storageBytes, entries);
    }

    static unsigned modeOf(const QByteArray& path)
    {
        // lstat reports on a link itself instead of its target. A failed call gives 0, which
        // matches none of the modes expected here, so a missing path fails the comparison.
        struct stat status {};
        return ::lstat(path.constData(), &status) == 0 ? status.st_mode & 07777 : 0;
    }

    test::TemporaryDirectory directory;
};

TEST_F(MarkdownPendingSaveJournalTest, CreatesItsFolderOwnerOnly)
{
    const MarkdownPendingSaveJournal journal = makeJournal();
    EXPECT_EQ(modeOf(encoded(journalPath())), 0700u);
    EXPECT_EQ(modeOf(encoded(directory.filePath("LumarooMarkdown"))), 0700u);
    EXPECT_EQ(journal.directory(), QUrl::fromLocalFile(journalPath()));
    // A second journal on the same folder takes it as it is.
    EXPECT_NO_THROW(makeJournal());
}

TEST_F(MarkdownPendingSaveJournalTest, RefusesUnusableArgumentsBeforeCreatingAnything)
{
    const QUrl url = QUrl::fromLocalFile(journalPath());
    const JournalError invalid(Kind::invalidDirectory);
    // Each call spoils one argument and keeps the others valid, so no refusal can be owed to a
    // neighbouring argument. Zero is refused as well as a negative value.
    EXPECT_EQ(journalErrorOf([&] { MarkdownPendingSaveJournal(url, 0, 1, 1); }), invalid);
    EXPECT_EQ(journalErrorOf([&] { MarkdownPendingSaveJournal(url, 1, 0, 1); }), invalid);
    EXPECT_EQ(journalErrorOf([&] { MarkdownPendingSaveJournal(url, 1, 1, 0); }), invalid);
    EXPECT_EQ(journalErrorOf([&] { MarkdownPendingSaveJournal(url, -1, 1, 1); }), invalid);
    EXPECT_EQ(journalErrorOf([&] { MarkdownPendingSaveJournal(QUrl("https://example.com/x"), 1, 1, 1); }), invalid);
    // Checking the parent is enough: the journal folder cannot exist without it, so the arguments
    // were judged before the first directory was made.
    EXPECT_FALSE(QFile::exists(directory.filePath("LumarooMarkdown")));
}

TEST_F(MarkdownPendingSaveJournalTest, RefusesAFolderThatIsNotPrivate)
{
    QDir().mkpath(journalPath());
    // The mode is set explicitly because mkpath alone would leave it to the umask of the test run.
    ASSERT_EQ(::chmod(encoded(journalPath()).constData(), 0755), 0);
    EXPECT_EQ(journalErrorOf([&] { makeJournal(); }), JournalError(Kind::unsafePermissions));
    // The constructor refuses the folder but does not repair it: the mode is still the one found.
    EXPECT_EQ(modeOf(encoded(journalPath())), 0755u);

    // A single execute bit for the group (0710) or for others (0701) is already too much, even
    // though neither lets anyone list the folder.
    ASSERT_EQ(::chmod(encoded(journalPath()).constData(), 0710), 0);
    EXPECT_EQ(journalErrorOf([&] { makeJournal(); }), JournalError(Kind::unsafePermissions));
    ASSERT_EQ(::chmod(encoded(journalPath()).constData(), 0701), 0);
    EXPECT_EQ(journalErrorOf([&] { makeJournal(); }), JournalError(Kind::unsafePermissions));
    ASSERT_EQ(::chmod(encoded(journalPath()).constData(), 0700), 0);
    EXPECT_NO_THROW(makeJournal());
}

TEST_F(MarkdownPendingSaveJournalTest, RefusesALinkOrAFileInPlaceOfTheFolder)
{
    QDir().mkpath(directory.filePath("real"));
    // The link's target is itself an acceptable 0700 folder, so the refusal can only come from the
    // link.
    ASSERT_EQ(::chmod(encoded(directory.filePath("real")).constData(), 0700), 0);
    QDir().mkpath(directory.filePath("LumarooMarkdown"));
    ASSERT_EQ(::symlink(encoded(directory.filePath("real")).constData(), encoded(journalPath()).constData()), 0);
    // Linux answers a link opened as a folder without following it with ENOTDIR, not ELOOP.
    EXPECT_EQ(journalErrorOf([&] { makeJournal(); }), JournalError::fileSystem(ENOTDIR));

    ASSERT_EQ(::unlink(encoded(journalPath()).constData()), 0);
    test::writeFile(journalPath(), "");
    EXPECT_EQ(journalErrorOf([&] { makeJournal(); }), JournalError::fileSystem(ENOTDIR));
}

TEST_F(MarkdownPendingSaveJournalTest, FolderSwappedForALinkAfterCreationIsRefused)
{
    const MarkdownPendingSaveJournal journal = makeJournal();
    // The link leads back to the very folder the journal created, with its mode intact. Refusal
    // therefore shows that the path is opened anew, without following links, for each locked body
    // and not just in the constructor.
    ASSERT_EQ(::rename(encoded(journalPath()).constData(), encoded(directory.filePath("moved")).constData()), 0);
    ASSERT_EQ(::symlink(encoded(directory.filePath("moved")).constData(), encoded(journalPath()).constData()), 0);
    EXPECT_EQ(journalErrorOf([&] { journal.withLockedDirectory([](int) {}); }), JournalError::fileSystem(ENOTDIR));
}

TEST_F(MarkdownPendingSaveJournalTest, HoldsAnExclusiveLockForTheWholeBody)
{
    const MarkdownPendingSaveJournal journal = makeJournal();
    // flock locks belong to the open file description, so this separately opened descriptor
    // competes with the journal's lock even within one process.
    const FileDescriptor other = test::openFolder(journalPath());
    const int answer = journal.withLockedDirectory([&](int) {
        EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EWOULDBLOCK);
        return 42;
    });
    EXPECT_EQ(answer, 42);
    // Succeeds only if the journal let go of its lock on return. It must be unlocked again at
    // once, or the next withLockedDirectory would meet a lock held by this test.
    ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(::flock(other.get(), LOCK_UN), 0);

    // A failing body passes its error on and still releases the lock.
    struct BodyFailure {};
    EXPECT_THROW(journal.withLockedDirectory([](int) -> int { throw BodyFailure(); }), BodyFailure);
    EXPECT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
}

TEST_F(MarkdownPendingSaveJournalTest, WritesRecordsWithoutReplacingAny)
{
    const MarkdownPendingSaveJournal journal = makeJournal();
    journal.withLockedDirectory([&](int folder) {
        // The first argument is the size of the record about to be written: 6 bytes for "record".
        journal.checkCapacity(6, folder);
        journal.writeRecord("record", "A.json", folder);
    });
    const auto error = journalErrorOf(
        [&] { journal.withLockedDirectory([&](int folder) { journal.writeRecord("other", "A.json", folder); }); });
    EXPECT_EQ(error, JournalError::fileSystem(EEXIST));
    EXPECT_EQ(test::readFile(journalPath() + "/A.json"), "record");
    // Hidden entries are listed too, so a dot-named temporary file left behind by either the
    // successful or the refused write would show up here.
    EXPECT_EQ(QDir(journalPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"A.json"});
}

TEST_F(MarkdownPendingSaveJournalTest, RefusesTheRecordThatWouldReachTheEntryLimit)
{
    // The byte limit is set far beyond what this test stores, so only the limit of 128 entries can
    // be hit.
    const MarkdownPendingSaveJournal journal = makeJournal(1000, 1'000'000, 128);
    // Every kind of entry counts: records, leftovers, foreign files, folders and links.
    test::writeFile(journalPath() + "/.pending-LEFTOVER", "");
    QDir().mkdir(journalPath() + "/folder");
    ASSERT_EQ(::symlink("/nowhere", encoded(journalPath() + "/link").constData()), 0);
    // 124 records plus the leftover, the folder and the link make 127 entries.
    for (int i = 0; i < 124; ++i)
        test::writeFile(journalPath() + QStringLiteral("/%1.json").arg(i), "{}");

    // 127 entries: one more record fits.
    journal.withLockedDirectory([&](int folder) {
        journal.checkCapacity(10, folder);
        journal.writeRecord("{}", "last.json", folder);
    });
    // 128 entries: full.
    const auto error =
        journalErrorOf([&] { journal.withLockedDirectory([&](int folder) { journal.checkCapacity(10, folder); }); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, JournalError::storageLimit(Limit::tooManyEntries));
    EXPECT_TRUE(error->isJournalFull());
    EXPECT_NE(std::string(error->what()).find("recovery manager"), std::string::npos);
}

TEST_F(MarkdownPendingSaveJournalTest, RefusesARecordBeyondTheStorageOrRecordLimit)
{
    // The storage in use is 600 bytes for the file plus 100 for the link's target, 700 of 1000,
    // which leaves exactly 300.
    const MarkdownPendingSaveJournal journal = makeJournal(500, 1000, 100);
    test::writeFile(journalPath() + "/A.json", QByteArray(600, 'a'));
    // A link counts with the length of its target.
    ASSERT_EQ(::symlink(QByteArray(100, 'x').constData(), encoded(journalPath() + "/link").constData()), 0);

    journal.withLockedDirectory([&](int folder) {
        EXPECT_NO_THROW(journal.checkCapacity(300, folder));
        // 700 + 301 = 1001 is one byte over the storage limit, while 301 is still well within the
        // record limit of 500.
        EXPECT_EQ(journalErrorOf([&] { journal.checkCapacity(301, folder); }),
                  JournalError::storageLimit(Limit::tooManyBytes));
        // 501 bytes break both limits, since 700 + 501 = 1201. The record limit is the one
        // reported, because no amount of clearing would make such a record fit.
        EXPECT_EQ(journalErrorOf([&] { journal.checkCapacity(501, folder); }),
                  JournalError::storageLimit(Limit::recordTooLarge));
    });
    const JournalError tooLarge = JournalError::storageLimit(Limit::recordTooLarge);
    // Only a shortage that removing records can cure counts as a full journal.
    EXPECT_FALSE(tooLarge.isJournalFull());
}

} // namespace
} // namespace lumaroo
