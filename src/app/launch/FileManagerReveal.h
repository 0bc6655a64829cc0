#pragma once

#include <QUrl>

namespace lumaroo {

// Shows a file selected in the desktop's file manager (org.freedesktop.FileManager1.ShowItems over
// the session bus); when no file manager answers, opens the folder that holds it.
void revealInFileManager(const QUrl& file);

} // namespace lumaroo
