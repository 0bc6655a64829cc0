/*
 * Checks the low-level file operations of the journal against real files, links, pipes and folders
 * in a temporary directory. Most calls take an open folder descriptor plus a raw byte name, while
 * the tests prepare and inspect the same entries by path. Writes are judged by the published
 * content and by the absence of .pending- entries, whether they succeed or fail. Digests depend on
 * an identity taken beforehand: the tests record it, alter the entry and expect the later call to
 * notice. Failures are compared as whole JournalError values, including the errno where the system
 * refused.
 */
#include "persistence/journal/JournalFilePrimitives.h"

#include "persistence/journal/JournalTestSupport.h"
#include "persistence/json/Sha256.h"
#include "persistence/support/QtPrinters.h"
#include "support/TemporaryDirectory.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {
namespace {

using Kind = JournalError::Kind;
using test::journalErrorOf;

class JournalFilePrimitivesTest : public ::testing::Test {
protected:
    // The folder is opened from the directory's path, so directory must stay declared before
    // folder.
    JournalFilePrimitivesTest() : folder(test::openFolder(directory.path())) {}

    QString path(const QString& name) const { return directory.filePath(name); }
    // The path as bytes for direct system calls, which take no QString.
    QByteArray encoded(const QString& name) const { return QFile::encodeName(path(name)); }

