/*
 * Checks how a plan and its tile images become a PNG, mostly with small plans whose right pixels
 * can be written down. A test builds a Plan, or has planScreenCapture make one, and hands it with
 * a tile source to render(), which returns the payload or the failure in one variant. decoded()
 * turns a payload back into pixels and firstDifference() names the first wrong one, while
 * physicalPixelsPerMetre() reads the resolution from the raw bytes. Other tests count calls to the
 * source and to the cancellation check to see where a rendering stops.
 */
#include "capture/geometry/ScreenCaptureRendering.h"

#include <QColor>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace lumaroo {
namespace {

using ScreenCaptureGeometry::Plan;
using ScreenCaptureGeometry::Tile;
using ScreenCaptureRendering::encodePNG;
using ScreenCaptureRendering::pngByteLimit;
using ScreenCaptureRendering::renderCapturePNG;

using Rendered = std::variant<ScreenCapturePayload, ScreenCaptureFailure>;

// Folds a thrown ScreenCaptureError into the result, so a test can compare success and failure
// with one EXPECT_EQ. Other exceptions are not caught here: a source's std::runtime_error that
// comes back as captureFailed was translated by renderCapturePNG itself.
Rendered render(const Plan& plan, const ScreenCaptureRendering::TileImageSource& source,
                const ScreenCaptureRendering::CancellationCheck& isCancelled = {}, qint64 byteLimit = pngByteLimit)
{
    try {
        return renderCapturePNG(plan, byteLimit, source, isCancelled);
    } catch (const ScreenCaptureError& error) {
        return error.failure();
    }
}

QImage solid(QSize size, QColor colour)
{
    // RGB32 has no alpha channel, so tiles made here count as opaque; the alpha test relies on
    // that.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Every screen shows one colour, by its identifier; the tile image has the destination's size.
QImage solidTile(const Tile& tile)
{
    // The identifier wraps at four: 1 is red, 2 is blue, and 7 gives 7 % 4 = 3, green.
    static const QColor colours[] = {Qt::black, Qt::red, Qt::blue, Qt::green};
    return solid(tile.destinationRect.size(), colours[tile.displayID % 4]);
}

QImage decoded(const Rendered& rendered)
{
    const auto* payload = std::get_if<ScreenCapturePayload>(&rendered);
    // A failure decodes to a null image, which firstDifference() then reports as 0 x 0.
    if (!payload)
        return {};
    // ARGB32 holds unpremultiplied colour, so whatever format the PNG reader chose, the pixels
    // compare directly with qRgb and qRgba values.
    return QImage::fromData(payload->pngData, "PNG").convertToFormat(QImage::Format_ARGB32);
}

// Where the image first differs from the expected pixels, or nothing.
std::string firstDifference(const QImage& image, QSize size, const std::function<QRgb(int x, int y)>& expected)
{
    // The size comes first because the loops run over the expected size, and pixel() is only valid
    // inside the image.
    if (image.size() != size)
        return "the image is " + std::to_string(image.width()) + " x " + std::to_string(image.height());
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if (image.pixel(x, y) != expected(x, y))
                return "pixel " + std::to_string(x) + ", " + std::to_string(y) + " is " +
                       QColor::fromRgba(image.pixel(x, y)).name(QColor::HexArgb).toStdString();
        }
    }
    // An empty string means that all pixels matched, which is why callers compare the result with
    // "".
    return {};
}

// The pixels per metre of the PNG's pHYs chunk, read from the bytes; nothing when there is no such chunk
// or its unit is not the metre.
std::optional<QPoint> physicalPixelsPerMetre(const QByteArray& png)
{
    // A PNG is a row of chunks: four bytes of length, four of type, the data, then a four-byte
    // checksum that the length leaves out. The first chunk, IHDR, holds 13 bytes, so the walk goes
    // from 8 to 16 + 13 + 4 = 33.
    qsizetype at = 8; // past the signature
    while (at + 8 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(at + 4, 4);
        const qsizetype data = at + 8;
        // A pHYs chunk holds four bytes for x, four for y and one for the unit. The size check
        // keeps the reads inside the array when the data is cut short.
        if (type == "pHYs" && length == 9 && data + 9 <= png.size()) {
            if (png[data + 8] != 1)
                return std::nullopt;
            return QPoint(int(qFromBigEndian<quint32>(png.constData() + data)),
                          int(qFromBigEndian<quint32>(png.constData() + data + 4)));
        }
        at = data + qsizetype(length) + 4;
    }
    return std::nullopt;
}

