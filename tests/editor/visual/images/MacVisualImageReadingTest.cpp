#include "editor/visual/images/MacVisualImageReading.h"

#include "ImageTestFiles.h"
#include "support/TemporaryDirectory.h"
#include "support/UnprivilegedFileAccess.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {
namespace {

using namespace MacVisualImageReading;
using namespace ImageTestFiles;
using Placeholder = MacVisualImagePlaceholder;

constexpr qint64 sixteenMiB = 16777216;
constexpr qint64 sixtyFourMiB = 67108864;

MacVisualImageSampling sampling(QSizeF bounds, qreal backingScale, qint64 byteLimit)
{
    return {bounds, 1, backingScale, byteLimit};
}

std::string describe(const MacVisualImageResult& result)
{
    if (const auto* placeholder = std::get_if<Placeholder>(&result))
        return std::string("placeholder ") + placeholderRawValue(*placeholder);
    const auto& thumbnail = std::get<MacVisualImageThumbnail>(result);
    return "image " + std::to_string(thumbnail.image.width()) + "x" + std::to_string(thumbnail.image.height());
}

// The thumbnail of a result, failing the test when it is a placeholder.
const MacVisualImageThumbnail& thumbnailOf(const MacVisualImageResult& result)
{
    static const MacVisualImageThumbnail none;
    const auto* thumbnail = std::get_if<MacVisualImageThumbnail>(&result);
    EXPECT_NE(thumbnail, nullptr) << describe(result);
    return thumbnail ? *thumbnail : none;
}

bool isRed(QRgb pixel)
{
    return qRed(pixel) > 200 && qBlue(pixel) < 60;
}
bool isBlue(QRgb pixel)
{
    return qBlue(pixel) > 200 && qRed(pixel) < 60;
}

// A folder of images that relative destinations resolve against.
struct ImageFolder {
    test::TemporaryDirectory dir;