    // Lists what an unfinished write would leave under a .pending- name. The Hidden flag is needed
    // for the leading dot, and System lets dangling links and special files show up too.
    QStringList hiddenEntries() const
    {
        return QDir(directory.path())
            .entryList(QStringList{".pending-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    test::TemporaryDirectory directory;
    FileDescriptor folder;
};

TEST(JournalFilePrimitives, SafeRecordNamesStayInsideTheFolder)
{
    struct Case {
        QByteArray name;
        bool safe;
    };
    // A name is judged as bytes: it may be neither empty nor a dot entry, and may hold no slash or
    // NUL. The explicit length 3 keeps the NUL inside the array, since without it the name would
    // end after the a. Three dots are an ordinary name, and bytes that are not UTF-8 are allowed.
    const Case cases[] = {
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/", false},
        {QByteArray("a\0b", 3), false},
        {"...", true},
        {".pending-0F8FAD5B-D9CB-469F-A165-70867728950E", true},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E.json", true},
        {"\xff\xfe not UTF-8", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(journal::isSafeRecordName(c.name), c.safe) << c.name.toStdString();
}

TEST_F(JournalFilePrimitivesTest, WritesARecordOwnerOnlyAndLeavesNoTemporaryFile)
{
    journal::writeRecordFile("{\"a\":1}", "A.json", folder.get());
    journal::writeRecordFile("", "empty.json", folder.get());
    EXPECT_EQ(test::readFile(path("A.json")), "{\"a\":1}");
    EXPECT_EQ(test::readFile(path("empty.json")), "");
    struct stat status {};
    ASSERT_EQ(::stat(encoded("A.json").constData(), &status), 0);
    // The mask drops the file type and keeps the permission, set-ID and sticky bits, so the
    // comparison demands exactly read and write for the owner.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // One link means the record is not also reachable under a second name, such as a temporary
    // one.
    EXPECT_EQ(status.st_nlink, 1u);
    EXPECT_TRUE(hiddenEntries().isEmpty());
}

// The head, known only once the body is written, lands in front of it, for a small record and for a
// large one whose body is synced before its head is asked for; a body or head of the wrong size
// publishes nothing.
TEST_F(JournalFilePrimitivesTest, WritesTheHeadInFrontOfTheBodyLast)
{
    for (const qsizetype bodySize : {qsizetype(10), qsizetype(3) << 20}) {
        SCOPED_TRACE(bodySize);
        const QByteArray body(bodySize, 'b');
        const QByteArray head = "HEAD:";
        // Declared inside the loop so that each size has to show anew that the body was finished
        // before the head was requested.
        bool bodyDone = false;
        // Hands over the body in pieces of at most 65536 bytes and returns the total. The small
        // body is one piece of 10 bytes; the large one, 3145728 bytes, is 48 full pieces.
        const auto produceBody = [&](const journal::ChunkObserver& sink) {
            for (qsizetype at = 0; at < body.size(); at += 65536)
                sink(QByteArrayView(body).sliced(at, std::min<qsizetype>(65536, body.size() - at)));
            bodyDone = true;
            return qint64(body.size());
        };
        const auto takeHead = [&] {
            EXPECT_TRUE(bodyDone);
            return head;
        };
        const QByteArray name = "R" + QByteArray::number(bodySize) + ".json";
        // The head's length and the total are promised in advance, here 5 + 10 = 15 for the small
        // record, although the head's content comes only after the body. That is what lets the
        // body be placed behind a gap of the right size.
        journal::writeRecordFile(head.size(), produceBody, takeHead, head.size() + body.size(), name, folder.get());
        EXPECT_EQ(test::readFile(path(QString::fromLatin1(name))), head + body);

        // Four bytes where five were promised, which would leave a hole between head and body.
        const auto shortHead = [] { return QByteArray("HEAD"); };
        EXPECT_EQ(journalErrorOf([&] {
                      journal::writeRecordFile(head.size(), produceBody, shortHead, head.size() + body.size(),
                                               "short.json", folder.get());
                  }),
                  JournalError(Kind::invalidRecord));
        // Here head and body are right but the promised total is one too many, 16 against 15 for
        // the small record.
        EXPECT_EQ(journalErrorOf([&] {
                      journal::writeRecordFile(head.size(), produceBody, takeHead, head.size() + body.size() + 1,
                                               "long.json", folder.get());
                  }),
                  JournalError(Kind::invalidRecord));
        EXPECT_FALSE(QFile::exists(path("short.json")) || QFile::exists(path("long.json")));
        EXPECT_TRUE(hiddenEntries().isEmpty());
    }
}

TEST_F(JournalFilePrimitivesTest, NeverReplacesAnExistingName)
{
    test::writeFile(path("A.json"), "existing");
    // Comparing the identity as well as the content also catches a file that was replaced by, or
    // rewritten with, the same bytes.
    const FileIdentity before = journal::entryIdentity("A.json", folder.get());
    const auto error = journalErrorOf([&] { journal::writeRecordFile("new", "A.json", folder.get()); });
    EXPECT_EQ(error, JournalError::fileSystem(EEXIST));
    EXPECT_EQ(test::readFile(path("A.json")), "existing");
    EXPECT_EQ(journal::entryIdentity("A.json", folder.get()), before);
    EXPECT_TRUE(hiddenEntries().isEmpty());

    // A dangling link holds its name just as well; its target is not created.
    ASSERT_EQ(::symlink(encoded("target").constData(), encoded("B.json").constData()), 0);
    EXPECT_EQ(journalErrorOf([&] { journal::writeRecordFile("new", "B.json", folder.get()); }),
              JournalError::fileSystem(EEXIST));
    EXPECT_FALSE(QFile::exists(path("target")));
    EXPECT_TRUE(hiddenEntries().isEmpty());

    // An unsafe name is refused as an invalid record, not passed on to the file system to fail
    // with an errno.
    EXPECT_EQ(journalErrorOf([&] { journal::writeRecordFile("x", "../escape.json", folder.get()); }),
              JournalError(Kind::invalidRecord));
    EXPECT_TRUE(hiddenEntries().isEmpty());
}

TEST_F(JournalFilePrimitivesTest, ReportsAFailedCreationWithItsErrno)
{
    test::writeFile(path("plain"), "");
    // A descriptor that is open but not a folder, so creating an entry relative to it fails with
    // ENOTDIR.
    const FileDescriptor notAFolder(::open(encoded("plain").constData(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(journalErrorOf([&] { journal::writeRecordFile("x", "A.json", notAFolder.get()); }),
              JournalError::fileSystem(ENOTDIR));

    // The owner may still list and enter the folder but not create entries. The fixture's
    // descriptor was opened earlier, which does not help: the permission is checked when an entry
    // is created.
    ASSERT_EQ(::chmod(QFile::encodeName(directory.path()).constData(), 0500), 0);
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    EXPECT_EQ(journalErrorOf([&] { journal::writeRecordFile("x", "A.json", folder.get()); }),
              JournalError::fileSystem(EACCES));
}

TEST_F(JournalFilePrimitivesTest, ListsEveryEntryByItsRawName)
{
    test::writeFile(path("A.json"), "a");
    test::writeFile(path(".pending-X"), "");
    QDir().mkdir(path("folder"));
    ASSERT_EQ(::symlink("/nowhere", encoded("link").constData()), 0);
    const QByteArray foreignName("\xff\xfe.json");
    // Created through openat with raw bytes, because a name that is not valid UTF-8 may not
    // survive the trip through a QString path.
    const FileDescriptor foreign(::openat(folder.get(), foreignName.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(foreign.isValid());

    QList<QByteArray> names = journal::listDirectoryNames(folder.get());
    // A directory is read in no particular order, so the names are sorted first. Bytes compare as
    // unsigned values, which puts the name starting with 0xff last.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QList<QByteArray>{".pending-X", "A.json", "folder", "link", foreignName}));
    // The listing rewinds, so a second call sees the same; the name reaches its entry again.
    EXPECT_EQ(journal::listDirectoryNames(folder.get()).size(), 5);
    EXPECT_TRUE(journal::recordFileExists(foreignName, folder.get()));
}

TEST_F(JournalFilePrimitivesTest, ExistenceCountsALinkAsItself)
{
    test::writeFile(path("file"), "x");
    ASSERT_EQ(::symlink("/nowhere", encoded("dangling").constData()), 0);
    EXPECT_TRUE(journal::recordFileExists("file", folder.get()));
    EXPECT_TRUE(journal::recordFileExists("dangling", folder.get()));
    EXPECT_FALSE(journal::recordFileExists("missing", folder.get()));
    // Only a missing entry counts as absent. Here a path component is a plain file, and that
    // lookup failure is thrown instead of being answered with false.
    EXPECT_EQ(journalErrorOf([&] { journal::recordFileExists("file/inside", folder.get()); }),
              JournalError::fileSystem(ENOTDIR));
}

TEST_F(JournalFilePrimitivesTest, IdentitiesTellEveryChangeApart)
{
    test::writeFile(path("file"), "content");
    ASSERT_EQ(::symlink("target-text", encoded("link").constData()), 0);
    const FileIdentity file = journal::entryIdentity("file", folder.get());
    struct stat status {};
    // The expected values come from lstat, which like entryIdentity describes the entry itself and
    // not what a link points to.
    ASSERT_EQ(::lstat(encoded("file").constData(), &status), 0);
    EXPECT_EQ(file.inode, status.st_ino);
    EXPECT_EQ(file.device, status.st_dev);
    EXPECT_EQ(file.owner, ::getuid());
    EXPECT_EQ(file.size, 7);
    EXPECT_EQ(file.links, 1u);
    EXPECT_TRUE(file.isRegularFile());

    const FileIdentity link = journal::entryIdentity("link", folder.get());
    EXPECT_TRUE(link.isSymbolicLink());
    // A link's size is the length of its target text: target-text has 11 characters, and no such
    // file needs to exist.
    EXPECT_EQ(link.size, 11);

    // The same file reached by descriptor and by name must give equal identities, which is what
    // allows an opened file to be checked against an entry seen earlier.
    const FileDescriptor open(::openat(folder.get(), "file", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(journal::descriptorIdentity(open.get()), file);
    EXPECT_TRUE(journal::descriptorIdentity(folder.get()).isDirectory());

    // A second hard link changes the link count; a changed mode or time changes the identity.
    ASSERT_EQ(::link(encoded("file").constData(), encoded("second").constData()), 0);
    EXPECT_EQ(journal::entryIdentity("file", folder.get()).links, 2u);
    EXPECT_NE(journal::entryIdentity("file", folder.get()), file);
    // A new baseline is taken after the link was added, so that the next difference can come only
    // from the changed mode.
    const FileIdentity linked = journal::entryIdentity("file", folder.get());
    ASSERT_EQ(::chmod(encoded("file").constData(), 0644), 0);
    EXPECT_NE(journal::entryIdentity("file", folder.get()), linked);

    EXPECT_EQ(journalErrorOf([&] { journal::entryIdentity("missing", folder.get()); }),
              JournalError::fileSystem(ENOENT));
    EXPECT_EQ(journalErrorOf([&] { journal::descriptorIdentity(-1); }), JournalError::fileSystem(EBADF));
}

TEST_F(JournalFilePrimitivesTest, DigestsAFileInPiecesThatTheObserverReceives)
{
    // The size is deliberately no multiple of the piece size: 200000 bytes are three pieces of
    // 65536 and a last one of 3392, so the short tail is covered too.
    QByteArray content(200'000, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    test::writeFile(path("record.json"), content);
    const FileIdentity identity = journal::entryIdentity("record.json", folder.get());

    QByteArray observed;
    qsizetype largestPiece = 0;
    const QString digest = journal::contentDigest("record.json", folder.get(), identity, [&](QByteArrayView piece) {
        observed.append(piece);
        largestPiece = std::max(largestPiece, piece.size());
    });
    EXPECT_EQ(digest, sha256HexDigest(content));
    EXPECT_EQ(observed, content);
    EXPECT_EQ(largestPiece, 65536);

    // A type unrelated to JournalError shows that an exception from the observer reaches the
    // caller unchanged, neither swallowed nor translated.
    struct ObserverFailure {};
    EXPECT_THROW(
        journal::contentDigest("record.json", folder.get(), identity, [](QByteArrayView) { throw ObserverFailure(); }),
        ObserverFailure);
}

TEST_F(JournalFilePrimitivesTest, DigestOfAChangedEntryIsStale)
{
    test::writeFile(path("grown"), "1234");
    test::writeFile(path("touched"), "1234");
    test::writeFile(path("replaced"), "1234");
    const FileIdentity grown = journal::entryIdentity("grown", folder.get());
    const FileIdentity touched = journal::entryIdentity("touched", folder.get());
    const FileIdentity replaced = journal::entryIdentity("replaced", folder.get());

    // The three entries change in different ways: this one grows from 4 to 5 bytes, the next keeps
    // its bytes but gets another modification time, and the last becomes a different file with
    // equal content.
    test::writeFile(path("grown"), "12345");
    // The first slot leaves the access time alone; only the modification time is set.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
    ASSERT_EQ(::utimensat(folder.get(), "touched", times, 0), 0);
    test::writeFile(path("replacement"), "1234");
    ASSERT_EQ(::rename(encoded("replacement").constData(), encoded("replaced").constData()), 0);

    const JournalError stale(Kind::staleRecord);
    EXPECT_EQ(journalErrorOf([&] { journal::contentDigest("grown", folder.get(), grown); }), stale);
    EXPECT_EQ(journalErrorOf([&] { journal::contentDigest("touched", folder.get(), touched); }), stale);
    EXPECT_EQ(journalErrorOf([&] { journal::contentDigest("replaced", folder.get(), replaced); }), stale);
    // A missing entry has no identity of its own, so another file's is passed. The lookup fails
    // first and its ENOENT is reported, not a stale record.
    EXPECT_EQ(journalErrorOf([&] { journal::contentDigest("missing", folder.get(), grown); }),
              JournalError::fileSystem(ENOENT));
}

TEST_F(JournalFilePrimitivesTest, DigestsALinkByItsTargetTextWithoutFollowingIt)
{
    test::writeFile(path("target"), "the target's own content");
    ASSERT_EQ(::symlink(encoded("target").constData(), encoded("link.json").constData()), 0);
    const FileIdentity identity = journal::entryIdentity("link.json", folder.get());
    QByteArray observed;
    const QString digest = journal::contentDigest("link.json", folder.get(), identity,
                                                  [&](QByteArrayView piece) { observed.append(piece); });
    // The link holds an absolute path, so the digest covers the bytes of that path. Had the link
    // been followed, the digest would be that of the target's content.
    EXPECT_EQ(digest, sha256HexDigest(encoded("target")));
    EXPECT_EQ(observed, encoded("target"));
}

TEST_F(JournalFilePrimitivesTest, DigestRefusesFoldersAndOtherEntries)
{
    QDir().mkdir(path("folder"));
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so the entry
    // must be refused without such an open or the test would hang.
    ASSERT_EQ(::mkfifo(encoded("fifo").constData(), 0600), 0);
    const JournalError unsupported(Kind::unsupportedRecordOperation);
    for (const QByteArray name : {"folder", "fifo"}) {
        // The identity is current and correct, so the refusal comes from the type of entry and not
        // from a mismatch.
        const FileIdentity identity = journal::entryIdentity(name, folder.get());
        EXPECT_EQ(journalErrorOf([&] { journal::contentDigest(name, folder.get(), identity); }), unsupported);
    }
}

TEST_F(JournalFilePrimitivesTest, FindsWhetherAFolderLiesInsideAnother)
{
    QDir().mkpath(path("journal/sub/deeper"));
    QDir().mkpath(path("unrelated"));
    const FileDescriptor journalFolder = test::openFolder(path("journal"));
    const FileIdentity journalIdentity = journal::descriptorIdentity(journalFolder.get());

    // A folder counts as inside itself, while its parent, checked below, does not count as inside
    // it.
    EXPECT_TRUE(journal::isInsideDirectory(journalFolder.get(), journalIdentity));
    EXPECT_TRUE(journal::isInsideDirectory(test::openFolder(path("journal/sub/deeper")).get(), journalIdentity));
    EXPECT_FALSE(journal::isInsideDirectory(folder.get(), journalIdentity));
    EXPECT_FALSE(journal::isInsideDirectory(test::openFolder(path("unrelated")).get(), journalIdentity));
    // The root is its own parent, so a climb through parent folders has to stop there with a plain
    // no.
    EXPECT_FALSE(journal::isInsideDirectory(test::openFolder("/").get(), journalIdentity));
    // The caller's descriptor stays open.
    EXPECT_NE(::fcntl(journalFolder.get(), F_GETFD), -1);
}

TEST_F(JournalFilePrimitivesTest, RefusesToExportOverAProtectedFile)
{
    QDir().mkpath(path("documents"));
    QDir().mkpath(path("elsewhere"));
    // The link gives the documents folder a second path, so comparing path strings would miss that
    // both names lead to the same folder.
    ASSERT_EQ(::symlink(encoded("documents").constData(), encoded("alias").constData()), 0);
    test::writeFile(path("plain"), "x");
    const FileDescriptor documents = test::openFolder(path("documents"));
    const FileDescriptor elsewhere = test::openFolder(path("elsewhere"));
    // Only the first URL lies in a real folder. The second has a missing parent and the third a
    // plain file as its parent; neither may cause an error or block an export.
    const QList<QUrl> protectedURLs = {QUrl::fromLocalFile(path("documents/Draft.md")),
                                       QUrl::fromLocalFile(path("missing/Note.md")),
                                       QUrl::fromLocalFile(path("plain/Note.md"))};
    const JournalError unsafe(Kind::unsafeExportDestination);

    EXPECT_EQ(journalErrorOf([&] { journal::checkProtectedDestination(documents.get(), "Draft.md", protectedURLs); }),
              unsafe);
    // Names are compared without regard to case, so an export cannot land on the protected file on
    // a file system that ignores case.
    EXPECT_EQ(journalErrorOf([&] { journal::checkProtectedDestination(documents.get(), "dRAFT.MD", protectedURLs); }),
              unsafe);
    // A protected file named through a link to the folder is the same folder.
    EXPECT_EQ(journalErrorOf([&] {
                  journal::checkProtectedDestination(documents.get(), "draft.md",
                                                     {QUrl::fromLocalFile(path("alias/./Draft.md"))});
              }),
              unsafe);
    // Both parts have to match: the same name in another folder is allowed, and so is another name
    // in the protected folder.
    EXPECT_NO_THROW(journal::checkProtectedDestination(elsewhere.get(), "Draft.md", protectedURLs));
    EXPECT_NO_THROW(journal::checkProtectedDestination(documents.get(), "Draft copy.md", protectedURLs));
    // Folders that are missing or are no folders protect nothing.
    EXPECT_NO_THROW(journal::checkProtectedDestination(documents.get(), "Note.md", protectedURLs));
}

TEST_F(JournalFilePrimitivesTest, WriteAllReportsTheErrno)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const FileDescriptor readEnd(pipeEnds[0]);
    const FileDescriptor writeEnd(pipeEnds[1]);
    // The text is far smaller than a pipe's buffer, so the write finishes although nobody is
    // reading yet.
    journal::writeAll("through a pipe", writeEnd.get());
    char buffer[32] = {};
    EXPECT_EQ(::read(readEnd.get(), buffer, sizeof buffer), 14);
    // The read end is a valid descriptor but not open for writing, which the system reports as
    // EBADF.
    EXPECT_EQ(journalErrorOf([&] { journal::writeAll("x", readEnd.get()); }), JournalError::fileSystem(EBADF));
    // Empty input succeeds even with an invalid descriptor, so having nothing to write is not
    // treated as a failure.
    EXPECT_NO_THROW(journal::writeAll("", -1));
}

} // namespace
} // namespace lumaroo
