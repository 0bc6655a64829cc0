#include "persistence/records/RecordDirectory.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumaroo;

namespace {

void writeFile(const QString& path, qsizetype size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(size, 'r')), size);
}

// A large file's pages are freed on a pool thread, after its name is gone; whatever the entry is,
// only its name goes, and an entry that is not there is an error.
TEST(RecordDirectory, UnlinkingReleasingLaterRemovesOnlyTheName)
{
    test::TemporaryDirectory directory;
    const QDir dir(directory.path());
    writeFile(dir.filePath(QStringLiteral("large.json")), qsizetype(3) << 20);
    writeFile(dir.filePath(QStringLiteral("small.json")), 10);
    writeFile(dir.filePath(QStringLiteral("target.json")), 10);
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("target.json")), dir.filePath(QStringLiteral("link.json"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.json"))).constData(), 0600), 0);
    const FileDescriptor folder(::open(QFile::encodeName(directory.path()).constData(), O_RDONLY | O_DIRECTORY));

    // The pipe has no writer: opening it must not wait for one.
    for (const char* name : {"large.json", "small.json", "link.json", "pipe.json"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(recordDirectory::unlinkReleasingLater(folder.get(), name), 0);
    }
    EXPECT_EQ(recordDirectory::unlinkReleasingLater(folder.get(), "large.json"), ENOENT);
    EXPECT_EQ(dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("target.json")});
}

} // namespace