int dotsPerInch(int pixelsPerMetre)
{
    // An inch is 0.0254 metres. The PNG stores whole pixels per metre, so the product needs
    // rounding: 2835 * 0.0254 = 72.009 becomes 72.
    return int(std::lround(pixelsPerMetre * 0.0254));
}

TEST(ScreenCaptureRendering, TilesLandInTheirDestinationsAndTheRestStaysTransparent)
{
    // Two tiles side by side, the second shorter, and a strip on the right that no screen covers.
    const Plan plan{QRectF(0, 0, 10, 4), 1, 10, 4, {{1, {}, QRect(0, 0, 4, 4)}, {2, {}, QRect(4, 0, 4, 3)}}};
    const QImage image = decoded(render(plan, solidTile));
    EXPECT_EQ(firstDifference(image, QSize(10, 4),
                              [](int x, int y) {
                                  if (x < 4)
                                      return qRgb(255, 0, 0);
                                  // Row 3 below the shorter second tile falls through to
                                  // transparent, as do columns 8 and 9.
                                  if (x < 8 && y < 3)
                                      return qRgb(0, 0, 255);
                                  return qRgba(0, 0, 0, 0);
                              }),
              "");
}

TEST(ScreenCaptureRendering, OnlyACaptureThatScreensCoverOpaquelyLosesItsAlphaChannel)
{
    const auto translucent = [](const Tile& tile) {
        QImage image(tile.destinationRect.size(), QImage::Format_ARGB32);
        image.fill(QColor(0, 0, 255, 128));
        return image;
    };
    const Plan halves{QRectF(0, 0, 8, 4), 1, 8, 4, {{1, {}, QRect(0, 0, 4, 4)}, {2, {}, QRect(4, 0, 4, 4)}}};
    // The second tile starts at x = 5, so column 4 belongs to no tile; that one column must be
    // enough to keep the alpha channel.
    const Plan gap{QRectF(0, 0, 8, 4), 1, 8, 4, {{1, {}, QRect(0, 0, 4, 4)}, {2, {}, QRect(5, 0, 3, 4)}}};
    const struct {
        const char* name;
        Plan plan;
        ScreenCaptureRendering::TileImageSource tiles;
        bool alpha;
        QRgb rightmostPixel;
    } cases[] = {
        {"covered by opaque screens", halves, solidTile, false, qRgb(0, 0, 255)},
        {"a column between the tiles", gap, solidTile, true, qRgb(0, 0, 255)},
        {"a translucent tile", halves,
         [&](const Tile& tile) { return tile.displayID == 2 ? translucent(tile) : solidTile(tile); }, true,
         qRgba(0, 0, 255, 128)},
    };
    for (const auto& c : cases) {
        const Rendered rendered = render(c.plan, c.tiles);
        ASSERT_TRUE(std::holds_alternative<ScreenCapturePayload>(rendered)) << c.name;
        // The alpha channel is looked up on the image as the reader returns it. decoded() would
        // not do here, as it converts to ARGB32, which has an alpha channel in any case.
        const QImage image = QImage::fromData(std::get<ScreenCapturePayload>(rendered).pngData, "PNG");
        EXPECT_EQ(image.hasAlphaChannel(), c.alpha) << c.name;
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(argb.pixel(0, 0), qRgb(255, 0, 0)) << c.name;
        EXPECT_EQ(argb.pixel(7, 3), c.rightmostPixel) << c.name;
        // Pixel 4, 2 lies in the uncovered column of the gap plan. In the other plans it is inside
        // the second tile and must match that tile's far corner.
        EXPECT_EQ(argb.pixel(4, 2), c.plan == gap ? qRgba(0, 0, 0, 0) : argb.pixel(7, 3)) << c.name;
    }
}