    QString path(const QString& name) const { return dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    MacVisualImageResourceContext context() const { return {QUrl::fromLocalFile(dir.path() + u'/'), {}, 0}; }
    MacVisualImageResult read(const QString& destination, const LocalReadEnvironment& environment = {}) const
    {
        return readLocalImageThumbnail(destination, context(), sampling({700, 500}, 1, sixteenMiB), environment);
    }
};

TEST(MacVisualImageReading, FitNeverEnlargesAndKeepsTheAspect)
{
    struct Case {
        QSizeF size, bounds, expected;
    };
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    const Case cases[] = {
        {{300, 200}, {700, 500}, {300, 200}},
        {{4000, 3000}, {700, 600}, {700, 525}},
        {{3000, 4000}, {700, 600}, {450, 600}},
        // A bound below one point leaves that side one point long.
        {{400, 200}, {0, 1000}, {1, 0.5}},
        {{400, 200}, {nan, 1000}, {1, 0.5}},
        {{0, 200}, {700, 500}, {1, 1}},
        {{-5, 200}, {700, 500}, {1, 1}},
        {{nan, 200}, {700, 500}, {1, 1}},
        {{std::numeric_limits<qreal>::infinity(), 200}, {700, 500}, {1, 1}},
    };
    for (const Case& c : cases) {
        const QSizeF fitted = fitImageSize(c.size, c.bounds);
        EXPECT_DOUBLE_EQ(fitted.width(), c.expected.width()) << c.size.width() << "x" << c.size.height();
        EXPECT_DOUBLE_EQ(fitted.height(), c.expected.height()) << c.size.width() << "x" << c.size.height();
    }
}

TEST(MacVisualImageReading, TheLongestSideShrinksUntilTheBitmapFitsTheByteLimit)
{
    struct Case {
        int sizeClass;
        qint64 byteLimit;
        qreal width, height;
        int expected;
    };
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    const qreal infinity = std::numeric_limits<qreal>::infinity();
    const Case cases[] = {
        {1600, sixteenMiB, 4000, 3000, 1600},
        {1600, sixteenMiB, 3000, 4000, 1600},
        {1024, sixteenMiB, 300, 200, 300}, // never beyond the image's own longest side
        {512, 1024, 100, 100, 16},         // a 16-pixel row takes 64 bytes, 1,024 / 16 = 64
        // The square root guesses 223, but each row of 5 is padded: 200 pixels are 800 bytes, 4,000 / 5 = 800.
        {512, 4000, 1000, 20, 200},
        // Upright, each row of 5 pixels takes a padded 64 bytes: 4,000 / 64 leaves 62 rows.
        {512, 4000, 20, 1000, 62},
        {3072, sixteenMiB, 4000, 3000, 2361},
        {4096, sixteenMiB, 1.5, 1, 1},
        {4096, 0, 100, 100, 1},
        {4096, -1, 100, 100, 1},
        {1, sixteenMiB, 100, 100, 1},
        {1600, sixteenMiB, 0, 100, 1},
        {1600, sixteenMiB, 100, -1, 1},
        {1600, sixteenMiB, nan, 100, 1},
        {1600, sixteenMiB, 100, nan, 1},
        {1600, sixteenMiB, infinity, 100, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(maxPixelSizeWithinByteLimit(c.sizeClass, c.byteLimit, c.width, c.height), c.expected)
            << c.sizeClass << " " << c.byteLimit << " " << c.width << "x" << c.height;
    }
    EXPECT_EQ(bitmapBytesPerRow(16), 64);
    EXPECT_EQ(bitmapBytesPerRow(17), 128);
    EXPECT_EQ(bitmapBytesPerRow(1600), 6400);
}

TEST(MacVisualImageReading, TheTargetIsTheSizeClassOfTheBoxOnThisScreen)
{
    struct Case {
        QSizeF image, bounds;
        qreal backingScale;
        qint64 byteLimit;
        int expected;
    };
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    const qint64 ample = qint64(1) << 34;
    const Case cases[] = {
        {{300, 200}, {700, 500}, 2, sixteenMiB, 300},
        {{4000, 3000}, {700, 600}, 2, sixteenMiB, 1600},
        {{5000, 5000}, {512, 512}, 1, ample, 512},
        {{5000, 5000}, {513, 513}, 1, ample, 1024},
        {{5000, 5000}, {1600, 1600}, 1, ample, 1600},
        {{5000, 5000}, {1601, 1601}, 1, ample, 2048},
        {{5000, 5000}, {3000, 3000}, 1, ample, 3072},
        {{5000, 5000}, {3073, 3073}, 1, ample, 4096},
        {{10000, 8000}, {2000, 2000}, 4, ample, 4096},
        // The backing scale counts between 1 and 4; what is no number counts as 1.
        {{4000, 3000}, {700, 600}, 8, ample, 3072},
        {{4000, 3000}, {700, 600}, 4, ample, 3072},
        {{4000, 3000}, {700, 600}, 0.5, ample, 1024},
        {{4000, 3000}, {700, 600}, nan, ample, 1024},
        {{4000, 3000}, {700, 600}, 8, sixteenMiB, 2361},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(thumbnailTargetPixelSize(c.image, c.image, sampling(c.bounds, c.backingScale, c.byteLimit)),
                  c.expected)
            << c.image.width() << "x" << c.image.height() << " in " << c.bounds.width() << "x" << c.bounds.height()
            << " at " << c.backingScale;
    }
}

TEST(MacVisualImageReading, AQuarterTurnSwapsWidthAndHeight)
{
    using T = QImageIOHandler::Transformation;
    struct Case {
        QImageIOHandler::Transformations transformation;
        bool swaps;
    };
    // The eight orientations a file can ask for; the last four (5 to 8) turn the picture on its side.
    const Case cases[] = {
        {T::TransformationNone, false},
        {T::TransformationMirror, false},
        {T::TransformationRotate180, false},
        {T::TransformationFlip, false},
        {T::TransformationFlipAndRotate90, true},
        {T::TransformationRotate90, true},
        {T::TransformationMirrorAndRotate90, true},
        {T::TransformationRotate270, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orientedPixelSize(c.transformation, 3000, 2000), c.swaps ? QSizeF(2000, 3000) : QSizeF(3000, 2000))
            << int(c.transformation);
    }
}

TEST(MacVisualImageReading, AThumbnailIsDecodedAtTheSizeClassAndCountsFourBytesAPixel)
{
    struct Case {
        const char* name;
        QSize image;
        std::optional<MacVisualImageSampling> sampling;
        QSize expected;
    };
    const Case cases[] = {
        {"small image, large box", {300, 200}, sampling({700, 500}, 2, sixteenMiB), {300, 200}},
        {"box of 800 device pixels", {2000, 1500}, sampling({400, 300}, 2, sixteenMiB), {1024, 768}},
        {"portrait", {1500, 2000}, sampling({300, 400}, 2, sixteenMiB), {768, 1024}},
        {"byte limit of 1,024", {1000, 1000}, sampling({700, 500}, 2, 1024), {16, 16}},
        {"no sampling", {2000, 1000}, std::nullopt, {1600, 800}},
        {"no sampling, small image", {100, 50}, std::nullopt, {100, 50}},
    };
    for (const Case& c : cases) {
        QByteArray bytes = pngBytes(c.image.width(), c.image.height());
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        const MacVisualImageResult result = decodeImageThumbnail(buffer, c.sampling, Placeholder::unsupported);
        const MacVisualImageThumbnail& thumbnail = thumbnailOf(result);
        EXPECT_EQ(thumbnail.image.size(), c.expected) << c.name;
        // Laid out at one source pixel a point, whatever the thumbnail's own size.
        EXPECT_EQ(thumbnail.logicalSize, QSizeF(c.image)) << c.name;
        EXPECT_EQ(thumbnail.sourcePixelSize, QSizeF(c.image)) << c.name;
        EXPECT_EQ(thumbnail.image.depth(), 32) << c.name;
        const qint64 limit = c.sampling ? c.sampling->byteLimit : defaultThumbnailByteLimit;
        EXPECT_LE(bitmapBytesPerRow(thumbnail.image.width()) * thumbnail.image.height(), limit) << c.name;
        if (!thumbnail.image.isNull()) {
            EXPECT_TRUE(isRed(thumbnail.image.pixel(0, 0))) << c.name;
            EXPECT_TRUE(isBlue(thumbnail.image.pixel(thumbnail.image.width() - 1, 0))) << c.name;
        }
    }
}

TEST(MacVisualImageReading, WhatCannotBeShownGivesTheFallback)
{
    QByteArray png = pngBytes(100, 100);
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
                     "<rect width=\"100\" height=\"100\" fill=\"red\"/></svg>";
    QByteArray heic = QByteArray::fromHex("0000001866747970686569630000000068656963") + QByteArray(64, '\0');
    QByteArray garbage = "this is no picture at all";
    QByteArray truncated = png.left(40);
    struct Case {
        const char* name;
        QByteArray* bytes;
        MacVisualImageSampling sampling;
    };
    const Case cases[] = {
        {"not even one pixel fits the byte limit", &png, sampling({700, 500}, 1, 10)},
        {"vector drawing", &svg, sampling({700, 500}, 1, sixteenMiB)},
        {"HEIC, which nothing here decodes", &heic, sampling({700, 500}, 1, sixteenMiB)},
        {"no image", &garbage, sampling({700, 500}, 1, sixteenMiB)},
        {"header without pixels", &truncated, sampling({700, 500}, 1, sixteenMiB)},
    };
    for (const Case& c : cases) {
        QBuffer buffer(c.bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        for (const Placeholder fallback : {Placeholder::unsupported, Placeholder::remote}) {
            EXPECT_EQ(decodeImageThumbnail(buffer, c.sampling, fallback), MacVisualImageResult(fallback)) << c.name;
        }
    }
}

TEST(MacVisualImageReading, PicturesAboveOneHundredMegapixelsAreRefusedByTheirHeader)
{
    // The claimed frame decodes (as grey) at 10,000 x 10,000 pixels: only the header check refuses one more column.
    struct Case {
        quint16 width, height;
        bool decoded;
    };
    const Case cases[] = {{10000, 10000, true}, {10001, 10000, false}, {10000, 10001, false}, {65535, 65535, false}};
    for (const Case& c : cases) {
        QByteArray bytes = jpegClaiming(c.width, c.height);
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        const MacVisualImageResult result =
            decodeImageThumbnail(buffer, sampling({700, 500}, 1, sixteenMiB), Placeholder::unsupported);
        if (c.decoded) {
            EXPECT_EQ(thumbnailOf(result).sourcePixelSize, QSizeF(c.width, c.height));
            EXPECT_EQ(thumbnailOf(result).image.size(), QSize(512, 512));
        } else {
            EXPECT_EQ(result, MacVisualImageResult(Placeholder::unsupported))
                << c.width << "x" << c.height << " gave " << describe(result);
        }
    }
}

TEST(MacVisualImageReading, ARotatedJpegIsShownUpright)
{
    if (!QImageWriter(QStringLiteral("x.jpg")).supportsOption(QImageIOHandler::ImageTransformation)) {
        GTEST_SKIP() << "the JPEG writer cannot record an orientation";
    }
    // Orientation 6: the stored picture is turned a quarter clockwise for display, red half on top.
    QByteArray bytes = encoded(twoColourImage(300, 200), "jpeg", QImageIOHandler::TransformationRotate90);
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    const MacVisualImageResult result =
        decodeImageThumbnail(buffer, sampling({100, 100}, 1, sixteenMiB), Placeholder::unsupported);
    const MacVisualImageThumbnail& thumbnail = thumbnailOf(result);
    EXPECT_EQ(thumbnail.sourcePixelSize, QSizeF(200, 300));
    EXPECT_EQ(thumbnail.logicalSize, QSizeF(200, 300));
    ASSERT_EQ(thumbnail.image.size(), QSize(200, 300));
    EXPECT_TRUE(isRed(thumbnail.image.pixel(100, 10)));
    EXPECT_TRUE(isBlue(thumbnail.image.pixel(100, 290)));
}

TEST(MacVisualImageReading, TiffAndWebPDecodeWhereTheirReadersAreInstalled)
{
    int decoded = 0;
    for (const char* format : {"tiff", "webp"}) {
        if (!QImageWriter::supportedImageFormats().contains(format))
            continue;
        QByteArray bytes = encoded(twoColourImage(2000, 1000), format);
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        const MacVisualImageResult result =
            decodeImageThumbnail(buffer, sampling({400, 400}, 1, sixteenMiB), Placeholder::unsupported);
        EXPECT_EQ(thumbnailOf(result).image.size(), QSize(512, 256)) << format;
        ++decoded;
    }
    if (decoded == 0)
        GTEST_SKIP() << "no TIFF or WebP reader installed";
}

TEST(MacVisualImageReading, DownloadedBytesDecodeWithinTheirSizeLimit)
{
    const MacVisualImageSampling box = sampling({700, 500}, 1, sixteenMiB);
    EXPECT_EQ(thumbnailOf(decodeRemoteImageData(pngBytes(300, 200), box)).image.size(), QSize(300, 200));
    EXPECT_EQ(decodeRemoteImageData({}, box), MacVisualImageResult(Placeholder::remote));
    EXPECT_EQ(decodeRemoteImageData("<html>not found</html>", box), MacVisualImageResult(Placeholder::remote));
    // A valid picture followed by padding is still refused once the bytes pass 64 MiB.
    QByteArray padded = pngBytes(30, 20);
    padded.resize(sixtyFourMiB, '\0');
    EXPECT_EQ(thumbnailOf(decodeRemoteImageData(padded, box)).image.size(), QSize(30, 20));
    padded.append('\0');
    EXPECT_EQ(decodeRemoteImageData(padded, box), MacVisualImageResult(Placeholder::remote));
}

// A sparse file of the given size that starts with a small valid picture.
void writePaddedImage(const QString& path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pngBytes(30, 20));
    ASSERT_TRUE(file.resize(size));
}

TEST(MacVisualImageReading, LocalFilesThatAreNoPlainReadableImageGiveAPlaceholder)
{
    ImageFolder folder;
    folder.write(QStringLiteral("picture.png"), pngBytes(300, 200));
    folder.write(QStringLiteral("sub folder/picture.png"), pngBytes(30, 20));
    folder.write(QStringLiteral("empty.png"), {});
    folder.write(QStringLiteral("notes.png"), "no picture");
    folder.write(QStringLiteral("photo.heic"), QByteArray::fromHex("0000001866747970686569630000000068656963"));
    writePaddedImage(folder.path(QStringLiteral("largest.png")), sixtyFourMiB);
    writePaddedImage(folder.path(QStringLiteral("too large.png")), sixtyFourMiB + 1);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.path(QStringLiteral("pipe.png"))).constData(), 0600), 0);
    ASSERT_TRUE(QDir(folder.dir.path()).mkdir(QStringLiteral("folder.png")));
    ASSERT_TRUE(QFile::link(folder.path(QStringLiteral("folder.png")), folder.path(QStringLiteral("link.png"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder.path(QStringLiteral("zero.png"))));

    struct Case {
        QString destination;
        std::variant<QSize, Placeholder> expected;
        bool decoded;
    };
    const QString absolute = folder.path(QStringLiteral("picture.png"));
    // Whether the file is opened and handed to a decoder; pipes, devices, folders and sizes out of bounds never are.
    const Case cases[] = {
        {QStringLiteral("picture.png"), QSize(300, 200), true},
        {absolute, QSize(300, 200), true},
        {QUrl::fromLocalFile(absolute).toString(), QSize(300, 200), true},
        {QStringLiteral("sub%20folder/picture.png"), QSize(30, 20), true},
        {QStringLiteral("largest.png"), QSize(30, 20), true},
        {QStringLiteral("notes.png"), Placeholder::unsupported, true},
        {QStringLiteral("photo.heic"), Placeholder::unsupported, true},
        {QStringLiteral("missing.png"), Placeholder::unavailable, false},
        {QStringLiteral("//example.com/picture.png"), Placeholder::unavailable, false},
        {QStringLiteral("empty.png"), Placeholder::unsupported, false},
        {QStringLiteral("too large.png"), Placeholder::unsupported, false},
        {QStringLiteral("pipe.png"), Placeholder::unsupported, false},
        {QStringLiteral("folder.png"), Placeholder::unsupported, false},
        {QStringLiteral("link.png"), Placeholder::unsupported, false},
        {QStringLiteral("zero.png"), Placeholder::unsupported, false},
        {QStringLiteral("/dev/zero"), Placeholder::unsupported, false},
        {QStringLiteral("https://example.com/picture.png"), Placeholder::remote, false},
        {QStringLiteral("https://user@example.com/picture.png"), Placeholder::remote, false},
        {QStringLiteral("HTTP://user:secret@example.com/picture.png"), Placeholder::remote, false},
    };
    for (const Case& c : cases) {
        bool opened = false;
        LocalReadEnvironment environment;
        environment.opened = [&](int) { opened = true; };
        const MacVisualImageResult result = folder.read(c.destination, environment);
        if (const auto* size = std::get_if<QSize>(&c.expected)) {
            EXPECT_EQ(thumbnailOf(result).image.size(), *size) << c.destination.toStdString();
        } else {
            EXPECT_EQ(result, MacVisualImageResult(std::get<Placeholder>(c.expected)))
                << c.destination.toStdString() << " gave " << describe(result);
        }
        EXPECT_EQ(opened, c.decoded) << c.destination.toStdString();
    }
    EXPECT_EQ(readLocalImageThumbnail(QStringLiteral("picture.png"), {}, sampling({700, 500}, 1, sixteenMiB)),
              MacVisualImageResult(Placeholder::unavailable));
}

TEST(MacVisualImageReading, OnlyTheFileThatWasCheckedIsDecoded)
{
    ImageFolder folder;
    folder.write(QStringLiteral("picture.png"), pngBytes(300, 200));
    folder.write(QStringLiteral("other.png"), pngBytes(40, 30));
    const QString picture = folder.path(QStringLiteral("picture.png"));
    const QString pipe = folder.path(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    struct Case {
        const char* name;
        std::function<void()> swap;
    };
    const Case cases[] = {
        {"another picture",
         [&] {
             ASSERT_EQ(::rename(QFile::encodeName(folder.path(QStringLiteral("other.png"))).constData(),
                                QFile::encodeName(picture).constData()),
                       0);
         }},
        {"a pipe",
         [&] { ASSERT_EQ(::rename(QFile::encodeName(pipe).constData(), QFile::encodeName(picture).constData()), 0); }},
        {"nothing", [&] { ASSERT_TRUE(QFile::remove(picture)); }},
    };
    for (const Case& c : cases) {
        folder.write(QStringLiteral("picture.png"), pngBytes(300, 200));
        int swaps = 0;
        LocalReadEnvironment environment;
        environment.opened = [&](int) {
            ++swaps;
            c.swap();
        };
        EXPECT_EQ(thumbnailOf(folder.read(QStringLiteral("picture.png"), environment)).image.size(), QSize(300, 200))
            << c.name;
        EXPECT_EQ(swaps, 1) << c.name;
        QFile::remove(picture);
    }
}

TEST(MacVisualImageReading, WebAddressesGoToTheRemoteLoaderWhenOneIsGiven)
{
    ImageFolder folder;
    QList<QUrl> asked;
    LocalReadEnvironment environment;
    environment.loadRemoteSynchronously = [&](const QUrl& url, const MacVisualImageSampling& given) {
        asked.append(url);
        EXPECT_EQ(given, sampling({700, 500}, 1, sixteenMiB));
        return MacVisualImageResult(Placeholder::unsupported);
    };
    EXPECT_EQ(folder.read(QStringLiteral("https://example.com/a.png"), environment),
              MacVisualImageResult(Placeholder::unsupported));
    // An address the loader must not fetch never reaches it, and is no local file either.
    EXPECT_EQ(folder.read(QStringLiteral("https://user@example.com/a.png"), environment),
              MacVisualImageResult(Placeholder::remote));
    EXPECT_EQ(asked, QList<QUrl>{QUrl(QStringLiteral("https://example.com/a.png"))});
}

TEST(MacVisualImageReading, EveryStartedAccessIsStoppedOnEveryPath)
{
    ImageFolder folder;
    folder.write(QStringLiteral("picture.png"), pngBytes(30, 20));
    folder.write(QStringLiteral("notes.png"), "no picture");
    const QUrl first = QUrl::fromLocalFile(folder.path(QStringLiteral("first")));
    const QUrl refused = QUrl::fromLocalFile(folder.path(QStringLiteral("refused")));
    const QUrl second = QUrl::fromLocalFile(folder.path(QStringLiteral("second")));
    MacVisualImageResourceContext context = folder.context();
    context.accessURLs = {first, refused, second};

    struct Case {
        QString destination;
        bool resolves;
    };
    const Case cases[] = {
        {QStringLiteral("picture.png"), true},
        {QStringLiteral("notes.png"), true},
        {QStringLiteral("missing.png"), true},
        {QStringLiteral("//example.com/picture.png"), false},
    };
    for (const Case& c : cases) {
        QList<QUrl> started;
        QList<QUrl> stopped;
        LocalReadEnvironment environment;
        environment.access.start = [&](const QUrl& url) {
            started.append(url);
            return url != refused;
        };
        environment.access.stop = [&](const QUrl& url) { stopped.append(url); };
        readLocalImageThumbnail(c.destination, context, sampling({700, 500}, 1, sixteenMiB), environment);
        const QUrl resolved = QUrl::fromLocalFile(folder.path(c.destination));
        const QList<QUrl> expectedStarts =
            c.resolves ? QList<QUrl>{first, refused, second, resolved} : QList<QUrl>{first, refused, second};
        const QList<QUrl> expectedStops =
            c.resolves ? QList<QUrl>{resolved, first, second} : QList<QUrl>{first, second};
        EXPECT_EQ(started, expectedStarts) << c.destination.toStdString();
        EXPECT_EQ(stopped, expectedStops) << c.destination.toStdString();
    }
}

TEST(MacVisualImageReading, FilesThePermissionsRefuseGivePermissionDenied)
{
    ImageFolder folder;
    folder.write(QStringLiteral("locked/picture.png"), pngBytes(30, 20));
    folder.write(QStringLiteral("closed.png"), pngBytes(30, 20));
    // Only what the test locks may refuse: the temporary folder itself must be open to the reader.
    ASSERT_TRUE(test::UnprivilegedFileAccess::reach(folder.dir.path()));
    const QByteArray locked = QFile::encodeName(folder.path(QStringLiteral("locked")));
    const QByteArray closed = QFile::encodeName(folder.path(QStringLiteral("closed.png")));
    ASSERT_EQ(::chmod(locked.constData(), 0), 0);
    ASSERT_EQ(::chmod(closed.constData(), 0), 0);
    std::optional<MacVisualImageResult> inLockedFolder;
    std::optional<MacVisualImageResult> closedFile;
    {
        // Root reads through every permission: the reads run as another user, and are skipped where that fails.
        const test::UnprivilegedFileAccess unprivileged;
        if (test::UnprivilegedFileAccess::isDenied(folder.path(QStringLiteral("closed.png")))) {
            inLockedFolder = folder.read(QStringLiteral("locked/picture.png"));
            closedFile = folder.read(QStringLiteral("closed.png"));
        }
    }
    ASSERT_EQ(::chmod(locked.constData(), 0700), 0);
    ASSERT_EQ(::chmod(closed.constData(), 0600), 0);
    if (!closedFile)
        GTEST_SKIP() << "running as root without the right to change user: permissions refuse nothing";
    EXPECT_EQ(*inLockedFolder, MacVisualImageResult(Placeholder::permissionDenied)) << describe(*inLockedFolder);
    EXPECT_EQ(*closedFile, MacVisualImageResult(Placeholder::permissionDenied)) << describe(*closedFile);
}

} // namespace
} // namespace lumaroo
