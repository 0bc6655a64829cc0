/*
 * Writes files of many kinds to a temporary folder, passes their URLs to
 * PortalScreenshotFile::read() and checks the outcome. readResult() turns a thrown
 * ScreenCaptureError into an ordinary result, and describe() turns that into text, so that tables
 * of cases can compare success and each kind of failure in one way. The tests cover the
 * re-encoding of a good image, the forms of URL and file that are refused, the limits on bytes and
 * pixels, and cancellation at successive points of the reading.
 */
#include "capture/portal/PortalScreenshotFile.h"

#include "capture/portal/PortalScreenshotTestFiles.h"
#include "support/TemporaryDirectory.h"

#include <QColorSpace>
#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {
namespace {

using test::TemporaryDirectory;

// 64 MiB, far above the files written here, so the byte limit matters only where a test passes its
// own.
constexpr qint64 byteLimit = 67108864;

// Gives a percent-encoded string, not a QUrl: a space in the name becomes "%20".
QVariant fileURI(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// Only ScreenCaptureError is turned into a result; any other exception goes through and fails the
// test.
ScreenCaptureResult readResult(const QVariant& uri, qint64 limit = byteLimit,
                               const PortalScreenshotFile::CancellationCheck& isCancelled = {})
{
    try {
        return PortalScreenshotFile::read(uri, limit, isCancelled);
    } catch (const ScreenCaptureError& error) {
        return error.failure();
    }
}

std::string describe(const ScreenCaptureResult& result)
{
    if (std::holds_alternative<ScreenCapturePayload>(result))
        return "captured";
    if (std::holds_alternative<ScreenCaptureCancelled>(result))
        return "cancelled";
    // Failures are told apart by their enum number, so a mismatch prints as, say, "failed 3"
    // against "failed 1".
    return "failed " + std::to_string(int(std::get<ScreenCaptureFailure>(result)));
}

// The CRC-32 that PNG chunks carry, worked out bit by bit; the nine characters "123456789" give
// 0xcbf43926.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        // 0u - 1u wraps to all ones and 0u - 0u is zero, so the polynomial is mixed in only when
        // the bit shifted out is set.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Overwrites four bytes in place, highest first: 8193 becomes 00 00 20 01. The array must already
// reach past at + 3.
void putBigEndian(QByteArray& data, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        data[at + i] = char((value >> (24 - 8 * i)) & 0xff);
}

// A small, valid PNG whose header announces another size: what it claims must be refused before anything of
// that size is allocated.
QByteArray pngClaimingSize(quint32 width, quint32 height)
{
    QByteArray png = test::desktopPNG(test::distinctPixels(2, 2));
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, ..., CRC over type and data.
    putBigEndian(png, 16, width);
    putBigEndian(png, 20, height);
    // The sum is taken last, over the changed sizes: 17 bytes from offset 12 are the type (4) and
    // the header's data (13), and the sum follows at 29. With the old sum a decoder could reject
    // the header as corrupt before its size was considered.
    putBigEndian(png, 29, crc32(png.mid(12, 17)));
    return png;
}

TEST(PortalScreenshotFile, AScreenshotBecomesOurOwnPNGAndTheDesktopsFileStays)
{
    const TemporaryDirectory folder;
    // A name with a space: the answer is a percent-encoded URL.
    const QString path = folder.filePath(QStringLiteral("Screenshot from today 1.png"));
    const QImage shown = test::distinctPixels(37, 23);
    const QByteArray desktopBytes = test::desktopPNG(shown);
    ASSERT_TRUE(test::writeFile(path, desktopBytes));

    const ScreenCaptureResult result = readResult(fileURI(path));

    ASSERT_TRUE(std::holds_alternative<ScreenCapturePayload>(result)) << describe(result);
    const auto& payload = std::get<ScreenCapturePayload>(result);
    // One point per pixel, in keeping with the 72 dpi checked below.
    EXPECT_EQ(payload.pointSize, QSizeF(37, 23));
    // Other bytes, without the text looked for next, but the same pixels: the image has to be
    // encoded anew, not passed through.
    EXPECT_NE(payload.pngData, desktopBytes);
    EXPECT_FALSE(payload.pngData.contains("a desktop"));
    const QImage ours = test::decodePNG(payload.pngData);
    EXPECT_EQ(ours.convertToFormat(QImage::Format_ARGB32), shown);
    // 72 / 0.0254 is 2834.6, which rounds to 2835 dots per metre.
    EXPECT_EQ(ours.dotsPerMeterX(), 2835); // 72 dpi
    EXPECT_EQ(ours.dotsPerMeterY(), 2835);
    EXPECT_EQ(test::fileBytes(path), desktopBytes);
}

TEST(PortalScreenshotFile, ADesktopsColourProfileIsAppliedNotCarriedOn)
{
    const TemporaryDirectory folder;
    const QString path = folder.filePath(QStringLiteral("shot.png"));
    QImage shown(2, 1, QImage::Format_RGB32);
    shown.setPixel(0, 0, qRgb(200, 100, 50));
    shown.setPixel(1, 0, qRgb(128, 128, 128));
    shown.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    ASSERT_TRUE(test::writeFile(path, test::desktopPNG(shown)));

    const ScreenCaptureResult result = readResult(fileURI(path));

    ASSERT_TRUE(std::holds_alternative<ScreenCapturePayload>(result)) << describe(result);
    const QImage ours = test::decodePNG(std::get<ScreenCapturePayload>(result).pngData);
    // An image without a profile is taken as sRGB, so either form is accepted; the pixel values
    // below show that the conversion was done.
    EXPECT_TRUE(!ours.colorSpace().isValid() || ours.colorSpace() == QColorSpace(QColorSpace::SRgb));
    // The same orange in sRGB has other numbers; a grey has the same in both.
    const QRgb orangeInSRGB = shown.convertedToColorSpace(QColorSpace::SRgb).pixel(0, 0);
    // If the conversion changed nothing, the next check would pass for an image whose profile was
    // merely dropped.
    ASSERT_NE(orangeInSRGB, shown.pixel(0, 0));
    EXPECT_EQ(ours.pixel(0, 0), orangeInSRGB);
    EXPECT_EQ(ours.pixel(1, 0), qRgb(128, 128, 128));
}

TEST(PortalScreenshotFile, WhatIsNoRegularFileIsRefusedWithoutWaiting)
{
    const TemporaryDirectory folder;
    const QString image = folder.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(test::writeFile(image, test::desktopPNG(test::distinctPixels(4, 4))));
    const QString fifo = folder.filePath(QStringLiteral("fifo.png"));
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here, so a reader that waits would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = folder.filePath(QStringLiteral("link.png"));
    // The link's target is a PNG that can be read, so a refusal is due to the link itself.
    ASSERT_TRUE(QFile::link(image, link));
    const QString directory = folder.filePath(QStringLiteral("folder.png"));
    ASSERT_TRUE(QDir().mkdir(directory));

    struct Case {
        const char* what;
        QString path;
    };
    const Case cases[] = {
        {"a FIFO nobody writes to", fifo},
        {"a link to a readable PNG", link},
        {"a folder", directory},
        {"a character device", QStringLiteral("/dev/null")},
        {"a missing file", folder.filePath(QStringLiteral("gone.png"))},
    };
    for (const Case& c : cases) {
        const ScreenCaptureResult result = readResult(fileURI(c.path));
        EXPECT_EQ(describe(result), describe(ScreenCaptureFailure::captureFailed)) << c.what;
    }
}

TEST(PortalScreenshotFile, AnAnswerThatNamesNoLocalFileIsRefused)
{
    const TemporaryDirectory folder;
    const QString image = folder.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(test::writeFile(image, test::desktopPNG(test::distinctPixels(4, 4))));
    // The encoded path begins with a slash, so a scheme and host can be put straight in front of
    // it to make a full URL.
    const QString encoded = QUrl::fromLocalFile(image).path(QUrl::FullyEncoded);

    struct Case {
        const char* what;
        QVariant uri;
    };
    // Most of these point at a PNG that exists and can be read, so it is the form of the answer
    // that gets them refused, not the file.
    const Case cases[] = {
        {"no uri at all", QVariant()},
        {"a number", QVariant(7)},
        {"a list of URLs", QVariant(QStringList{fileURI(image).toString()})},
        {"a bare path", QVariant(image)},
        {"another scheme", QVariant(QStringLiteral("http://localhost") + encoded)},
        {"another host", QVariant(QStringLiteral("file://elsewhere") + encoded)},
        {"a relative file URL", QVariant(QStringLiteral("file:shot.png"))},
        {"a query", QVariant(fileURI(image).toString() + QStringLiteral("?x=1"))},
        {"empty", QVariant(QString())},
    };
    for (const Case& c : cases) {
        const ScreenCaptureResult result = readResult(c.uri);
        EXPECT_EQ(describe(result), describe(ScreenCaptureFailure::captureFailed)) << c.what;
    }
    // The same file named properly, and through localhost, is read.
    EXPECT_EQ(describe(readResult(fileURI(image))), "captured");
    // In a file URL the host "localhost" means this machine, unlike the other host refused above.
    EXPECT_EQ(describe(readResult(QVariant(QStringLiteral("file://localhost") + encoded))), "captured");
}

TEST(PortalScreenshotFile, AnImagePastThePixelLimitsIsRefused)
{
    const TemporaryDirectory folder;
    struct Case {
        const char* what;
        QByteArray data;
        std::string expected;
    };
    // The first rows test one side at a time, with 16,384 still allowed. For 8,193 x 4,096 both
    // sides are within that, so it is the total of 33,558,528 pixels that is too large. The 3 x 3
    // header is within the limits but has too little data behind it, which must give the other
    // failure.
    const Case cases[] = {
        {"16,384 pixels wide", test::desktopPNG(test::distinctPixels(16384, 1)), "captured"},
        {"16,385 pixels wide", test::desktopPNG(test::distinctPixels(16385, 1)),
         describe(ScreenCaptureFailure::selectionTooLarge)},
        {"16,385 pixels high", test::desktopPNG(test::distinctPixels(1, 16385)),
         describe(ScreenCaptureFailure::selectionTooLarge)},
        {"a header claiming 8,193 x 4,096", pngClaimingSize(8193, 4096),
         describe(ScreenCaptureFailure::selectionTooLarge)},
        {"a header claiming 100,000 x 100,000", pngClaimingSize(100000, 100000),
         describe(ScreenCaptureFailure::selectionTooLarge)},
        {"a header claiming 3 x 3 over 2 x 2 pixels", pngClaimingSize(3, 3),
         describe(ScreenCaptureFailure::captureFailed)},
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString path = folder.filePath(QStringLiteral("shot-%1.png").arg(++index));
        ASSERT_TRUE(test::writeFile(path, c.data)) << c.what;
        EXPECT_EQ(describe(readResult(fileURI(path))), c.expected) << c.what;
    }
}

TEST(PortalScreenshotFile, OnlyAPNGOrJPEGImageWithinTheByteLimitIsRead)
{
    const TemporaryDirectory folder;
    const QImage shown = test::distinctPixels(8, 8);
    const QByteArray png = test::desktopPNG(shown);
    // Encodes the same picture in the named format, so these cases differ in format and not in
    // content.
    const auto encoded = [&](const char* format) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, format).write(shown);
        return data;
    };