TEST(ScreenCaptureRendering, ATileImageOfAnotherSizeIsScaledIntoPlace)
{
    // Four coloured quadrants; their outer corners keep the pure colour whatever the smoothing.
    const auto quadrants = [](QSize size, double devicePixelRatio) {
        QImage image(size, QImage::Format_RGB32);
        const int w = size.width() / 2;
        const int h = size.height() / 2;
        image.fill(Qt::red);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                if (x >= w || y >= h)
                    image.setPixel(x, y,
                                   x >= w && y >= h ? qRgb(255, 255, 0)
                                   : x >= w         ? qRgb(0, 0, 255)
                                                    : qRgb(0, 255, 0));
            }
        }
        // At ratio 2 a 16 x 16 image has a logical size of 8 x 8, yet all 16 pixels across must be
        // shrunk into the destination, not just the first 8.
        image.setDevicePixelRatio(devicePixelRatio);
        return image;
    };
    struct Case {
        const char* name;
        QSize size;
        double devicePixelRatio;
        // Set where the image is narrower than the destination's 8 pixels, so that the border
        // between red and blue is stretched.
        bool enlargedAcross;
    };
    const Case cases[] = {
        {"scaled up from a scale-1 screen", QSize(2, 2), 1, true},
        {"scaled down", QSize(32, 32), 1, false},
        {"a frozen screen that knows its ratio", QSize(16, 16), 2, false},
        {"stretched unevenly", QSize(4, 12), 1, true},
    };
    // The tile fills pixels 2 to 9 each way, which leaves a two-pixel margin all round to show any
    // spill.
    const Plan plan{QRectF(0, 0, 6, 6), 2, 12, 12, {{1, {}, QRect(2, 2, 8, 8)}}};
    for (const Case& c : cases) {
        const QImage image = decoded(render(plan, [&](const Tile&) { return quadrants(c.size, c.devicePixelRatio); }));
        ASSERT_EQ(image.size(), QSize(12, 12)) << c.name;
        EXPECT_EQ(image.pixel(2, 2), qRgb(255, 0, 0)) << c.name;
        EXPECT_EQ(image.pixel(9, 2), qRgb(0, 0, 255)) << c.name;
        EXPECT_EQ(image.pixel(2, 9), qRgb(0, 255, 0)) << c.name;
        EXPECT_EQ(image.pixel(9, 9), qRgb(255, 255, 0)) << c.name;
        if (c.enlargedAcross) {
            // Smoothly: where red meets blue the enlarged pixels blend instead of repeating.
            const QRgb middle = image.pixel(5, 2);
            // Pixel 5 has its centre 3.5 into the 8 destination pixels. In a 2-wide image that is
            // 3.5 / 8 * 2 = 0.875, between the red centre at 0.5 and the blue one at 1.5; in a
            // 4-wide image it is 1.75, between 1.5 and 2.5. Repeated pixels would give pure red.
            EXPECT_TRUE(qRed(middle) > 0 && qRed(middle) < 255 && qBlue(middle) > 0 && qBlue(middle) < 255)
                << c.name << " " << QColor(middle).name().toStdString();
        }
        // The destination is covered to its edges, and nothing spills out of it.
        const QImage alpha = image.convertToFormat(QImage::Format_Alpha8).convertToFormat(QImage::Format_ARGB32);
        // Alpha8 drops the colours, so converting back gives black with the original alpha, and
        // the expected pixels need only tell inside from outside.
        EXPECT_EQ(firstDifference(alpha, QSize(12, 12),
                                  [](int x, int y) {
                                      const bool inside = x >= 2 && x < 10 && y >= 2 && y < 10;
                                      return qRgba(0, 0, 0, inside ? 255 : 0);
                                  }),
                  "")
            << c.name;
    }
}

TEST(ScreenCaptureRendering, APlanAtAFractionalScaleLeavesNoSeam)
{
    const QList<ScreenCaptureGeometry::Display> displays{{1, QRectF(0, 0, 1440, 900), 1.25},
                                                         {2, QRectF(1440, 0, 1440, 900), 1.25}};
    // The left screen holds 1440 - 1400.3 = 39.7 points of the selection, which is 49.625 pixels
    // at 1.25, so the screens meet in the middle of a pixel before any rounding.
    const Plan plan = ScreenCaptureGeometry::planScreenCapture(QRectF(1400.3, 10.7, 80.5, 20.1), displays);
    ASSERT_EQ(plan.tiles.size(), 2);
    // Taken from the plan, so the test does not depend on which way the border is rounded. Each
    // pixel must be pure red or pure blue: a transparent or blended column at the border fails.
    const int border = plan.tiles[1].destinationRect.x();
    EXPECT_EQ(firstDifference(decoded(render(plan, solidTile)), QSize(plan.pixelWidth, plan.pixelHeight),
                              [&](int x, int) { return x < border ? qRgb(255, 0, 0) : qRgb(0, 0, 255); }),
              "");
}

