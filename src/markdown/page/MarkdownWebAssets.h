#pragma once

#include <QString>

#include <optional>

namespace lumaroo::MarkdownRenderer {

// The six script and style texts that the page writes inline when its body needs them. A missing or
// unreadable asset gives no text, and the page then leaves its block out.
class WebAssets {
public:
    virtual ~WebAssets() = default;

    virtual std::optional<QString> katexScript() const = 0;
    // KaTeX's style sheet with its fonts inlined as data URLs (the page allows fonts only from data:).
    virtual std::optional<QString> katexStyle() const = 0;
    virtual std::optional<QString> mermaidScript() const = 0;
    virtual std::optional<QString> highlightScript() const = 0;
    virtual std::optional<QString> highlightLightStyle() const = 0;
    virtual std::optional<QString> highlightDarkStyle() const = 0;

    // The assets bundled into the application's resources. Each is read the first time it is needed,
    // once per process, and the result (text or none) is kept for the life of the process.
    static const WebAssets& bundled();
};

// Reads one bundled asset as UTF-8: the resource root first, then its "Web" folder. No caching.
std::optional<QString> loadWebAsset(const QString& name, const QString& extension);

} // namespace lumaroo::MarkdownRenderer
