/*
 * Checks ExclusiveCopy on real files, links and FIFOs laid out under a temporary directory. Each
 * test builds its tree with write(), symlink and, where needed, mkfifo, runs copyFolder or
 * copyFile, and then looks at the result and at what must have stayed untouched. Refusals go
 * through errorOf, which turns a thrown FileSystemError into a number to compare. Without an
 * option, a source link is refused or copied as a link; with SourceLinks::follow its file is
 * copied, while an occupied target is still refused.
 */
#include "platform/files/ExclusiveCopy.h"

#include "platform/files/FileSystemError.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {
namespace {

using test::TemporaryDirectory;

// Creates missing parent folders first, so "a/deep/y.png" works in an empty root. A failed open
// ends only this helper, since ASSERT_TRUE returns from the function it stands in. The bytes are
// flushed when the QFile goes out of scope.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Folds the outcome into one number: 0 when nothing was thrown, the error code of a failed system
// call, and -1 for a FileSystemError with another reason. Exceptions of other types pass through.
int errorOf(const std::function<void()>& copy)
{
    try {
        copy();
    } catch (const FileSystemError& error) {
        return error.reason() == FileSystemError::Reason::systemCall ? error.code() : -1;
    }
    return 0;
}

TEST(ExclusiveCopy, AFolderIsCopiedWholeWithItsLinksAsLinks)
{
    TemporaryDirectory root;
    write(root.filePath("a/x.png"), "x");
    write(root.filePath("a/deep/y.png"), "y");
    // A copy that followed this link would find nothing to read, so it has to be recreated from
    // its target text.
    ASSERT_EQ(::symlink("/nonexistent", QFile::encodeName(root.filePath("a/dangling")).constData()), 0);
    ASSERT_EQ(::symlink("deep", QFile::encodeName(root.filePath("a/inner")).constData()), 0);

    ExclusiveCopy::copyFolder(root.filePath("a"), root.filePath("b"));
    EXPECT_EQ(read(root.filePath("b/x.png")), "x");
    EXPECT_EQ(read(root.filePath("b/deep/y.png")), "y");
    EXPECT_EQ(QFileInfo(root.filePath("b/dangling")).symLinkTarget(), "/nonexistent");
    EXPECT_TRUE(QFileInfo(root.filePath("b/inner")).isSymLink());
}

TEST(ExclusiveCopy, NothingIsReplacedAndNoLinkIsFollowed)
{
    TemporaryDirectory root;
    write(root.filePath("a/x.png"), "new");
    write(root.filePath("taken.png"), "old");
    QDir().mkpath(root.filePath("takenFolder"));
    ASSERT_EQ(::symlink(QFile::encodeName(root.filePath("a/x.png")).constData(),
                        QFile::encodeName(root.filePath("link.png")).constData()),
              0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root.filePath("a/fifo")).constData(), 0600), 0);

    EXPECT_EQ(errorOf([&] { ExclusiveCopy::copyFile(root.filePath("a/x.png"), root.filePath("taken.png")); }), EEXIST);
    EXPECT_EQ(read(root.filePath("taken.png")), "old");
    // The source holds a FIFO as well, yet the answer is EEXIST: the existing folder is reported,
    // even though it is empty.
    EXPECT_EQ(errorOf([&] { ExclusiveCopy::copyFolder(root.filePath("a"), root.filePath("takenFolder")); }), EEXIST);
    EXPECT_EQ(errorOf([&] { ExclusiveCopy::copyFile(root.filePath("link.png"), root.filePath("c.png")); }), ELOOP);
    EXPECT_FALSE(QFileInfo::exists(root.filePath("c.png")));
    // A FIFO is no file to copy; it neither blocks nor leaves a file behind.
    EXPECT_EQ(errorOf([&] { ExclusiveCopy::copyFile(root.filePath("a/fifo"), root.filePath("d")); }), -1);
    EXPECT_FALSE(QFileInfo::exists(root.filePath("d")));
}

TEST(ExclusiveCopy, AFollowedSourceLinkCopiesItsFileButNothingElseIsRead)
{
    TemporaryDirectory root;
    write(root.filePath("a/x.png"), "content");
    QDir().mkpath(root.filePath("a/folder"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root.filePath("a/fifo")).constData(), 0600), 0);
    const auto link = [&](const QString& target, const QString& name) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(root.filePath(name)).constData()),
                  0);
    };
    link(root.filePath("a/x.png"), "file.png");
    link(root.filePath("file.png"), "chain.png");
    link(root.filePath("a/fifo"), "fifo.png");
    link(root.filePath("a/folder"), "folder.png");
    link(root.filePath("a/missing.png"), "dangling.png");
    link("/dev/null", "device.png");
    write(root.filePath("taken.png"), "old");
    // Serves as a target below: creating a file through this link would make a/nowhere.png appear.
    link(root.filePath("a/nowhere.png"), "danglingTarget.png");

    const auto copy = [&](const QString& source, const QString& target) {
        return errorOf([&] {
            ExclusiveCopy::copyFile(root.filePath(source), root.filePath(target), ExclusiveCopy::SourceLinks::follow);
        });
    };
    EXPECT_EQ(copy("file.png", "c1.png"), 0);
    EXPECT_EQ(read(root.filePath("c1.png")), "content");
    EXPECT_FALSE(QFileInfo(root.filePath("c1.png")).isSymLink());
    EXPECT_EQ(copy("chain.png", "c2.png"), 0);
    EXPECT_EQ(read(root.filePath("c2.png")), "content");

    struct Refusal {
        const char* source;
        const char* target;
        int error;
    };
    // The FIFO has no writer: a blocking open would hang here.
    const Refusal refusals[] = {
        {"fifo.png", "r1.png", -1},        {"folder.png", "r2.png", -1},
        {"device.png", "r3.png", -1},      {"dangling.png", "r4.png", ENOENT},
        {"file.png", "taken.png", EEXIST}, {"file.png", "danglingTarget.png", EEXIST},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(copy(r.source, r.target), r.error) << r.source << " to " << r.target;
        // The EEXIST rows name targets that were occupied before the copy, so what stood there is
        // checked after the loop instead.
        if (r.error != EEXIST)
            EXPECT_FALSE(QFileInfo(root.filePath(r.target)).exists()) << r.target;
    }
    EXPECT_EQ(read(root.filePath("taken.png")), "old");
    EXPECT_FALSE(QFileInfo::exists(root.filePath("a/nowhere.png")));
}

} // namespace
} // namespace lumaroo
