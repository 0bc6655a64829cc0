// Tab stepping, the writing modes, the cloud library and the version-history sheet.

#include "workspace/commands/WorkspaceCommands.h"

#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

// Tab stepping wraps around the list and hands the chosen ID to switchToSession, doing nothing
// with fewer than two tabs. The writing modes and version history are flags in WorkspaceSheets
// that these commands set. The cloud commands ask for the folder on each call and stop with a
// message when there is none.
void WorkspaceCommands::selectPreviousTab()
{
    const WorkspaceTabs& tabs = m_context.tabs();
    const qsizetype count = tabs.sessions().size();
    if (count < 2)
        return;
    const qsizetype index = tabs.activeSessionIndex().value_or(0);
    // Adding count before the remainder keeps the index from going negative: with 3 tabs and index
    // 0, (0 + 3 - 1) % 3 gives 2, the last tab.
    m_callbacks.switchToSession(tabs.sessions()[(index + count - 1) % count].id);
}

void WorkspaceCommands::selectNextTab()
{
    const WorkspaceTabs& tabs = m_context.tabs();
    const qsizetype count = tabs.sessions().size();
    if (count < 2)
        return;
    // Without an active tab, index 0 is assumed, so the step leads to the second tab. From index 2
    // of 3, (2 + 1) % 3 leads back to 0.
    const qsizetype index = tabs.activeSessionIndex().value_or(0);
    m_callbacks.switchToSession(tabs.sessions()[(index + 1) % count].id);
}

void WorkspaceCommands::toggleFocusMode()
{
    if (!confirmActiveEditorContent())
        return;
    WorkspaceSheets& sheets = m_components.sheets;
    sheets.setIsFocusMode(!sheets.isFocusMode());
    // The flag is read back after being set, so the message names the mode now in force.
    m_context.setStatusMessage(
        localizedString(sheets.isFocusMode() ? QStringLiteral("status.focusOn") : QStringLiteral("status.focusOff")));
}

void WorkspaceCommands::toggleTypewriterMode()
{
    // Only the view changes, never the text: there is nothing of the editor's to confirm first.
    WorkspaceSheets& sheets = m_components.sheets;
    sheets.setIsTypewriterMode(!sheets.isTypewriterMode());
    m_context.setStatusMessage(localizedString(sheets.isTypewriterMode() ? QStringLiteral("status.typewriterOn")
                                                                         : QStringLiteral("status.typewriterOff")));
}

void WorkspaceCommands::openICloudLibraryAsProject()
{
    const std::optional<QUrl> folder = m_callbacks.iCloudDocumentsFolder();
    if (!folder) {
        m_context.setStatusMessage(localizedString(QStringLiteral("status.iCloudUnavailable")));
        return;
    }
    m_callbacks.openProject(*folder);
    m_context.setStatusMessage(localizedString(QStringLiteral("status.openedICloudLibrary")));
}

void WorkspaceCommands::revealICloudFolderInFinder()
{
    const std::optional<QUrl> folder = m_callbacks.iCloudDocumentsFolder();
    if (!folder) {
        m_context.setStatusMessage(localizedString(QStringLiteral("status.iCloudUnavailable")));
        return;
    }
    // The success message is left to revealInFinder, which gives it only once the folder has been
    // shown.
    revealInFinder(folder);
}

void WorkspaceCommands::showVersionHistory()
{
    // Without the sheet, nothing would follow the flag set below, so the command ends silently.
    if (!m_services.showsVersionHistorySheet)
        return;
    if (!m_callbacks.requireOpenDocument())
        return;
    // Asked only after a document is known to be open, since activeSession() is read here; a
    // document never saved to a file gets a message instead of the sheet.
    if (!m_context.tabs().activeSession().fileURL) {
        m_context.setStatusMessage(localizedString(QStringLiteral("status.versionHistoryNeedsFile")));
        return;
    }
    if (!confirmActiveEditorContent())
        return;
    m_components.sheets.setIsVersionHistoryVisible(true);
}

} // namespace lumaroo
