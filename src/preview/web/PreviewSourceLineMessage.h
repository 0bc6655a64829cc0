#pragma once

#include <QVariant>

#include <optional>

namespace lumaroo {

// A click in the preview page naming a source line, as the page posts it.
struct PreviewSourceLineMessage {
    int line = 1;
    std::optional<double> verticalAlignment;
    std::optional<int> textOffset;
    std::optional<int> textLength;
    bool operator==(const PreviewSourceLineMessage&) const = default;
};

// Reads the body of a "sourceLine" message: a number, a decimal string, or a map whose "line" is one
// of those, with optional "verticalAlignment", "textOffset" and "textLength". Anything else, and a
// line below 1, gives none.
std::optional<PreviewSourceLineMessage> parsePreviewSourceLineMessage(const QVariant& body);

// "web.click line=… vertical=… textOffset=… textLength=…" for the scroll diagnostics.
QString previewSourceLineDiagnostic(const PreviewSourceLineMessage& message);

} // namespace lumaroo
