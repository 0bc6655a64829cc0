#pragma once

#include <QUrl>

namespace lumaroo {

// Shows the item in the desktop's file manager with it selected (the freedesktop FileManager1
// interface on the session bus); where no file manager answers there, opens the item itself.
void revealInFileViewer(const QUrl& item);

} // namespace lumaroo
