#pragma once

#include <QUrl>

namespace lumaroo {

// Shows the item selected in the desktop's file manager (the FileManager1 service of the session bus);
// where no file manager answers, opens the folder that holds it. Never waits for the answer.
void revealInFileManager(const QUrl& url);

} // namespace lumaroo
