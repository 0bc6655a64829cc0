#pragma once

#include <QStringList>

namespace lumaroo {

class AppWindowCoordinator;
class MarkdownWorkspace;

// Hands the launch's files to the shown window and keeps the live preview's page from starting until
// the document they open shows (or the open has failed and said so): the web engine's start-up would
// otherwise come between the first frame and the document's text.
void openLaunchFiles(AppWindowCoordinator& coordinator, MarkdownWorkspace& workspace, const QStringList& paths);

} // namespace lumaroo
