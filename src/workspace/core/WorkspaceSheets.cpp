/*
 * Setters for the state behind the workspace's sheets, prompts and writing modes. Each hands its
 * field, the new value and one of three callbacks to assignAndAnnounce: sheets for the overlays,
 * editorModes for focus and typewriter mode, sessions for screenshot capture. The slash list is
 * spread over three fields, so the methods that show or hide it settle the other fields before the
 * assignment that announces.
 */
#include "workspace/core/WorkspaceSheets.h"

#include "workspace/core/AnnouncedAssignment.h"

namespace lumaroo {

WorkspaceSheets::WorkspaceSheets(Announcements announcements) : m_announce(std::move(announcements)) {}

void WorkspaceSheets::setIsCommandPaletteVisible(bool visible)
{
    assignAndAnnounce(m_isCommandPaletteVisible, visible, m_announce.sheets);
}

void WorkspaceSheets::setIsSlashCommandVisible(bool visible)
{
    // Forgotten before the announcement, so a listener that reads back does not find a hidden list
    // with its slash still set. Showing the list through this setter leaves the origin as it was.
    if (!visible)
        m_slashCommandOrigin.reset();
    assignAndAnnounce(m_isSlashCommandVisible, visible, m_announce.sheets);
}

void WorkspaceSheets::showSlashCommands(SlashCommandOrigin origin)
{
    // Origin and row are set silently first; the single announcement below then presents the list,
    // its slash and row 0 together.
    m_slashCommandOrigin = origin;
    m_slashCommandSelectionIndex = 0;
    assignAndAnnounce(m_isSlashCommandVisible, true, m_announce.sheets);
}

void WorkspaceSheets::setSlashCommandSelectionIndex(int index)
{
    // Stored as given, without a range check against the list.
    assignAndAnnounce(m_slashCommandSelectionIndex, index, m_announce.sheets);
}

void WorkspaceSheets::setIsVersionHistoryVisible(bool visible)
{
    assignAndAnnounce(m_isVersionHistoryVisible, visible, m_announce.sheets);
}

void WorkspaceSheets::setIsGoToLinePromptVisible(bool visible)
{
    assignAndAnnounce(m_isGoToLinePromptVisible, visible, m_announce.sheets);
}

void WorkspaceSheets::setTableEditorRequest(std::optional<TableEditorRequest> request)
{
    assignAndAnnounce(m_tableEditorRequest, std::move(request), m_announce.sheets);
}

void WorkspaceSheets::setIsFileRecoveryManagerVisible(bool visible)
{
    assignAndAnnounce(m_isFileRecoveryManagerVisible, visible, m_announce.sheets);
}

void WorkspaceSheets::setIsProjectedRecoveryVisible(bool visible)
{
    assignAndAnnounce(m_isProjectedRecoveryVisible, visible, m_announce.sheets);
}

void WorkspaceSheets::setIsFocusMode(bool on)
{
    assignAndAnnounce(m_isFocusMode, on, m_announce.editorModes);
}

void WorkspaceSheets::setIsTypewriterMode(bool on)
{
    assignAndAnnounce(m_isTypewriterMode, on, m_announce.editorModes);
}

void WorkspaceSheets::setIsCapturingScreenshot(bool capturing)
{
    assignAndAnnounce(m_isCapturingScreenshot, capturing, m_announce.sessions);
}

} // namespace lumaroo
