#include "workspace/core/WorkspaceSheets.h"

namespace lumaroo {

WorkspaceSheets::WorkspaceSheets(Announcements announcements) : m_announce(std::move(announcements)) {}

void WorkspaceSheets::setIsCommandPaletteVisible(bool visible)
{
    assign(m_isCommandPaletteVisible, visible, m_announce.sheets);
}

void WorkspaceSheets::setIsSlashCommandVisible(bool visible)
{
    assign(m_isSlashCommandVisible, visible, m_announce.sheets);
}

void WorkspaceSheets::setSlashCommandSelectionIndex(int index)
{
    assign(m_slashCommandSelectionIndex, index, m_announce.sheets);
}

void WorkspaceSheets::setIsVersionHistoryVisible(bool visible)
{
    assign(m_isVersionHistoryVisible, visible, m_announce.sheets);
}

void WorkspaceSheets::setIsGoToLinePromptVisible(bool visible)
{
    assign(m_isGoToLinePromptVisible, visible, m_announce.sheets);
}

void WorkspaceSheets::setTableEditorRequest(std::optional<TableEditorRequest> request)
{
    assign(m_tableEditorRequest, std::move(request), m_announce.sheets);
}

void WorkspaceSheets::setIsFileRecoveryManagerVisible(bool visible)
{
    assign(m_isFileRecoveryManagerVisible, visible, m_announce.sheets);
}

void WorkspaceSheets::setIsFocusMode(bool on)
{
    assign(m_isFocusMode, on, m_announce.editorModes);
}

void WorkspaceSheets::setIsTypewriterMode(bool on)
{
    assign(m_isTypewriterMode, on, m_announce.editorModes);
}

void WorkspaceSheets::setIsCapturingScreenshot(bool capturing)
{
    assign(m_isCapturingScreenshot, capturing, m_announce.sessions);
}

} // namespace lumaroo
