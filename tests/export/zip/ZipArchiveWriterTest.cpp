/*
 * Checks the zip writer against the format and against its own in-memory result. Entries go in
 * through addEntry, either as whole data or as an announced size and checksum with a callback that
 * supplies the bytes, and finish adds the directory. The layout test reads fixed offsets, while
 * the streaming test unpacks the result through the stored-archive reader. The refusal tests
 * compare finish before and after a rejected entry, which works because finish can be called
 * repeatedly with the same outcome.
 */
#include "export/zip/ZipArchiveWriter.h"

#include "export/zip/StoredZipReader.h"

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::test;

TEST(ZipArchiveWriter, CRC32MatchesTheStandardVectors)
{
    struct Case {
        QByteArray input;
        std::uint32_t crc;
    };
    // The empty input pins the start and end values, which must cancel out to zero. The 32 zero
    // bytes show that leading zeros still change the checksum.
    const Case cases[] = {
        {QByteArray(), 0x00000000u},         {QByteArray("123456789"), 0xCBF43926u},
        {QByteArray("a"), 0xE8B7BE43u},      {QByteArray("The quick brown fox jumps over the lazy dog"), 0x414FA339u},
        {QByteArray(32, '\0'), 0x190A55ADu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crc32(c.input), c.crc) << c.input.toStdString();
    }
}

TEST(ZipArchiveWriter, LittleEndianHelpersWriteTheLowestByteFirst)
{
    QByteArray buffer;
    zipAppendUInt32LE(0x04034B50u, buffer);
    zipAppendUInt16LE(0x0021, buffer);
    // Both helpers append, so the second value lands behind the first: 50 4b 03 04, then 21 00.
    EXPECT_EQ(buffer, QByteArray::fromHex("504b03042100"));
}

TEST(ZipArchiveWriter, AnEmptyArchiveIsTheBareEndRecord)
{
    const QByteArray archive = ZipArchiveWriter().finish();
    // Four signature bytes and 18 zeros make up the 22 bytes, as the counts, directory size,
    // directory offset and comment length are all zero.
    EXPECT_EQ(archive, QByteArray::fromHex("504b0506") + QByteArray(18, '\0'));
}

