#pragma once

#include <QUrl>

#include <QUuid>

#include <functional>
#include <optional>

namespace lumaroo {

class WorkspaceAssets;
class WorkspaceStatus;

// What one dropped file does: a folder or a Markdown or text file goes to `open`, a picture or media file is
// inserted by the workspace's assets into the tab it was dropped on (`target`, taken when the drop landed),
// anything else leaves "status.unsupportedDropType" in the status.
void routeDroppedFile(WorkspaceAssets& assets, WorkspaceStatus& status, const QUrl& url,
                      const std::function<void(const QUrl&)>& open, std::optional<QUuid> target);

} // namespace lumaroo
