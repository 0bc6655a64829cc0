#pragma once

#include <QUrl>

#include <functional>

namespace lumaroo {

class MarkdownWorkspace;

// What one dropped file does: a folder or a Markdown or text file goes to `open`; anything else (pictures
// and media among them, until assets can be inserted) leaves "status.unsupportedDropType" in the status.
void routeDroppedFile(MarkdownWorkspace& workspace, const QUrl& url, const std::function<void(const QUrl&)>& open);

} // namespace lumaroo
