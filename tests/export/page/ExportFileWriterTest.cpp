/*
 * Checks that an export either replaces its destination completely or leaves it as it was. Both
 * forms of the writer are used, the one that takes finished bytes and the one that hands a
 * callback an output to call piece by piece. The tests work on real files in temporary folders and
 * look at contents, mode bits and folder listings, where a forgotten temporary file would show.
 * Failures are provoked through real system limits, which apply to the whole process and are
 * therefore confined to small scopes.
 */
#include "export/page/ExportFileWriter.h"

#include "platform/files/FileSystemError.h"
#include "support/TemporaryDirectory.h"
#include "support/UmaskScope.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumaroo;
using lumaroo::test::UmaskScope;

namespace {

// A file that cannot be opened reads as empty, so a missing file is noticed only because the tests
// compare with texts that are not empty.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writePlainFile(const QString& path, const QByteArray& bytes, mode_t mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // The mode is set afterwards because the umask would cut bits from a mode given at creation;
    // chmod ignores the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// lstat() looks at the path itself, so a link would report its own mode and not that of its
// target. The result is 0 when there is nothing at the path.
mode_t permissions(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

bool isLink(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Hidden brings up temporary files whose names begin with a dot, and System brings up links whose
// target does not exist.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Reading the folder may itself hold a descriptor open, so only the comparison of two such counts
// means anything.
int openDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// A file-size limit that makes every write past it fail with EFBIG (instead of the signal that would
// end the process), as a full disk fails a write midway.
class FileSizeLimitScope final {
public:
    explicit FileSizeLimitScope(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        // The signal is ignored before the limit is lowered. The other way round, a write in
        // between could end the process.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &m_previousAction);
        // Starting from the old limits keeps the hard limit. Only the soft one is lowered, and an
        // ordinary process may raise that again up to the hard limit.
        struct rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse: the limit goes up first, so that the signal's old action is not back
    // while the low limit still holds.
    ~FileSizeLimitScope()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        ::sigaction(SIGXFSZ, &m_previousAction, nullptr);
    }
    // A copy would restore the old limit when it is destroyed, while the first object is still
    // meant to enforce its own.
    FileSizeLimitScope(const FileSizeLimitScope&) = delete;
    FileSizeLimitScope& operator=(const FileSizeLimitScope&) = delete;

private:
    struct rlimit m_previous {};
    struct sigaction m_previousAction {};
};

} // namespace

TEST(ExportFileWriter, ReplacesAFileOnlyOnceTheNewOneIsComplete)
{
    test::TemporaryDirectory folder;
    const QString path = folder.filePath(QStringLiteral("export.pdf"));
    writeFileAtomically(path, "first");
    writeFileAtomically(path, "second");
    EXPECT_EQ(contents(path), QByteArray("second"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("export.pdf")});
}

// A new file gets 0666 without the bits of the umask: 022 gives 0644, 077 gives 0600 and 002 gives
// 0664. An existing file keeps its mode whether the umask would allow more, as for 0600 under 022,
// or less, as for 0644 under 077.
TEST(ExportFileWriter, ANewFileFollowsTheUmaskAndAReplacedFileKeepsItsMode)
{
    struct Case {
        mode_t umask;
        std::optional<mode_t> existing;
        mode_t expected;
    };
    const Case cases[] = {
        {022, std::nullopt, 0644}, {077, std::nullopt, 0600}, {002, std::nullopt, 0664},
        {022, 0600, 0600},         {077, 0644, 0644},         {022, 0640, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << " existing "
                                        << (c.existing ? *c.existing : 0));
        test::TemporaryDirectory folder;
        const QString path = folder.filePath(QStringLiteral("page.html"));
        if (c.existing)
            writePlainFile(path, "old", *c.existing);
        {
            const UmaskScope mask(c.umask);
            writeFileAtomically(path, "<!doctype html>");
            // This path does not exist before the write in any of the cases, so the callback form
            // is expected to follow the umask even where page.html was there already.
            writeFileAtomically(path + QStringLiteral(".docx"), [](const ExportFileOutput& output) { output("PK"); });
        }
        EXPECT_EQ(permissions(path), c.expected);
        EXPECT_EQ(permissions(path + QStringLiteral(".docx")), 0666 & ~c.umask);
        EXPECT_EQ(contents(path), QByteArray("<!doctype html>"));
    }
}

TEST(ExportFileWriter, ALinkAtTheDestinationStaysAndItsTargetIsReplacedInItsOwnFolder)
{
    test::TemporaryDirectory folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("shared")));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("out")));
    const QString target = folder.filePath(QStringLiteral("shared/report.html"));
    writePlainFile(target, "old report", 0600);
    const QString absoluteLink = folder.filePath(QStringLiteral("out/report.html"));
    const QString relativeLink = folder.filePath(QStringLiteral("out/again.html"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(absoluteLink).constData()), 0);
    // A relative link is resolved from the folder that holds it, here out, and not from the
    // working directory.
    ASSERT_EQ(::symlink("../shared/report.html", QFile::encodeName(relativeLink).constData()), 0);

    writeFileAtomically(absoluteLink, "new report");
    // Renaming a finished file onto the link's own path would replace the link and leave the old
    // report untouched in shared.
    EXPECT_TRUE(isLink(absoluteLink));
    EXPECT_EQ(contents(target), QByteArray("new report"));
    EXPECT_EQ(permissions(target), 0600u);

    writeFileAtomically(relativeLink, [](const ExportFileOutput& output) {
        output("newer ");
        output("report");
    });
    EXPECT_TRUE(isLink(relativeLink));
    EXPECT_EQ(contents(target), QByteArray("newer report"));
    EXPECT_EQ(permissions(target), 0600u);
    // Both folders are listed, since a temporary file could have been left beside the target or
    // beside the link.
    EXPECT_EQ(entries(folder.filePath(QStringLiteral("shared"))), QStringList{QStringLiteral("report.html")});
    EXPECT_EQ(entries(folder.filePath(QStringLiteral("out"))),
              (QStringList{QStringLiteral("again.html"), QStringLiteral("report.html")}));

    const QString dangling = folder.filePath(QStringLiteral("out/dangling.html"));
    ASSERT_EQ(::symlink("../nowhere/x.html", QFile::encodeName(dangling).constData()), 0);
    // The link's target lies in a folder that does not exist. The write must fail and not put a
    // regular file in place of the link.
    EXPECT_THROW(writeFileAtomically(dangling, "x"), FileSystemError);
    EXPECT_TRUE(isLink(dangling));
}

