#pragma once

#include <QUrl>

namespace lumaroo {

// Shows the item selected in the desktop's file manager (the FileManager1 service of the session bus);
// where no file manager answers, opens the folder that holds it. False when neither worked.
bool revealInFileManager(const QUrl& url);

} // namespace lumaroo
