#pragma once

#include <QString>

#include <optional>

namespace lumaroo {

// The desktop's clipboard as the copy commands use it: every write replaces all that was there. The application
// gives the workspace the system clipboard (ClipboardPasteboard); tests may record the writes instead.
class Pasteboard {
public:
    // What one copy puts on the clipboard: "text/plain", and "text/html" when set.
    struct Contents {
        std::optional<QString> plainText;
        std::optional<QString> html;

        bool operator==(const Contents&) const = default;
    };

    virtual ~Pasteboard() = default;
    virtual void replaceContents(const Contents& contents) = 0;
};

} // namespace lumaroo
