// Quick insertion, tab stepping, the writing modes, the cloud library and the version-history sheet.

#include "workspace/core/MarkdownWorkspace.h"

#include "platform/localization/Localization.h"
#include "workspace/commands/SlashCommandLineFormatting.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

void MarkdownWorkspace::insertSlashCommand(SlashCommand command)
{
    const Operation operation(*this);
    // Without the image dialog there is nothing the image entry could open; the slash stays as typed.
    if (command == SlashCommand::image && !commandServices.showInsertImageDialog)
        return;
    if (!requireOpenDocument())
        return;
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    const QString text = activeSession().text();
    const DocumentTextRange selection = activeSelectionRange();
    // A "/" just before the caret is the one typed to open the popup: the insertion takes its place.
    const bool slashConsumed = selection.length == 0 && selection.location >= 1 && text[selection.location - 1] == u'/';
    DocumentTextRange range = slashConsumed ? DocumentTextRange{selection.location - 1, 1} : selection;

    if (command == SlashCommand::image) {
        if (slashConsumed)
            applyFormattingReplacement(range, QString(), DocumentTextRange{range.location, 0}, false,
                                       DocumentEditOrigin::formatting);
        m_sheets->setIsSlashCommandVisible(false);
        commandServices.showInsertImageDialog();
        return;
    }

    MarkdownSnippetInsertion insertion;
    if (command == SlashCommand::table) {
        const QString selected =
            !slashConsumed && range.length > 0 ? text.mid(range.location, range.length) : QString();
        insertion = padSnippetWithNewlines(snippetInsertion(selected, SlashCommand::table), true, range);
    } else if (slashConsumed) {
        const std::optional<MarkdownSnippetInsertion> block = slashCommandLineSnippet(command, QString());
        if (!block)
            return;
        insertion = padSnippetWithNewlines(*block, true, range);
    } else {
        const std::optional<DocumentTextRange> lines = slashCommandLineRange(text, range);
        if (!lines)
            return;
        range = *lines;
        const std::optional<MarkdownSnippetInsertion> rewritten =
            slashCommandLineSnippet(command, text.mid(range.location, range.length));
        if (!rewritten)
            return;
        insertion = *rewritten;
    }

    const DocumentTextRange selectionAfter =
        insertion.selectionRange
            ? DocumentTextRange{range.location + insertion.selectionRange->location, insertion.selectionRange->length}
            : DocumentTextRange{range.location + insertion.text.size(), 0};
    if (!applyFormattingReplacement(range, insertion.text, selectionAfter, false, DocumentEditOrigin::formatting))
        return;
    m_sheets->setIsSlashCommandVisible(false);
    setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.insertedCommand"),
                                                             {slashCommandTitle(command)}));
}

void MarkdownWorkspace::selectPreviousTab()
{
    const qsizetype count = m_tabs->sessions().size();
    if (count < 2)
        return;
    const qsizetype index = activeSessionIndex().value_or(0);
    switchToSession(m_tabs->sessions()[(index + count - 1) % count].id);
}

void MarkdownWorkspace::selectNextTab()
{
    const qsizetype count = m_tabs->sessions().size();
    if (count < 2)
        return;
    const qsizetype index = activeSessionIndex().value_or(0);
    switchToSession(m_tabs->sessions()[(index + 1) % count].id);
}

void MarkdownWorkspace::toggleFocusMode()
{
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    m_sheets->setIsFocusMode(!m_sheets->isFocusMode());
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
    const std::optional<QUrl> folder = iCloudDocumentsFolder();
    if (!folder) {
        setStatusMessage(localizedString(QStringLiteral("status.iCloudUnavailable")));
        return;
    }
    openProject(*folder);
    setStatusMessage(localizedString(QStringLiteral("status.openedICloudLibrary")));
}

void MarkdownWorkspace::revealICloudFolderInFinder()
{
    const std::optional<QUrl> folder = iCloudDocumentsFolder();
    if (!folder) {
        setStatusMessage(localizedString(QStringLiteral("status.iCloudUnavailable")));
        return;
    }
    revealInFinder(folder);
}

void MarkdownWorkspace::showVersionHistory()
{
    if (!commandServices.showsVersionHistorySheet)
        return;
    if (!requireOpenDocument())
        return;
    if (!activeSession().fileURL) {
        setStatusMessage(localizedString(QStringLiteral("status.versionHistoryNeedsFile")));
        return;
    }
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    m_sheets->setIsVersionHistoryVisible(true);
}

} // namespace lumaroo
