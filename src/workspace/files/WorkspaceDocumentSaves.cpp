// The save commands and what their panels propose: folder and file name.

#include "workspace/files/WorkspaceDocumentSaves.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/files/SuggestedFileName.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFileInfo>

namespace lumaroo {

namespace {

// Save and Save As fold the active tab's editor contents into the tab and then end in
// saveDocument, which does the writing; the code here settles the destination and what the panel
// shows. A tab without a file goes from Save to Save As. The panel's folder is built in two steps:
// defaultSaveDirectory gives the document's folder or else the project, and panelStartingFolder
// falls back to home. The three commands call requireOpenDocument before confirmEditorContent and
// stop at the first that is false.
const QStringList documentSuffixes{QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("txt")};

} // namespace

// The context, defaults and components are kept as references, so they must outlive this object.
WorkspaceDocumentSaves::WorkspaceDocumentSaves(const WorkspaceContext& context, UserDefaults& defaults,
                                               Components components, Callbacks callbacks)
    : m_context(context), m_defaults(defaults), m_components(components), m_callbacks(std::move(callbacks))
{
}

void WorkspaceDocumentSaves::saveCommand()
{
    if (!m_callbacks.requireOpenDocument())
        return;
    const WorkspaceTabs& tabs = m_context.tabs();
    if (tabs.activeSessionID() && !m_callbacks.confirmEditorContent(*tabs.activeSessionID(), true))
        return;
    // Read only after the editor content is confirmed, because confirming can change the tab.
    const DocumentSession active = tabs.activeSession();
    if (active.fileURL)
        saveDocument(*active.fileURL, std::nullopt, false);
    else
        saveAsCommand();
}

void WorkspaceDocumentSaves::saveAsCommand()
{
    if (!m_callbacks.requireOpenDocument())
        return;
    const WorkspaceTabs& tabs = m_context.tabs();
    if (tabs.activeSessionID() && !m_callbacks.confirmEditorContent(*tabs.activeSessionID(), true))
        return;
    // saveDocument takes whichever tab is active when it runs, so the origin is captured before
    // the panel to detect a switch or an edit while it was open.
    const ContentActionOrigin origin = m_callbacks.captureContentActionOrigin();
    const DocumentSession active = tabs.activeSession();
    // Taken before the panel: the folder beside the file the document has now.
    const std::optional<QUrl> assetFolder = m_callbacks.existingAssetFolder();

    Dialogs::SaveLocationChoice choice;
    choice.title = localizedString(QStringLiteral("command.saveAs.ellipsis"));
    choice.message = localizedString(QStringLiteral("panel.saveAs"));
    choice.prompt = localizedString(QStringLiteral("command.save"));
    choice.nameFieldLabel = localizedString(QStringLiteral("panel.nameFieldLabel"));
    choice.startingFolder = panelStartingFolder();
    // A tab on /a/b/notes.md proposes notes.md; an untitled one gets the localized default name,
    // not suggestedFileName().
    choice.proposedName = active.fileURL ? QFileInfo(active.fileURL->toLocalFile()).fileName()
                                         : localizedString(QStringLiteral("document.defaultFileName"));
    choice.allowedSuffixes = documentSuffixes;
    const std::optional<QUrl> destination = m_context.dialogs().chooseSaveLocation(choice);
    if (!destination || !m_callbacks.verifyContentActionOrigin(origin))
        return;
    // With true, a file already at the destination, unless it is the tab's own, is read as the
    // baseline of the write.
    saveDocument(*destination, assetFolder, true);
}

void WorkspaceDocumentSaves::saveToICloudCommand()
{
    if (!m_callbacks.requireOpenDocument())
        return;
    const WorkspaceTabs& tabs = m_context.tabs();
    if (tabs.activeSessionID() && !m_callbacks.confirmEditorContent(*tabs.activeSessionID(), true))
        return;
    // There is no cloud container on this platform to open a panel in.
    if (!iCloudDocumentsFolder())
        m_context.setStatusMessage(localizedString(QStringLiteral("status.iCloudUnavailable")));
}

std::optional<QUrl> WorkspaceDocumentSaves::defaultSaveDirectory() const
{
    const WorkspaceTabs& tabs = m_context.tabs();
    // For /a/b/notes.md this is /a/b, without a check that the folder still exists.
    if (const std::optional<qsizetype> index = tabs.activeSessionIndex(); index && tabs.sessions()[*index].fileURL)
        return QUrl::fromLocalFile(QFileInfo(tabs.sessions()[*index].fileURL->toLocalFile()).path());
    return m_callbacks.selectedProjectURL();
}

QUrl WorkspaceDocumentSaves::panelStartingFolder() const
{
    // Without a document folder or a project the panel would open in the program's working folder, and
    // so it would in the folder of a document deleted with its folder since it was opened.
    const WorkspaceTabs& tabs = m_context.tabs();
    const QUrl home = QUrl::fromLocalFile(QDir::homePath());
    const std::optional<QUrl> folder = defaultSaveDirectory();
    const std::optional<qsizetype> index = tabs.activeSessionIndex();
    // The tab conditions repeat those of defaultSaveDirectory to tell that the folder came from a
    // document: only then is it checked. If /a/b is gone, the project is used, or home without
    // one.
    if (folder && index && tabs.sessions()[*index].fileURL && !QFileInfo(folder->toLocalFile()).isDir())
        return m_callbacks.selectedProjectURL().value_or(home);
    return folder.value_or(home);
}

QString WorkspaceDocumentSaves::suggestedFileName() const
{
    const std::optional<qsizetype> index = m_context.tabs().activeSessionIndex();
    const QString text = index ? m_context.tabs().sessions()[*index].text() : QString();
    // The member hides the free function of the same name, so the call has to be qualified.
    // Without an active tab the text is empty.
    return lumaroo::suggestedFileName(text, localizedString(QStringLiteral("document.defaultFilenameStem")));
}

std::optional<QUrl> WorkspaceDocumentSaves::iCloudDocumentsFolder() const
{
    return std::nullopt;
}

} // namespace lumaroo