TEST(ExportFileWriter, NamesUpToTheFileSystemsLimitAreWrittenAndLongerOnesRefused)
{
    test::TemporaryDirectory folder;
    // 83 three-byte characters, a letter and ".docx": 255 bytes, the longest name there is.
    const QString longest = QString(83, QChar(0x6587)) + QStringLiteral("a.docx");
    ASSERT_EQ(QFile::encodeName(longest).size(), 255);
    const QString path = folder.filePath(longest);
    // At 255 bytes there is no room to add anything to the name, so a temporary name made by
    // extending the destination's would fail here.
    writeFileAtomically(path, "first");
    writeFileAtomically(path, [](const ExportFileOutput& output) { output("second"); });
    EXPECT_EQ(contents(path), QByteArray("second"));
    EXPECT_EQ(entries(folder.path()), QStringList{longest});

    // 84 * 3 + 5 = 257 bytes, two over the limit.
    const QString tooLong = folder.filePath(QString(84, QChar(0x6587)) + QStringLiteral(".docx"));
    try {
        writeFileAtomically(tooLong, "lost");
        FAIL() << "the write succeeded";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.code(), ENAMETOOLONG);
        // The error names the path the caller asked for, not that of a temporary file.
        EXPECT_EQ(error.path(), tooLong);
    }
    EXPECT_EQ(entries(folder.path()), QStringList{longest});
}

TEST(ExportFileWriter, AFailedWriteLeavesTheOldFileNoLeftoversAndNoDescriptor)
{
    test::TemporaryDirectory folder;
    const QString path = folder.filePath(QStringLiteral("kept.docx"));
    writePlainFile(path, "kept", 0640);
    // A descriptor of the test's own, opened before: a write that closed a number twice could close it.
    const int sentinel = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(sentinel, 0);
    const int descriptorsBefore = openDescriptorCount();

    {
        // The data is 65536 bytes and the limit 4096, so the write fails after part of it has been
        // stored.
        const FileSizeLimitScope limit(4096);
        try {
            writeFileAtomically(path, QByteArray(64 * 1024, 'x'));
            FAIL() << "the write succeeded past the file-size limit";
        } catch (const FileSystemError& error) {
            EXPECT_EQ(error.code(), EFBIG);
            EXPECT_EQ(error.path(), path);
        }
    }
    EXPECT_THROW(writeFileAtomically(path,
                                     [](const ExportFileOutput& output) {
                                         // One piece has already been output when the callback
                                         // throws. The exception must reach the caller with its
                                         // own type, and the half-written file must be gone.
                                         output("half a package");
                                         throw std::runtime_error("the package could not be made");
                                     }),
                 std::runtime_error);
    // Here the failure comes earlier, as there is no folder in which to create a file.
    EXPECT_THROW(writeFileAtomically(folder.filePath(QStringLiteral("missing/export.png")), "x"), FileSystemError);

    EXPECT_EQ(contents(path), QByteArray("kept"));
    EXPECT_EQ(permissions(path), 0640u);
    EXPECT_EQ(entries(folder.path()), QStringList{QStringLiteral("kept.docx")});
    // The sentinel was open at the first count as well, so equal numbers mean that none of the
    // three failures left a file open.
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
    // For a closed descriptor fcntl() would return -1; the flag is the one set by O_CLOEXEC when
    // it was opened.
    EXPECT_EQ(::fcntl(sentinel, F_GETFD), FD_CLOEXEC) << "the test's own descriptor is still open";
    ::close(sentinel);
}
