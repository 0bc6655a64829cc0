#pragma once

#include "ui/shortcuts/ShortcutBarArea.h"

#include <functional>

namespace lumaroo {

// The two rows of formatting buttons under the editor pane's header: headings, inline formats, lists,
// quotes, code blocks and rules, each a call on the workspace. The rows keep their width and scroll
// sideways in a narrow pane. Buttons whose sheet or service this build lacks (AI reviews, the table
// editor, and images while the workspace has no insert-image dialog) stand disabled; the screenshot button
// is live only while a tab is open, no capture runs and the workspace has a capture service.
class MarkdownShortcutBar final : public ShortcutBarArea {
    Q_OBJECT
public:
    explicit MarkdownShortcutBar(MarkdownWorkspace& workspace, QWidget* parent = nullptr);

private:
    void build();
    void quoteSelectedLines();
    void refreshScreenshotButton();
    std::function<void(MarkdownWorkspace&)> insertImageAction() const;
};

} // namespace lumaroo