    struct Case {
        const char* what;
        QByteArray data;
        qint64 limit;
        std::string expected;
    };
    // The limit is inclusive: a file of exactly that many bytes is read, and one byte more gives
    // selectionTooLarge. The BMP is a complete image, so it is its format that is refused. The
    // JPEG is lossy, and only its outcome is compared.
    const Case cases[] = {
        {"a PNG exactly at the limit", png, png.size(), "captured"},
        {"a PNG one byte past the limit", png, png.size() - 1, describe(ScreenCaptureFailure::selectionTooLarge)},
        {"a JPEG", encoded("jpeg"), byteLimit, "captured"},
        {"a BMP", encoded("bmp"), byteLimit, describe(ScreenCaptureFailure::captureFailed)},
        {"an empty file", QByteArray(), byteLimit, describe(ScreenCaptureFailure::captureFailed)},
        {"text", QByteArray("not an image at all"), byteLimit, describe(ScreenCaptureFailure::captureFailed)},
        {"a PNG cut short", png.left(png.size() / 2), byteLimit, describe(ScreenCaptureFailure::captureFailed)},
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString path = folder.filePath(QStringLiteral("shot-%1.png").arg(++index));
        ASSERT_TRUE(test::writeFile(path, c.data)) << c.what;
        EXPECT_EQ(describe(readResult(fileURI(path), c.limit)), c.expected) << c.what;
    }
}

TEST(PortalScreenshotFile, AReadingCancelledOnTheWayGivesNoImage)
{
    const TemporaryDirectory folder;
    const QString path = folder.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(test::writeFile(path, test::desktopPNG(test::distinctPixels(4, 4))));

    // The check says no for the first allowedChecks calls and yes from then on: with 2, the third
    // call cancels. The last round allows three, so the reading has to ask at least four times, or
    // it would end as "captured".
    for (int allowedChecks = 0; allowedChecks < 4; ++allowedChecks) {
        int checks = 0;
        const ScreenCaptureResult result =
            readResult(fileURI(path), byteLimit, [&] { return checks++ >= allowedChecks; });
        // A reading stopped this way ends as captureFailed, not as a cancelled result.
        EXPECT_EQ(describe(result), describe(ScreenCaptureFailure::captureFailed)) << allowedChecks;
    }
}

} // namespace
} // namespace lumaroo
