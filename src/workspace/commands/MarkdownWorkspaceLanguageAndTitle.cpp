/*
 * Builds the window title from the active document's title, adding an asterisk while it has
 * unsaved changes, or falls back to a fixed name without an active document.
 */
#include "workspace/core/MarkdownWorkspace.h"

#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

QString MarkdownWorkspace::windowTitle() const
{
    if (m_tabs->sessions().isEmpty() || !activeSessionIndex())
        return QStringLiteral("Lumaroo Markdown");
    const DocumentSession session = activeSession();
    const bool unsaved = session.isDirty();
    return activeDocumentTitle() + (unsaved ? QStringLiteral(" *") : QString());
}

} // namespace lumaroo
