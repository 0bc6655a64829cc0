#pragma once

#include <QUrl>

#include <functional>

namespace lumaroo {

class MarkdownWorkspace;

// What one dropped file does: a folder or a Markdown or text file goes to `open`, a picture or media file is
// inserted into the active document by the workspace, anything else leaves "status.unsupportedDropType" in
// the status.
void routeDroppedFile(MarkdownWorkspace& workspace, const QUrl& url, const std::function<void(const QUrl&)>& open);

} // namespace lumaroo
