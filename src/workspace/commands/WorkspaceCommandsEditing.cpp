// The editing-mode and image-insertion targets of the menus, the palette and the floating toolbar, and the
// interface language command.

#include "workspace/commands/WorkspaceCommands.h"

#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/find/WorkspaceFind.h"

namespace lumaroo {

void WorkspaceCommands::selectEditorExperience(EditorExperience experience)
{
    WritingPreferences& preferences = m_components.preferences;
    if (!preferences.availableEditorExperiences().contains(experience))
        return;
    if (!confirmActiveEditorContent())
        return;
    preferences.setPreferredEditorExperience(experience);
}

void WorkspaceCommands::insertImage()
{
    if (!m_services.insertImageFromOpenPanel)
        return;
    if (!m_callbacks.requireOpenDocument())
        return;
    if (!confirmActiveEditorContent())
        return;
    m_services.insertImageFromOpenPanel();
}

void WorkspaceCommands::insertImageReplacingRange(DocumentTextRange range)
{
    if (!confirmActiveEditorContent())
        return;
    m_components.find.selectTextRange(range.location, range.length);
    insertImage();
}

void WorkspaceCommands::selectAppLanguage(AppLanguage language)
{
    // A save, move or recovery under way, or input not yet confirmed, keeps the language as it is.
    if (!m_callbacks.canBeginDocumentOperation())
        return;
    m_callbacks.adoptAppLanguage(language);
}

} // namespace lumaroo
