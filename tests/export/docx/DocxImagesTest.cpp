/*
 * Follows pictures from Markdown into the package: the frame size, the media part with its
 * relationship, and the text that replaces a picture that cannot be embedded. The local build()
 * returns the body and image list of one run. Tests on the finished package pass an output
 * callback to the builder instead, and one of them changes the file between the writing of the
 * body and the copying of the picture. Files live in a TemporaryDirectory, whose path is the base
 * for relative targets.
 */
#include "export/docx/DocxDocumentBuilder.h"

#include "export/docx/DocxTestSupport.h"
#include "platform/files/FileSystemError.h"
#include "platform/time/Clock.h"
#include "support/TemporaryDirectory.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumaroo;
using namespace lumaroo::test;

namespace {

// Opening with WriteOnly empties an existing file, so a second call replaces the picture.
// ASSERT_TRUE needs a void function, and on failure it leaves this helper, not the test that
// called it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A new QImage holds uninitialised pixels; the fill gives them a known value before encoding.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return encodedImage(image, "png");
}

// Holds copies, since the builder and its clock are gone once build() returns.
struct Built {
    QString body;
    QList<ImageResource> images;
};

Built build(const QString& markdown, const QString& directory)
{
    ManualClock clock;
    DocxDocumentBuilder builder(markdown, directory, clock);
    Built built;
    built.body = builder.documentBodyXML();
    built.images = builder.images();
    return built;
}

} // namespace

