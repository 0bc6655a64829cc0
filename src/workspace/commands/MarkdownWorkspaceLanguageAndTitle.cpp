#include "workspace/core/MarkdownWorkspace.h"

#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

void MarkdownWorkspace::selectAppLanguage(AppLanguage language)
{
    // A save, move or recovery under way, or input not yet confirmed, keeps the language as it is.
    if (!canBeginDocumentOperation(true))
        return;
    adoptAppLanguage(language);
}

QString MarkdownWorkspace::windowTitle() const
{
    if (m_tabs->sessions().isEmpty() || !activeSessionIndex())
        return QStringLiteral("Lumaroo Markdown");
    const DocumentSession session = activeSession();
    const bool unsaved = session.isDirty();
    return activeDocumentTitle() + (unsaved ? QStringLiteral(" *") : QString());
}

} // namespace lumaroo
