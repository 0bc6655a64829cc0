#include "persistence/files/PosixFile.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace lumaroo;

namespace {

// One resolver decides for the file store, the journal and the history store whether two paths
// name one file; a missing file must still resolve through the links above it.
TEST(PosixFile, PathsResolveTheirLinksAsFarAsTheyExist)
{
    test::TemporaryDirectory directory;
    // The temporary folder itself may lie behind a link.
    const QString root = QFileInfo(directory.path()).canonicalFilePath();
    QDir(root).mkpath(QStringLiteral("real/sub"));
    QFile file(root + QStringLiteral("/real/a.md"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::symlink("real", QFile::encodeName(root + QStringLiteral("/link")).constData()), 0);
    ASSERT_EQ(::symlink("real/a.md", QFile::encodeName(root + QStringLiteral("/file-link.md")).constData()), 0);

    struct Case {
        QString path;
        QString resolved;
    };
    const std::vector<Case> cases{
        {root + QStringLiteral("/link/a.md"), root + QStringLiteral("/real/a.md")},
        {root + QStringLiteral("/file-link.md"), root + QStringLiteral("/real/a.md")},
        {root + QStringLiteral("/link/missing.md"), root + QStringLiteral("/real/missing.md")},
        {root + QStringLiteral("/link/new/deeper/b.md"), root + QStringLiteral("/real/new/deeper/b.md")},
        {root + QStringLiteral("/link/sub/../missing.md"), root + QStringLiteral("/real/missing.md")},
        {root + QStringLiteral("/./real//a.md"), root + QStringLiteral("/real/a.md")},
        {QStringLiteral("/no-such-folder-here/a.md"), QStringLiteral("/no-such-folder-here/a.md")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pathWithLinksResolved(c.path), c.resolved) << c.path.toStdString();
}

} // namespace