TEST(ZipArchiveWriter, HeadersOffsetsAndDirectoryFollowTheFormat)
{
    ZipArchiveWriter writer;
    writer.addEntry(QStringLiteral("a.txt"), QByteArray("hello"));
    writer.addEntry(QStringLiteral("empty"), QByteArray());
    writer.addEntry(QStringLiteral("dir/b.xml"), QByteArray("<x/>"));
    const QByteArray archive = writer.finish();

    const QList<ZipArchiveWriter::Entry>& entries = writer.entries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].offset, 0u);
    // Each offset is the previous one plus 30 header bytes, name and data: 0, then 40, then 75,
    // since the empty entry adds nothing after its name.
    EXPECT_EQ(entries[1].offset, 30u + 5 + 5);
    EXPECT_EQ(entries[2].offset, entries[1].offset + 30 + 5 + 0);
    EXPECT_EQ(entries[1].crc32, 0u);
    EXPECT_EQ(entries[1].uncompressedSize, 0u);

    // The first local header, field by field.
    EXPECT_EQ(readUInt32LE(archive, 0), 0x04034B50u);
    EXPECT_EQ(readUInt16LE(archive, 4), 20);
    EXPECT_EQ(readUInt16LE(archive, 6), 0);
    EXPECT_EQ(readUInt16LE(archive, 8), 0);
    EXPECT_EQ(readUInt16LE(archive, 10), 0);
    EXPECT_EQ(readUInt16LE(archive, 12), 0x0021);
    EXPECT_EQ(readUInt32LE(archive, 14), crc32("hello"));
    EXPECT_EQ(readUInt32LE(archive, 18), 5u);
    EXPECT_EQ(readUInt32LE(archive, 22), 5u);
    EXPECT_EQ(readUInt16LE(archive, 26), 5);
    EXPECT_EQ(readUInt16LE(archive, 28), 0);
    EXPECT_EQ(archive.mid(30, 10), QByteArray("a.txthello"));
    // The empty entry's header follows its name directly, and the next header follows that.
    EXPECT_EQ(readUInt32LE(archive, entries[1].offset), 0x04034B50u);
    EXPECT_EQ(readUInt32LE(archive, entries[2].offset), 0x04034B50u);

    // Worked out, the body ends at 75 + 30 + 9 + 4 = 118 and the directory takes 138 + 19 = 157
    // bytes, so the archive has 297 with its end record.
    const qsizetype bodySize = entries[2].offset + 30 + 9 + 4;
    const qsizetype directorySize = 46 * 3 + 5 + 5 + 9;
    ASSERT_EQ(archive.size(), bodySize + directorySize + 22);

    const qsizetype end = archive.size() - 22;
    EXPECT_EQ(readUInt32LE(archive, end), 0x06054B50u);
    EXPECT_EQ(readUInt16LE(archive, end + 8), 3);
    EXPECT_EQ(readUInt16LE(archive, end + 10), 3);
    EXPECT_EQ(readUInt32LE(archive, end + 12), std::uint32_t(directorySize));
    EXPECT_EQ(readUInt32LE(archive, end + 16), std::uint32_t(bodySize));
    EXPECT_EQ(readUInt16LE(archive, end + 20), 0);

    // The third central record points at the third local header.
    const qsizetype third = bodySize + 46 + 5 + 46 + 5;
    // With the directory starting at 118, two records of 51 bytes come first and this one starts
    // at 220.
    EXPECT_EQ(readUInt32LE(archive, third), 0x02014B50u);
    EXPECT_EQ(readUInt16LE(archive, third + 4), 20);
    EXPECT_EQ(readUInt16LE(archive, third + 14), 0x0021);
    EXPECT_EQ(readUInt32LE(archive, third + 16), crc32("<x/>"));
    EXPECT_EQ(readUInt16LE(archive, third + 28), 9);
    EXPECT_EQ(readUInt32LE(archive, third + 42), entries[2].offset);
    EXPECT_EQ(archive.mid(third + 46, 9), QByteArray("dir/b.xml"));
}

TEST(ZipArchiveWriter, TheSameEntriesGiveTheSameBytes)
{
    // Builds a fresh writer per call. The second comparison would catch bytes that depend on the
    // instance, the first a finish that alters its own result.
    auto archive = [] {
        ZipArchiveWriter writer;
        writer.addEntry(QStringLiteral("one"), QByteArray("1"));
        writer.addEntry(QStringLiteral("two"), QByteArray(1000, 'x'));
        return writer;
    };
    const ZipArchiveWriter writer = archive();
    EXPECT_EQ(writer.finish(), writer.finish());
    EXPECT_EQ(writer.finish(), archive().finish());
}

TEST(ZipArchiveWriter, SizesBeyondAFieldAreRefusedNotWrapped)
{
    using Kind = ZipArchiveError::Kind;
    constexpr qint64 four = qint64(1) << 32;
    struct Case {
        qint64 body;
        qint64 name;
        qint64 data;
        qint64 entries;
        std::optional<Kind> refused;
    };
    // The first row sits on all limits at once and passes; each other row crosses a single limit
    // by one. An entry count of 65534 passes and 65535 is refused, although 65535 would still fit
    // a 16-bit field.
    const Case cases[] = {
        {four - 1, 65535, four - 1, 65534, std::nullopt}, {0, 0, four, 0, Kind::entryTooLarge},
        {four, 1, 1, 1, Kind::archiveTooLarge},           {0, 65536, 0, 0, Kind::nameTooLong},
        {0, 1, 0, 65535, Kind::tooManyEntries},
    };
    for (const Case& c : cases) {
        if (c.refused) {
            try {
                ZipArchiveWriter::checkEntry(c.body, c.name, c.data, c.entries);
                ADD_FAILURE() << "accepted data of " << c.data << " at " << c.body;
            } catch (const ZipArchiveError& error) {
                EXPECT_EQ(error.kind(), *c.refused);
                // The four kinds share one message key, so only kind() tells which limit was hit.
                EXPECT_EQ(error.errorDescription(), QStringLiteral("error.docxTooLarge"));
            }
        } else {
            EXPECT_NO_THROW(ZipArchiveWriter::checkEntry(c.body, c.name, c.data, c.entries));
        }
    }
    // 2^32 - 1 is the most a 32-bit field can hold; each argument is then pushed over it alone,
    // with the other at zero.
    EXPECT_NO_THROW(ZipArchiveWriter::checkArchive(four - 1, four - 1));
    EXPECT_THROW(ZipArchiveWriter::checkArchive(four, 0), ZipArchiveError);
    EXPECT_THROW(ZipArchiveWriter::checkArchive(0, four), ZipArchiveError);
}