// One pixel is 9525 EMU (96 dpi), and the frame is at most 5,600,000 by 7,800,000. 1200 x 800 is
// 11,430,000 x 7,620,000, so the width is cut to 5,600,000 and the height becomes 7,620,000 *
// 5,600,000 / 11,430,000 = 3,733,333. Sides of 0 or less count as 1 pixel, and a side that scales
// to below 1 is raised to 1.
TEST(DocxImages, SizesKeepTheAspectWithinTheFrameAndNeverOverflow)
{
    struct Case {
        std::int64_t width, height, widthEMU, heightEMU;
    };
    // 10^15 pixels times 9525 is past the range of a signed 64-bit integer, so that case catches
    // code that converts to EMU before scaling down.
    const Case cases[] = {
        {1200, 800, 5'600'000, 3'733'333},
        {100, 2000, 390'000, 7'800'000},
        {1, 1, 9525, 9525},
        {0, -5, 9525, 9525},
        {1'000'000'000, 1'000'000'000, 5'600'000, 5'600'000},
        {1'000'000'000, 1, 5'600'000, 1},
        {1'000'000, 1000, 5'600'000, 5600},
        {1'000'000'000'000'000, 1, 5'600'000, 1},
        {1, 1'000'000'000, 1, 7'800'000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imageSizeEMUForPixels(c.width, c.height), std::make_pair(c.widthEMU, c.heightEMU))
            << c.width << " x " << c.height;
    }
    EXPECT_EQ(imageSizeEMU(png(1200, 800)), std::make_pair(std::int64_t(5'600'000), std::int64_t(3'733'333)));
    // Bytes that cannot be read as an image get the frame of a 640 x 360 picture, which is
    // 5,600,000 x 3,150,000 after scaling.
    EXPECT_EQ(imageSizeEMU(QByteArray("not an image")), imageSizeEMUForPixels(640, 360));
}

// A known extension is kept in lower case; an unknown one such as pdf becomes png. jpg and jpeg
// stay apart as names but share one content type, as do tif and tiff.
TEST(DocxImages, ExtensionsAndContentTypes)
{
    struct Case {
        const char* extension;
        const char* normalized;
        const char* contentType;
    };
    const Case cases[] = {
        {"JPG", "jpg", "image/jpeg"},   {"jpeg", "jpeg", "image/jpeg"}, {"png", "png", "image/png"},
        {"Gif", "gif", "image/gif"},    {"webp", "webp", "image/webp"}, {"svg", "svg", "image/svg+xml"},
        {"bmp", "bmp", "image/bmp"},    {"tif", "tif", "image/tiff"},   {"TIFF", "tiff", "image/tiff"},
        {"heic", "heic", "image/heic"}, {"pdf", "png", "image/png"},    {"", "png", "image/png"}};
    for (const Case& c : cases) {
        EXPECT_EQ(normalizedImageExtension(QLatin1String(c.extension)), QLatin1String(c.normalized));
        EXPECT_EQ(imageContentType(normalizedImageExtension(QLatin1String(c.extension))), QLatin1String(c.contentType));
    }
}

// Part names and relationship ids count pictures by first use. The eight references give six
// parts: "again" reuses image5 and "abs" reuses image3. scan.pdf and bare hold PNG bytes, and
// their parts are named .png.
TEST(DocxImages, LocalPicturesAreEmbeddedUnchangedAndNamedInOrder)
{
    TemporaryDirectory folder;
    const QByteArray wide = png(1200, 800);
    writeFile(folder.filePath("photo.JPG"), encodedImage(QImage(3, 2, QImage::Format_RGB32), "jpeg"));
    writeFile(folder.filePath("scan.pdf"), wide);
    writeFile(folder.filePath("bare"), wide);
    writeFile(folder.filePath("my pic.png"), wide);
    writeFile(folder.filePath("a b.png"), wide);
    writeFile(folder.filePath("logo.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" "
                                           "height=\"100\"><rect width=\"5\" height=\"5\"/></svg>");

    // "%20" also looks like a place marker to QString::arg(), but one call fills just the lowest
    // number, here %1, so the encoded space survives.
    const Built built = build(QStringLiteral("![j](photo.JPG) ![p](scan.pdf) ![b](bare) ![s](<my pic.png>) "
                                             "![e](a%20b.png) ![again](a%20b.png) ![v](logo.svg) ![abs](%1)")
                                  .arg(folder.filePath("bare")),
                              folder.path());
    // "a b.png" twice and "bare" by a relative and an absolute path are one picture each.
    ASSERT_EQ(built.images.size(), 6) << built.body.toStdString();
    const QStringList names{"image1.jpg", "image2.png", "image3.png", "image4.png", "image5.png", "image6.svg"};
    for (qsizetype index = 0; index < names.size(); ++index) {
        EXPECT_EQ(built.images[index].fileName, names[index]);
        EXPECT_EQ(built.images[index].relationshipID, QStringLiteral("rId%1").arg(index + 1));
    }
    EXPECT_EQ(built.images[0].contentType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(built.images[1].contentType, QStringLiteral("image/png"));
    EXPECT_EQ(built.images[1].sourcePath, folder.filePath("scan.pdf"));
    EXPECT_EQ(built.images[1].byteCount, wide.size());
    EXPECT_EQ(built.images[1].checksum, crc32(wide));
    EXPECT_EQ(built.images[1].widthEMU, 5'600'000);
    EXPECT_EQ(built.images[1].heightEMU, 3'733'333);
    EXPECT_EQ(built.images[5].contentType, QStringLiteral("image/svg+xml"));
    EXPECT_EQ(built.images[5].widthEMU, 200 * 9525);
    EXPECT_EQ(built.images[5].heightEMU, 100 * 9525);
    EXPECT_TRUE(built.body.contains(
        QStringLiteral("<wp:extent cx=\"5600000\" cy=\"3733333\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>"
                       "<wp:docPr id=\"2\" name=\"image2.png\" descr=\"p\"/>")));
    // The docPr id counts references while the name counts parts: the sixth reference shows
    // image5.png.
    EXPECT_TRUE(built.body.contains(QStringLiteral("<wp:docPr id=\"6\" name=\"image5.png\" descr=\"again\"/>")));
    EXPECT_TRUE(built.body.contains(QStringLiteral("<wp:docPr id=\"8\" name=\"image3.png\" descr=\"abs\"/>")));
}

// The symlink leads to the same file as big.png, so references 3, 6 and 9, which go through
// alias.png, add no second part.
TEST(DocxImages, EveryReferenceToOnePictureSharesOneMediaPartCopiedFromItsFile)
{
    TemporaryDirectory folder;
    const QByteArray picture = png(300, 200);
    writeFile(folder.filePath("big.png"), picture);
    ASSERT_EQ(::symlink("big.png", QFile::encodeName(folder.filePath("alias.png")).constData()), 0);
    QString markdown;
    for (int reference = 1; reference <= 10; ++reference)
        markdown += QStringLiteral("![view %1](%2)\n").arg(reference).arg(reference % 3 == 0 ? "alias.png" : "big.png");

    ManualClock clock;
    DocxDocumentBuilder builder(markdown, folder.path(), clock);
    QByteArray package;
    int pieces = 0;
    // The view does not own its bytes, so they are copied into package within the call.
    builder.build([&](QByteArrayView bytes) {
        package.append(bytes);
        ++pieces;
    });
    ASSERT_EQ(builder.images().size(), 1);
    EXPECT_EQ(builder.images()[0].relationshipID, QStringLiteral("rId1"));

    const QMap<QString, QByteArray> entries = storedZipEntries(package);
    QStringList media = entries.keys().filter(QStringLiteral("word/media/"));
    EXPECT_EQ(media, QStringList{QStringLiteral("word/media/image1.png")});
    EXPECT_EQ(entries.value("word/media/image1.png"), picture);
    const QString rels = QString::fromUtf8(entries.value("word/_rels/document.xml.rels"));
    // The space after the name keeps the enclosing Relationships element out of the count.
    EXPECT_EQ(rels.count(QStringLiteral("<Relationship ")), 1) << rels.toStdString();
    const QString document = QString::fromUtf8(entries.value("word/document.xml"));
    EXPECT_EQ(document.count(QStringLiteral("<a:blip r:embed=\"rId1\"/>")), 10);
    for (int reference = 1; reference <= 10; ++reference) {
        EXPECT_TRUE(document.contains(
            QStringLiteral("<wp:docPr id=\"%1\" name=\"image1.png\" descr=\"view %1\"/>").arg(reference)));
    }
    EXPECT_GT(pieces, 8) << "the package reaches the output as it is made, not as one block";
    EXPECT_EQ(package, exportDocx(markdown, folder.path(), clock)) << "kept in memory, the package is the same";
}

// The picture is examined while the body is made and copied from disk later. A change in between
// must end in an exception, not in a finished package. The test accepts entryChanged or, for a
// file that is gone, ENOENT.
TEST(DocxImages, APictureThatChangesOrGoesAwayAfterItWasCheckedFailsThePackage)
{
    TemporaryDirectory folder;
    const QString path = folder.filePath("p.png");
    // change returns void because the ASSERT macros in the lambdas return without a value.
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"rewritten", [&] { writeFile(path, png(31, 40)); }},
        {"grown",
         [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("tail");
         }},
        {"removed", [&] { ASSERT_TRUE(QFile::remove(path)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the picture back, since the case before changed or removed it.
        writeFile(path, png(30, 40));
        ManualClock clock;
        DocxDocumentBuilder builder(QStringLiteral("![p](p.png)"), folder.path(), clock);
        // The first bytes out come after the body was written and before the picture is copied.
        bool changed = false;
        try {
            // std::exchange() hands back the old flag, so the change runs on the first piece and
            // not on later ones.
            builder.build([&](QByteArrayView) {
                if (!std::exchange(changed, true))
                    c.change();
            });
            FAIL() << "a package was built";
        } catch (const ZipArchiveError& error) {
            EXPECT_EQ(error.kind(), ZipArchiveError::Kind::entryChanged);
        } catch (const FileSystemError& error) {
            EXPECT_EQ(error.code(), ENOENT);
        }
        EXPECT_EQ(builder.images().size(), 1);
    }
}

// A picture that cannot be used leaves its alt text as a plain paragraph, or its address when
// there is no alt text, and adds no entry to images().
TEST(DocxImages, PicturesThatCannotBeEmbeddedFallBackToText)
{
    TemporaryDirectory folder;
    writeFile(folder.filePath("notes.txt"), "just text");
    writeFile(folder.filePath("fake.png"), "\x89PNG\r\n\x1a\n but nothing after");
    writeFile(folder.filePath("real.png"), png(4, 4));
    // The length is passed because the literal starts with zero bytes, where a plain C string
    // would end. It is split in two because "\x18f" would take the f as another hex digit; 4 + 8
    // bytes make 12.
    writeFile(folder.filePath("photo.heic"), QByteArray("\0\0\0\x18"
                                                        "ftypheic",
                                                        12) +
                                                 QByteArray(64, '\0'));
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero has no end,
    // so either could hang a builder that simply read the path.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath("pipe.png")).constData(), 0600), 0);
    // The name says SVG while the data is plain text; bitmap.svg below does the same with PNG
    // data.
    ASSERT_EQ(::symlink("notes.txt", QFile::encodeName(folder.filePath("text.svg")).constData()), 0);
    ASSERT_EQ(::symlink("real.png", QFile::encodeName(folder.filePath("bitmap.svg")).constData()), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(folder.filePath("folder.png")).constData(), 0700), 0);
    // Sparse: larger than any picture is read, without writing the bytes.
    ASSERT_EQ(::truncate(QFile::encodeName(folder.filePath("real.png")).constData(), 0), 0);
    writeFile(folder.filePath("real.png"), png(4, 4));
    {
        QFile huge(folder.filePath("huge.png"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(qint64(257) * 1024 * 1024));
    }

    struct Case {
        QString markdown;
        QString text;
    };
    const Case cases[] = {
        {QStringLiteral("![logo](missing.png)"), QStringLiteral("logo")},
        {QStringLiteral("![](https://example.com/x.png)"), QStringLiteral("https://example.com/x.png")},
        {QStringLiteral("![d](data:image/png;base64,AAAA)"), QStringLiteral("d")},
        {QStringLiteral("![t](notes.txt)"), QStringLiteral("t")},
        {QStringLiteral("![f](fake.png)"), QStringLiteral("f")},
        {QStringLiteral("![h](photo.heic)"), QStringLiteral("h")},
        {QStringLiteral("![fifo](pipe.png)"), QStringLiteral("fifo")},
        {QStringLiteral("![zero](/dev/zero)"), QStringLiteral("zero")},
        {QStringLiteral("![link](text.svg)"), QStringLiteral("link")},
        {QStringLiteral("![named](bitmap.svg)"), QStringLiteral("named")},
        {QStringLiteral("![dir](folder.png)"), QStringLiteral("dir")},
        {QStringLiteral("![big](huge.png)"), QStringLiteral("big")},
        {QStringLiteral("![remote](file://elsewhere/real.png)"), QStringLiteral("remote")},
    };
    for (const Case& c : cases) {
        const Built built = build(c.markdown, folder.path());
        EXPECT_TRUE(built.images.isEmpty()) << c.markdown.toStdString();
        EXPECT_EQ(built.body, paragraph(plainRun(c.text))) << c.markdown.toStdString();
    }
    // With no document directory there is nothing to resolve a relative path against, so even a
    // good picture becomes text.
    ManualClock clock;
    DocxDocumentBuilder unsaved(QStringLiteral("![r](real.png)"), std::nullopt, clock);
    EXPECT_EQ(unsaved.documentBodyXML(), paragraph(plainRun("r")));
}

// The declared square is far larger than the frame, so the narrower limit, the width of 5,600,000,
// decides both sides.
TEST(DocxImages, AnSVGClaimingAGiganticSizeGetsABoundedFrame)
{
    TemporaryDirectory folder;
    writeFile(folder.filePath("huge.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000000000\" "
                                           "height=\"1000000000\"><rect width=\"1\" height=\"1\"/></svg>");
    const Built built = build(QStringLiteral("![h](huge.svg)"), folder.path());
    ASSERT_EQ(built.images.size(), 1);
    EXPECT_EQ(built.images[0].widthEMU, 5'600'000);
    EXPECT_EQ(built.images[0].heightEMU, 5'600'000);
}