TEST(ScreenCaptureRendering, ThePNGCarriesSeventyTwoDotsPerInchTimesTheScale)
{
    const struct {
        double scale;
        int dpi;
    } cases[] = {{1, 72}, {2, 144}, {1.25, 90}, {1.5, 108}};
    for (const auto& c : cases) {
        // The 3 points and 4 pixels do not fit the scale on purpose of the check: a resolution
        // worked out from their ratio would be 72 * 4 / 3 = 96 at every scale, so the plan's scale
        // has to decide.
        const Plan plan{QRectF(0, 0, 3, 3), c.scale, 4, 4, {{1, {}, QRect(0, 0, 4, 4)}}};
        const Rendered rendered = render(plan, solidTile);
        ASSERT_TRUE(std::holds_alternative<ScreenCapturePayload>(rendered)) << c.scale;
        const std::optional<QPoint> resolution =
            physicalPixelsPerMetre(std::get<ScreenCapturePayload>(rendered).pngData);
        ASSERT_TRUE(resolution) << c.scale;
        EXPECT_EQ(dotsPerInch(resolution->x()), c.dpi) << c.scale;
        EXPECT_EQ(dotsPerInch(resolution->y()), c.dpi) << c.scale;

        // The same from the encoder alone, also for an image that carried another resolution.
        QImage other = solid(QSize(4, 4), Qt::gray);
        // 10000 per metre is 254 dots per inch, unlike any value expected here, so a resolution
        // left over from the image would show.
        other.setDotsPerMeterX(10000);
        other.setDotsPerMeterY(10000);
        const std::optional<QPoint> alone = physicalPixelsPerMetre(encodePNG(other, c.scale));
        ASSERT_TRUE(alone) << c.scale;
        EXPECT_EQ(*alone, *resolution) << c.scale;
        EXPECT_EQ(other.dotsPerMeterX(), 10000) << "the caller's image is left as it was";
    }
}

TEST(ScreenCaptureRendering, ThePayloadIsThePNGAndThePointSizeOfTheCapturedUnion)
{
    // The width is 100.2 * 2 = 200.4 pixels, held in 201. A point size worked back from the pixels
    // would be 100.5, so the payload has to carry the plan's own 100.2.
    const Plan plan{QRectF(-300.5, 40, 100.2, 50), 2, 201, 100, {{7, QRectF(1, 2, 100.2, 50), QRect(0, 0, 201, 100)}}};
    QList<Tile> asked;
    const Rendered rendered = render(plan, [&](const Tile& tile) {
        asked.append(tile);
        return solidTile(tile);
    });
    ASSERT_TRUE(std::holds_alternative<ScreenCapturePayload>(rendered));
    const ScreenCapturePayload& payload = std::get<ScreenCapturePayload>(rendered);
    EXPECT_EQ(payload.pointSize, QSizeF(100.2, 50));
    EXPECT_TRUE(payload.pngData.startsWith("\x89PNG\r\n\x1a\n"));
    // Comparing the lists checks that the source is asked once per tile, in the plan's order, with
    // the tile unchanged.
    EXPECT_EQ(asked, plan.tiles);
}

TEST(ScreenCaptureRendering, AWorkerThreadRendersWhatTheMainThreadRenders)
{
    // The capture composes and encodes away from the main thread; nothing in it may need that thread.
    const Plan plan{QRectF(0, 0, 8, 4), 1.5, 12, 6, {{1, {}, QRect(0, 0, 6, 6)}, {2, {}, QRect(6, 0, 6, 5)}}};
    const Rendered here = render(plan, solidTile);
    // Without std::launch::async the call could be deferred and run on this thread inside get().
    // Because get() waits here, the captured plan outlives the work.
    const Rendered there = std::async(std::launch::async, [&] { return render(plan, solidTile); }).get();
    ASSERT_TRUE(std::holds_alternative<ScreenCapturePayload>(here));
    EXPECT_EQ(there, here);
}