TEST(ZipArchiveWriter, ARefusedEntryLeavesTheWriterAsItWas)
{
    ZipArchiveWriter writer;
    writer.addEntry(QStringLiteral("kept"), QByteArray("k"));
    const QByteArray before = writer.finish();
    // 65536 characters are one more than the 16-bit name length can express.
    EXPECT_THROW(writer.addEntry(QString(65536, QLatin1Char('n')), QByteArray()), ZipArchiveError);
    EXPECT_EQ(writer.finish(), before);
}

TEST(ZipArchiveWriter, AnArchiveWrittenToAnOutputIsTheArchiveKeptInMemory)
{
    ZipArchiveWriter kept;
    QByteArray streamed;
    int pieces = 0;
    ZipArchiveWriter writing([&](QByteArrayView bytes) {
        streamed.append(bytes);
        ++pieces;
    });
    const QByteArray big(300'000, 'b');
    for (ZipArchiveWriter* writer : {&kept, &writing}) {
        writer->addEntry(QStringLiteral("a.txt"), QByteArray("hello"));
        // This overload takes size and checksum up front, because the local header holds both and
        // goes out ahead of the data.
        writer->addEntry(QStringLiteral("big.bin"), big.size(), crc32(big),
                         [&big](const ZipArchiveWriter::Output& write) {
                             // The 300,000 bytes go out as four pieces of 65,536 and a last one of
                             // 37,856.
                             for (qsizetype at = 0; at < big.size(); at += 65'536)
                                 write(QByteArrayView(big).sliced(at, std::min<qsizetype>(65'536, big.size() - at)));
                         });
    }
    // finish has to run before streamed is compared: it sends the directory to the output and
    // returns nothing.
    EXPECT_TRUE(writing.finish().isEmpty());
    EXPECT_EQ(streamed, kept.finish());
    EXPECT_EQ(writing.entries(), kept.entries());
    EXPECT_GT(pieces, 5) << "the data went out in its pieces";
    EXPECT_EQ(storedZipEntries(streamed).value("big.bin"), big);
}

TEST(ZipArchiveWriter, DataThatIsNotWhatItsHeaderAnnouncedIsRefused)
{
    const QByteArray announced("the picture as it was checked");
    struct Case {
        const char* name;
        QList<QByteArray> pieces;
    };
    // Each row breaks a different promise: too few bytes, one byte too many, and the right length
    // with other content, which only the checksum can reveal.
    const Case cases[] = {
        {"shorter", {announced.left(10)}},
        {"longer", {announced, QByteArray("+")}},
        {"changed", {QByteArray(announced).replace('p', 'P')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipArchiveWriter writer;
        writer.addEntry(QStringLiteral("first"), QByteArray("kept"));
        // The first entry gives the writer something to lose. After the refusal its bytes and
        // entry count must match this state, although the callback had already passed pieces of
        // the bad entry to write.
        const QByteArray before = writer.finish();
        try {
            writer.addEntry(QStringLiteral("word/media/image1.png"), announced.size(), crc32(announced),
                            [&c](const ZipArchiveWriter::Output& write) {
                                for (const QByteArray& piece : c.pieces)
                                    write(piece);
                            });
            FAIL() << "the entry was taken";
        } catch (const ZipArchiveError& error) {
            EXPECT_EQ(error.kind(), ZipArchiveError::Kind::entryChanged);
        }
        EXPECT_EQ(writer.finish(), before);
        EXPECT_EQ(writer.entries().size(), 1);
    }
}
