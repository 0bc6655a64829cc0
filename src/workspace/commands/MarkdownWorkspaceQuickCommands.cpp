// Tab stepping, the writing modes, the cloud library and the version-history sheet.

#include "workspace/core/MarkdownWorkspace.h"

#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

void MarkdownWorkspace::selectPreviousTab()
{
    const qsizetype count = m_tabs->sessions().size();
    // With fewer than two tabs there is nothing to step to.
    if (count < 2)
        return;
    // Without an active index, stepping starts from the first tab.
    const qsizetype index = activeSessionIndex().value_or(0);
    // Adding count before subtracting keeps the value from going negative: with three tabs, index
    // 0 gives (0 + 3 - 1) % 3 = 2, the last tab.
    switchToSession(m_tabs->sessions()[(index + count - 1) % count].id);
}

void MarkdownWorkspace::selectNextTab()
{
    const qsizetype count = m_tabs->sessions().size();
    if (count < 2)
        return;
    const qsizetype index = activeSessionIndex().value_or(0);
    // Wraps at the end: with three tabs, index 2 gives 3 % 3 = 0, the first tab.
    switchToSession(m_tabs->sessions()[(index + 1) % count].id);
}

void MarkdownWorkspace::toggleFocusMode()
{
    // A refused confirmation leaves the mode as it was.
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    m_sheets->setIsFocusMode(!m_sheets->isFocusMode());
    // Reads the flag after the switch, so the message names the new state.
    setStatusMessage(localizedString(m_sheets->isFocusMode() ? QStringLiteral("status.focusOn")
                                                             : QStringLiteral("status.focusOff")));
}

void MarkdownWorkspace::toggleTypewriterMode()
{
    // Only the view changes, never the text: there is nothing of the editor's to confirm first.
    m_sheets->setIsTypewriterMode(!m_sheets->isTypewriterMode());
    setStatusMessage(localizedString(m_sheets->isTypewriterMode() ? QStringLiteral("status.typewriterOn")
                                                                  : QStringLiteral("status.typewriterOff")));
}

void MarkdownWorkspace::openICloudLibraryAsProject()
{
    // An empty result means the folder is unavailable; the user is told and no project is opened.
    const std::optional<QUrl> folder = m_documentSaves->iCloudDocumentsFolder();
    if (!folder) {
        setStatusMessage(localizedString(QStringLiteral("status.iCloudUnavailable")));
        return;
    }
    openProject(*folder);
    // Set after openProject returns, so it replaces a message that call may have set before
    // returning.
    setStatusMessage(localizedString(QStringLiteral("status.openedICloudLibrary")));
}

void MarkdownWorkspace::revealICloudFolderInFinder()
{
    const std::optional<QUrl> folder = m_documentSaves->iCloudDocumentsFolder();
    if (!folder) {
        setStatusMessage(localizedString(QStringLiteral("status.iCloudUnavailable")));
        return;
    }
    // Success is reported by revealInFinder itself, so no message is set here.
    revealInFinder(folder);
}

void MarkdownWorkspace::showVersionHistory()
{
    // Without a sheet to show, the command ends before any check or message.
    if (!commandServices.showsVersionHistorySheet)
        return;
    if (!requireOpenDocument())
        return;
    // History needs a file on disk, so an unsaved document gets a message in place of the sheet.
    if (!activeSession().fileURL) {
        setStatusMessage(localizedString(QStringLiteral("status.versionHistoryNeedsFile")));
        return;
    }
    // The content is confirmed before the sheet becomes visible; a refusal keeps it hidden.
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    m_sheets->setIsVersionHistoryVisible(true);
}

} // namespace lumaroo
