#include "ui/ai/AISourceChanges.h"

#include "workspace/core/MarkdownWorkspace.h"

namespace lumaroo {

void connectAISourceChanges(MarkdownWorkspace& workspace, QObject* receiver, std::function<void()> changed)
{
    for (auto signal :
         {&MarkdownWorkspace::sessionsChanged, &MarkdownWorkspace::aiChanged, &MarkdownWorkspace::editorModesChanged,
          &MarkdownWorkspace::derivedStateChanged, &MarkdownWorkspace::workspaceChanged})
        QObject::connect(&workspace, signal, receiver, changed);
    QObject::connect(&workspace, &MarkdownWorkspace::derivedStateRefreshRequested, receiver,
                     [changed](bool, bool) { changed(); });
}

} // namespace lumaroo
