/*
 * Checks that a bookmark made from a local file's URL leads back to that file. The tests work on
 * real files in a temporary folder, because a bookmark can be made only for something that exists
 * and resolved only while it still does.
 */
#include "platform/bookmarks/Bookmark.h"

#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    // The file closes when the helper returns, so the bytes are written out before the test goes
    // on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST(Bookmark, FollowsThePathThroughAnAtomicSaveAndFailsOnceTheFileIsGone)
{
    test::TemporaryDirectory folder;
    const QString path = folder.filePath("note.md");
    writeFile(path, "one");
    const std::optional<QByteArray> bookmark = Bookmark::make(QUrl::fromLocalFile(path));
    ASSERT_TRUE(bookmark);

    // An atomic save: a new inode renamed over the old name.
    writeFile(folder.filePath(".note.md.tmp"), "two");
    // QFile::rename does not replace an existing file, so the old one has to go first.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(folder.filePath(".note.md.tmp"), path));

    const std::optional<Bookmark::Resolution> resolved = Bookmark::resolve(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url, QUrl::fromLocalFile(path));
    EXPECT_FALSE(resolved->isStale);

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(Bookmark::resolve(*bookmark));
}

TEST(Bookmark, RefusesWhatItCannotStandFor)
{
    test::TemporaryDirectory folder;
    EXPECT_FALSE(Bookmark::make(QUrl::fromLocalFile(folder.filePath("missing.md"))));
    EXPECT_FALSE(Bookmark::make(QUrl(QStringLiteral("https://example.invalid/a.md"))));
    EXPECT_FALSE(Bookmark::resolve(QByteArray()));
    // A bare path is not a bookmark, even when it names an existing folder.
    EXPECT_FALSE(Bookmark::resolve(QFile::encodeName(folder.path())));

    // A folder is something too, and a path with dot segments comes back clean.
    const std::optional<QByteArray> bookmark =
        Bookmark::make(QUrl::fromLocalFile(folder.path() + QStringLiteral("/./sub/..")));
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(Bookmark::resolve(*bookmark)->url, QUrl::fromLocalFile(QDir::cleanPath(folder.path())));
}

} // namespace lumaroo
