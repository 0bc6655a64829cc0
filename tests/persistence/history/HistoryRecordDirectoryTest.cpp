/*
 * Writes record files into a temporary directory and checks that hashing and comparing them piece
 * by piece agree with one whole read, in content and in file and directory identity. The fixture
 * opens the directory before each test, and the calls under test take that descriptor with a bare
 * file name. The whole read is checked against the written bytes first, because it then serves as
 * the reference. A second test provokes refusals over permissions, size and a file that changes
 * during reading.
 */
#include "persistence/history/HistoryRecordDirectory.h"

#include "persistence/history/HistoryStoreTestSupport.h"
#include "persistence/json/Sha256.h"
#include "support/TemporaryDirectory.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace lumaroo {
namespace {

// 128 MiB, far above the largest file written here (4,194,307 bytes), so size never causes a
// refusal unless a test passes a smaller limit.
constexpr qint64 limit = 134'217'728;

class HistoryRecordDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = ::open(QFile::encodeName(directory.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
    }
    // Runs before the members are destroyed, so the descriptor is closed before the temporary
    // directory goes.
    void TearDown() override { ::close(folder); }

    test::TemporaryDirectory directory;
    int folder = -1;
};

// Files that are hashed or compared are read in pieces; the answers must be those of reading the
// whole file, at every size around the piece boundaries.
TEST_F(HistoryRecordDirectoryTest, PiecewiseReadsAgreeWithReadingTheWholeFile)
{
    // The sizes below meet the boundaries only while this equals the piece size of the reading
    // code.
    constexpr qint64 piece = 256 * 1024;
    // A large file is compared in stretches side by side; a change in any of them must show.
    for (const qint64 size : {qint64(0), qint64(1), piece - 1, piece, piece + 1, 3 * piece + 17, 16 * piece + 3}) {
        SCOPED_TRACE(size);
        QByteArray bytes(size, Qt::Uninitialized);
        // The pattern repeats every 251 bytes, which does not divide the piece size, so
        // neighbouring pieces differ and a repeated or swapped piece would show.
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char((i * 7919) % 251);
        const QByteArray name = "record-" + QByteArray::number(size);
        test::writePrivateFile(directory.filePath(QString::fromLatin1(name)), bytes);

        const historyDirectory::RecordFile whole = historyDirectory::readRecordFile(name, folder, limit, {});
        ASSERT_EQ(whole.bytes, bytes);
        const historyDirectory::RecordFileDigest hashed = historyDirectory::hashRecordFile(name, folder, limit, {});
        EXPECT_EQ(hashed.digest, sha256HexDigest(bytes));
        EXPECT_EQ(hashed.status.identity, whole.identity);
        EXPECT_EQ(hashed.status.directoryIdentity, whole.directoryIdentity);

        EXPECT_TRUE(historyDirectory::compareRecordFile(name, folder, limit, {}, bytes).sameBytes);
        EXPECT_FALSE(historyDirectory::compareRecordFile(name, folder, limit, {}, bytes + "x").sameBytes);
        if (size > 0) {
            EXPECT_FALSE(historyDirectory::compareRecordFile(name, folder, limit, {}, bytes.chopped(1)).sameBytes);
            // Tiny sizes push some positions out of range: for size 1 these are 0, -1, 0, 1 and 0,
            // and the guard drops -1 and 1.
            for (const qint64 at : {qint64(0), size / 4 - 1, size / 2, 3 * size / 4 + 1, size - 1}) {
                if (at < 0 || at >= size)
                    continue;
                QByteArray changed = bytes;
                changed[at] = char(changed[at] ^ 1);
                EXPECT_FALSE(historyDirectory::compareRecordFile(name, folder, limit, {}, changed).sameBytes) << at;
            }
        }
    }
}

// The piecewise reads check the file as the whole read does.
TEST_F(HistoryRecordDirectoryTest, PiecewiseReadsRefuseWhatTheWholeReadRefuses)
{
    const QString path = directory.filePath(QStringLiteral("record"));
    test::writePrivateFile(path, "{}");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    EXPECT_EQ(test::storeErrorOf([&] { historyDirectory::hashRecordFile("record", folder, limit, {}); }),
              HistoryStoreError(HistoryStoreError::Kind::unsafeRecord));
    // Private permissions are restored so that the next refusal can only come from the size: two
    // bytes against a limit of 1.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_EQ(test::storeErrorOf([&] { historyDirectory::compareRecordFile("record", folder, 1, {}, "{}"); }),
              HistoryStoreError(HistoryStoreError::Kind::storageLimit));

    // A file that grows while it is read.
    int told = 0;
    // The file is closed when the callback returns, so the extra byte is on disk before hashing
    // ends.
    const auto grow = [&](const QString& name) {
        ++told;
        EXPECT_EQ(name, QStringLiteral("record"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(" ");
    };
    EXPECT_EQ(test::storeErrorOf([&] { historyDirectory::hashRecordFile("record", folder, limit, grow); }),
              HistoryStoreError(HistoryStoreError::Kind::staleRecord));
    EXPECT_EQ(told, 1);
}

} // namespace
} // namespace lumaroo
