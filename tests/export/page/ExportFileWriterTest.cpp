#include "export/page/ExportFileWriter.h"

#include "platform/files/FileSystemError.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace lumaroo;

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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

TEST(ExportFileWriter, AFailedWriteLeavesTheOldFileAndNoLeftovers)
{
    test::TemporaryDirectory folder;
    // The name fits, but the temporary name beside it does not.
    const QString path = folder.filePath(QString(250, QLatin1Char('n')) + QStringLiteral(".png"));
    {
        QFile existing(path);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("kept");
    }
    try {
        writeFileAtomically(path, "lost");
        FAIL() << "the write succeeded";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.code(), ENAMETOOLONG);
        EXPECT_EQ(error.path(), path);
    }
    EXPECT_EQ(contents(path), QByteArray("kept"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    EXPECT_THROW(writeFileAtomically(folder.filePath(QStringLiteral("missing/export.png")), "x"), FileSystemError);
}
