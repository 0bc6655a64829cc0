#pragma once

#include <QImage>
#include <QSizeF>

#include <array>
#include <optional>
#include <variant>

namespace lumaroo {

// What the visual editor shows for one image: a decoded thumbnail, or a placeholder that says why there is none.
// The image presentation nests these as its own `Sampling`, `Placeholder` and `Result`.

// Why an image shows as a placeholder.
enum class MacVisualImagePlaceholder { loading, unavailable, permissionDenied, remote, unsupported };
inline constexpr std::array<MacVisualImagePlaceholder, 5> macVisualImagePlaceholderAllCases{
    MacVisualImagePlaceholder::loading, MacVisualImagePlaceholder::unavailable,
    MacVisualImagePlaceholder::permissionDenied, MacVisualImagePlaceholder::remote,
    MacVisualImagePlaceholder::unsupported};
// "loading", "unavailable", "permissionDenied", "remote", "unsupported".
const char* placeholderRawValue(MacVisualImagePlaceholder placeholder);

// How one image is to be decoded: the box it may fill (points), the editor's display scale, the screen's device
// pixels per point and the largest decoded bitmap allowed, in bytes.
struct MacVisualImageSampling {
    QSizeF bounds;
    qreal displayScale = 1;
    qreal backingScale = 1;
    qint64 byteLimit = 0;
    bool operator==(const MacVisualImageSampling&) const = default;
};

struct MacVisualImageThumbnail {
    QImage image;
    // The size it is laid out at, in points, and the source's pixel size after orientation; the image's own pixel
    // size stands for either when absent.
    std::optional<QSizeF> logicalSize;
    std::optional<QSizeF> sourcePixelSize;
    bool operator==(const MacVisualImageThumbnail&) const = default;
};

using MacVisualImageResult = std::variant<MacVisualImageThumbnail, MacVisualImagePlaceholder>;

} // namespace lumaroo
