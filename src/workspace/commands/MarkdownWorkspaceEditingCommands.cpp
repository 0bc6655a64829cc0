// The editing-mode and image-insertion targets of the menus and the palette.

#include "workspace/core/MarkdownWorkspace.h"

#include "platform/localization/Localization.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

// An experience that is not currently available is ignored without a message.
void MarkdownWorkspace::selectEditorExperience(EditorExperience experience)
{
    if (!m_preferences.availableEditorExperiences().contains(experience))
        return;
    // Comes before the preference changes, so a refused confirmation leaves the current mode in
    // place.
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    m_preferences.setPreferredEditorExperience(experience);
}

void MarkdownWorkspace::insertImage()
{
    // The panel is an optional hook; without it the command ends before asking for a document.
    if (!commandServices.insertImageFromOpenPanel)
        return;
    if (!requireOpenDocument())
        return;
    // The editor's content is settled before the panel opens.
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    commandServices.insertImageFromOpenPanel();
}

} // namespace lumaroo
