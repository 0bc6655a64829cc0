#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QObject;

namespace lumaroo {

// How a reveal ended: nothing when the item or its folder was shown, else why neither could be.
using FileManagerRevealCompletion = std::function<void(const std::optional<QString>& failure)>;

// Shows the item selected in the desktop's file manager (the FileManager1 service of the session bus); where no
// file manager answers, opens the folder that holds it with "xdg-open". Never waits: `completion` runs once,
// later, and not at all once `context` is gone.
void revealInFileManager(const QUrl& url, QObject* context, FileManagerRevealCompletion completion);

} // namespace lumaroo