TEST(ScreenCaptureRendering, APNGPastTheByteLimitIsTooLarge)
{
    const Plan plan{QRectF(0, 0, 64, 64), 1, 64, 64, {{1, {}, QRect(0, 0, 64, 64)}}};
    const auto noisy = [](const Tile&) {
        QImage image(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x)
                image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) * 4 % 256));
        }
        return image;
    };
    const Rendered unlimited = render(plan, noisy);
    ASSERT_TRUE(std::holds_alternative<ScreenCapturePayload>(unlimited));
    // The limit is measured from a first rendering, since the compressed size depends on the
    // encoder.
    const qint64 size = std::get<ScreenCapturePayload>(unlimited).pngData.size();

    // The limit is inclusive: a PNG of exactly that many bytes passes, and a limit one byte lower
    // refuses it. This needs equal pixels to encode to equal bytes each time.
    EXPECT_EQ(render(plan, noisy, {}, size), unlimited);
    EXPECT_EQ(render(plan, noisy, {}, size - 1), Rendered(ScreenCaptureFailure::selectionTooLarge));
}

TEST(ScreenCaptureRendering, ACancellationStopsAtTheNextCheck)
{
    const Plan plan{QRectF(0, 0, 8, 4), 1, 8, 4, {{1, {}, QRect(0, 0, 4, 4)}, {2, {}, QRect(4, 0, 4, 4)}}};
    // The checks come before anything, before each tile, after the last tile and after encoding.
    const struct {
        int turnsTrueAt; // 0: never
        int tilesAsked;
    } cases[] = {{1, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 2}, {0, 2}};
    // Turning true at 3, for example: check 1 comes at the start, check 2 before the first tile,
    // which is then asked for, and check 3 stops the second, so one tile was asked.
    for (const auto& c : cases) {
        int checks = 0;
        int tilesAsked = 0;
        const Rendered rendered = render(
            plan,
            [&](const Tile& tile) {
                ++tilesAsked;
                return solidTile(tile);
            },
            [&] { return ++checks == c.turnsTrueAt; });
        EXPECT_EQ(tilesAsked, c.tilesAsked) << c.turnsTrueAt;
        if (c.turnsTrueAt == 0) {
            EXPECT_TRUE(std::holds_alternative<ScreenCapturePayload>(rendered));
            // One check at the start, one for each of the two tiles, one after the last and one
            // after encoding.
            EXPECT_EQ(checks, 5);
        } else {
            EXPECT_EQ(rendered, Rendered(ScreenCaptureFailure::captureFailed)) << c.turnsTrueAt;
            EXPECT_EQ(checks, c.turnsTrueAt);
        }
    }
}

TEST(ScreenCaptureRendering, ATileThatCannotBeHadEndsTheRendering)
{
    const Plan plan{QRectF(0, 0, 8, 4), 1, 8, 4, {{1, {}, QRect(0, 0, 4, 4)}, {2, {}, QRect(4, 0, 4, 4)}}};
    const struct {
        const char* name;
        // The lambdas that only throw spell out QImage as their return type; it would otherwise be
        // deduced as void and not fit this function type.
        std::function<QImage()> secondTile;
        ScreenCaptureFailure failure;
    } cases[] = {
        {"its screen is gone",
         []() -> QImage { throw ScreenCaptureError(ScreenCaptureFailure::displayConfigurationChanged); },
         ScreenCaptureFailure::displayConfigurationChanged},
        {"the source names its own failure",
         []() -> QImage { throw ScreenCaptureError(ScreenCaptureFailure::permissionDenied); },
         ScreenCaptureFailure::permissionDenied},
        {"the source fails otherwise", []() -> QImage { throw std::runtime_error("no pixels"); },
         ScreenCaptureFailure::captureFailed},
        {"the source gives no image", [] { return QImage(); }, ScreenCaptureFailure::captureFailed},
    };
    for (const auto& c : cases) {
        int tilesAsked = 0;
        const Rendered rendered = render(plan, [&](const Tile& tile) {
            ++tilesAsked;
            // The first tile succeeds, so the failure arrives when part of the image has already
            // been composed and must still replace the whole result.
            return tile.displayID == 2 ? c.secondTile() : solidTile(tile);
        });
        EXPECT_EQ(rendered, Rendered(c.failure)) << c.name;
        EXPECT_EQ(tilesAsked, 2) << c.name;
    }
}

TEST(ScreenCaptureRendering, NoImageMeansNoCapture)
{
    const Plan empty{QRectF(0, 0, 0, 0), 1, 0, 0, {}};
    // The renderer reports a plan without pixels as a failure, while the encoder alone answers a
    // null image with an empty array and does not throw.
    EXPECT_EQ(render(empty, solidTile), Rendered(ScreenCaptureFailure::captureFailed));
    EXPECT_TRUE(encodePNG(QImage(), 1).isEmpty());
}

} // namespace
} // namespace lumaroo
