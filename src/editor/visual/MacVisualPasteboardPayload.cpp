/*
 * Reads a clipboard into one payload, trying rich text as Markdown first, then plain text, then an
 * image, and stops at the first that yields something. The change count taken at the start is
 * compared again before a payload or an empty result is returned, so content from two clipboard
 * states is not mixed. Image bytes then pass through normalizedPNG, which decodes them within
 * fixed limits and encodes them again as PNG.
 */
#include "editor/visual/MacVisualPasteboardPayload.h"

#include "editor/source/MarkdownPasteboard.h"
#include "editor/visual/MacVisualPasteboard.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QMimeData>

namespace lumaroo {

namespace {

using ReadError = MacVisualPasteboardPayload::ReadError;

// An invalid QSize, which QImageReader gives when it cannot tell the size, has sides of -1 and
// fails here. The product is taken in 64 bits: two sides of 50000 give 2500000000, too much for a
// 32-bit int.
bool withinPixelLimits(QSize size)
{
    return size.width() >= 1 && size.height() >= 1 && size.width() <= MacVisualPasteboardPayload::largestImageSide &&
           size.height() <= MacVisualPasteboardPayload::largestImageSide &&
           qint64(size.width()) * size.height() <= MacVisualPasteboardPayload::largestPixelCount;
}

[[noreturn]] void imageUnavailable()
{
    throw ReadError(ReadError::Case::imageUnavailable);
}

// The bytes of the first image format on the clipboard; Qt's own image format is encoded as PNG first.
std::optional<QByteArray> imageData(const QMimeData& pasteboard)
{
    const QStringList formats = pasteboard.formats();
    // The list's order picks the format, and the first one present is final: if its data is bad,
    // no other format is tried.
    for (const QString& type : MacVisualPasteboard::imagePasteboardTypes()) {
        if (!formats.contains(type))
            continue;
        if (type == QStringLiteral("application/x-qt-image")) {
            const QImage image = qvariant_cast<QImage>(pasteboard.imageData());
            // Empty bytes mean that an image was offered but could not be had, and normalizedPNG
            // turns them into an error. Only nullopt means that there was no image format.
            if (image.isNull())
                return QByteArray();
            if (!withinPixelLimits(image.size()))
                imageUnavailable();
            QByteArray png;
            QBuffer buffer(&png);
            if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
                return QByteArray();
            return png;
        }
        return pasteboard.data(type);
    }
    return std::nullopt;
}

} // namespace

const char* MacVisualPasteboardPayload::ReadError::what() const noexcept
{
    return m_case == Case::changedDuringRead ? "The clipboard changed while it was read."
                                             : "The pasted image is unavailable.";
}

std::optional<MacVisualPasteboardPayload>
MacVisualPasteboardPayload::read(const QMimeData& pasteboard, const std::function<quint64()>& changeCount)
{
    // Without a changeCount function both counts are 0, so the comparison always passes.
    const auto count = [&] { return changeCount ? changeCount() : quint64(0); };
    const quint64 before = count();
    const auto unchanged = [&] {
        if (count() != before)
            throw ReadError(ReadError::Case::changedDuringRead);
    };
    if (std::optional<QString> markdown = markdownFromPasteboardRichText(pasteboard)) {
        unchanged();
        return MacVisualPasteboardPayload{Text{*markdown}};
    }
    if (std::optional<QString> plain = MacVisualPasteboard::includesPlainText(pasteboard.formats())
                                           ? readPlainTextFromPasteboard(pasteboard)
                                           : std::nullopt) {
        unchanged();
        return MacVisualPasteboardPayload{Text{*plain}};
    }
    const std::optional<QByteArray> data = imageData(pasteboard);
    // The bytes are already held here, so decoding can follow the check without touching the
    // clipboard again.
    unchanged();
    if (!data)
        return std::nullopt;
    return MacVisualPasteboardPayload{Images{{normalizedPNG(*data)}}};
}

QByteArray MacVisualPasteboardPayload::normalizedPNG(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > largestImageBytes)
        imageUnavailable();
    QBuffer source;
    source.setData(data);
    if (!source.open(QIODevice::ReadOnly))
        imageUnavailable();
    QImageReader reader(&source);
    // Applies the orientation stored in the image's metadata to the pixels, so the new PNG is
    // upright without it.
    reader.setAutoTransform(true);
    // The size is read from the header before anything is decoded, so a huge image costs nothing.
    if (!withinPixelLimits(reader.size()))
        imageUnavailable();
    QImage image = reader.read();
    // The decoded size is checked as well, since the header's size is only what the data claims.
    if (image.isNull() || !withinPixelLimits(image.size()))
        imageUnavailable();
    QByteArray png;
    QBuffer target(&png);
    // The byte limit applies again because PNG can be larger than its source, as with a photo that
    // came as JPEG.
    if (!target.open(QIODevice::WriteOnly) || !image.save(&target, "PNG") || png.isEmpty() ||
        png.size() > largestImageBytes)
        imageUnavailable();
    return png;
}

} // namespace lumaroo
