#pragma once

#include <QByteArray>
#include <QSizeF>

#include <exception>
#include <variant>

namespace lumaroo {

// A finished capture: a complete PNG file and the size of what it shows, in points.
struct ScreenCapturePayload {
    QByteArray pngData;
    QSizeF pointSize;

    bool operator==(const ScreenCapturePayload&) const = default;
};

enum class ScreenCaptureFailure {
    alreadyCapturing,
    permissionDenied,
    noDisplays,
    displayConfigurationChanged,
    selectionTooLarge,
    captureFailed,
    // The desktop offers no way to capture its screens (a display platform with neither an X server nor a
    // screenshot portal).
    unavailable,
};

// A capture failure thrown on the way to a result; the capture turns it into a `failed` result.
class ScreenCaptureError final : public std::exception {
public:
    explicit ScreenCaptureError(ScreenCaptureFailure failure) : m_failure(failure) {}
    ScreenCaptureFailure failure() const { return m_failure; }
    const char* what() const noexcept override { return "The screen could not be captured."; }

private:
    ScreenCaptureFailure m_failure;
};

struct ScreenCaptureCancelled {
    bool operator==(const ScreenCaptureCancelled&) const = default;
};

// captured, failed or cancelled.
using ScreenCaptureResult = std::variant<ScreenCapturePayload, ScreenCaptureFailure, ScreenCaptureCancelled>;

} // namespace lumaroo
