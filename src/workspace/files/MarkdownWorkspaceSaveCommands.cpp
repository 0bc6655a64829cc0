// The save commands of MarkdownWorkspace and what their panels propose: folder, file name and the
// asset folder that travels with a document saved elsewhere.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "workspace/files/SuggestedFileName.h"
#include "workspace/files/WorkspaceSaveAssets.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFileInfo>

namespace lumaroo {

namespace {

const QStringList documentSuffixes{QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("txt")};

} // namespace

void MarkdownWorkspace::saveCommand()
{
    if (!requireOpenDocument())
        return;
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    const DocumentSession active = activeSession();
    if (active.fileURL)
        saveDocument(*active.fileURL, std::nullopt, false);
    else
        saveAsCommand();
}

void MarkdownWorkspace::saveAsCommand()
{
    if (!requireOpenDocument())
        return;
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    const ContentActionOrigin origin = captureContentActionOrigin();
    const DocumentSession active = activeSession();
    // Taken before the panel: the folder beside the file the document has now.
    const std::optional<QUrl> assetFolder = m_saveAssets->existingAssetFolder();

    Dialogs::SaveLocationChoice choice;
    choice.title = localizedString(QStringLiteral("command.saveAs.ellipsis"));
    choice.message = localizedString(QStringLiteral("panel.saveAs"));
    choice.prompt = localizedString(QStringLiteral("command.save"));
    choice.nameFieldLabel = localizedString(QStringLiteral("panel.nameFieldLabel"));
    choice.startingFolder = panelStartingFolder();
    choice.proposedName = active.fileURL ? QFileInfo(active.fileURL->toLocalFile()).fileName()
                                         : localizedString(QStringLiteral("document.defaultFileName"));
    choice.allowedSuffixes = documentSuffixes;
    const std::optional<QUrl> destination = m_services.dialogs.chooseSaveLocation(choice);
    if (!destination || !verifyContentActionOrigin(origin))
        return;
    saveDocument(*destination, assetFolder, true);
}

void MarkdownWorkspace::saveToICloudCommand()
{
    if (!requireOpenDocument())
        return;
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    // There is no cloud container on this platform to open a panel in.
    if (!iCloudDocumentsFolder())
        setStatusMessage(localizedString(QStringLiteral("status.iCloudUnavailable")));
}

std::optional<QUrl> MarkdownWorkspace::defaultSaveDirectory() const
{
    if (const std::optional<qsizetype> index = activeSessionIndex(); index && m_tabs->sessions()[*index].fileURL)
        return QUrl::fromLocalFile(QFileInfo(m_tabs->sessions()[*index].fileURL->toLocalFile()).path());
    if (m_projects->selectedProject())
        return m_projects->selectedProject()->url;
    return std::nullopt;
}

QUrl MarkdownWorkspace::panelStartingFolder() const
{
    // Without a document folder or a project the panel would open in the program's working folder, and
    // so it would in the folder of a document deleted with its folder since it was opened.
    const QUrl home = QUrl::fromLocalFile(QDir::homePath());
    const std::optional<QUrl> folder = defaultSaveDirectory();
    const std::optional<qsizetype> index = activeSessionIndex();
    if (folder && index && m_tabs->sessions()[*index].fileURL && !QFileInfo(folder->toLocalFile()).isDir())
        return m_projects->selectedProject() ? m_projects->selectedProject()->url : home;
    return folder.value_or(home);
}

QString MarkdownWorkspace::suggestedFileName() const
{
    const std::optional<qsizetype> index = activeSessionIndex();
    const QString text = index ? m_tabs->sessions()[*index].text() : QString();
    return lumaroo::suggestedFileName(text, localizedString(QStringLiteral("document.defaultFilenameStem")));
}

std::optional<QUrl> MarkdownWorkspace::iCloudDocumentsFolder()
{
    return std::nullopt;
}

} // namespace lumaroo
