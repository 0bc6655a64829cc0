// The file, project and tab commands of the menus, the palette, the sidebar and the tab bar: each checks
// what it needs, shows its panel and hands the choice to the routine that does the work.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/commands/FileManagerReveal.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceFileTests.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace lumaroo {

namespace {

// Offered by both the new-file panel and the rename panel.
const QStringList markdownSuffixes{QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("txt")};

QString fileName(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).fileName();
}

// Drops the file name and then the slash left behind: /notes/trip/day1.md gives /notes/trip.
QUrl folderOf(const QUrl& url)
{
    return standardizedFileURL(url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash));
}

} // namespace

void MarkdownWorkspace::newDocumentCommand()
{
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    // Taken after the confirmation, so time spent confirming the editor's content does not count
    // towards the logged duration.
    const QDateTime start = m_services.clock.now();
    newDocument();
    PerformanceTrace(m_services.defaults, m_services.clock).log(start, QStringLiteral("newDocument"), 0.02);
}

void MarkdownWorkspace::openDocumentCommand()
{
    openDocumentsWithPanel();
}

void MarkdownWorkspace::openProjectCommand()
{
    openProjectWithPanel();
}

void MarkdownWorkspace::openContainingFolderAsProject()
{
    // An unsaved document has no file and therefore no folder; it ends in the same message as a
    // folder that is not a directory.
    const std::optional<QUrl> file = activeSession().fileURL;
    const std::optional<QUrl> folder = file ? std::optional<QUrl>(folderOf(*file)) : std::nullopt;
    if (!folder || !urlIsDirectory(*folder)) {
        setStatusMessage(localizedString(QStringLiteral("status.noFileFolderForProject")));
        return;
    }
    openProject(*folder);
}

void MarkdownWorkspace::newProjectFile(const std::optional<QUrl>& item)
{
    // The item may be empty; an empty target means there is nowhere to create the file, and no
    // panel is shown.
    const std::optional<QUrl> target = m_projects->projectTargetDirectory(item);
    if (!target) {
        setStatusMessage(localizedString(QStringLiteral("status.noProjectForFileOperation")));
        return;
    }
    Dialogs::SaveLocationChoice panel;
    panel.title = localizedString(QStringLiteral("command.newProjectFile"));
    panel.message = localizedString(QStringLiteral("panel.newProjectFile"));
    panel.prompt = localizedString(QStringLiteral("command.create"));
    panel.nameFieldLabel = localizedString(QStringLiteral("panel.nameFieldLabel"));
    panel.startingFolder = *target;
    panel.proposedName = localizedString(QStringLiteral("document.defaultFileName"));
    panel.allowedSuffixes = markdownSuffixes;
    // The callback goes through a guarded pointer instead of this, so a choice that arrives after
    // the workspace is gone does nothing.
    const QPointer<MarkdownWorkspace> workspace(this);
    m_projects->beginSavePanelForContentAction(panel, {}, [workspace](const QUrl& chosen) {
        if (workspace)
            workspace->projects().createProjectFile(chosen);
    });
}

void MarkdownWorkspace::newProjectFolder(const std::optional<QUrl>& item)
{
    const std::optional<QUrl> target = m_projects->projectTargetDirectory(item);
    if (!target) {
        setStatusMessage(localizedString(QStringLiteral("status.noProjectForFileOperation")));
        return;
    }
    const std::optional<QString> name =
        promptForProjectItemName(m_services.dialogs, localizedString(QStringLiteral("panel.newProjectFolder")),
                                 localizedString(QStringLiteral("panel.newProjectFolder.message")),
                                 localizedString(QStringLiteral("project.untitledFolder")));
    // No name means the prompt gave nothing to create, so the command ends without a message.
    if (!name)
        return;
    const QString path = QFileInfo(target->toLocalFile()).filePath() + u'/' + *name;
    // False when no project is selected, because the access call is then skipped. The value is
    // handed to endProjectFolderAccess below, on success and failure alike, so that a started
    // access can be ended.
    const bool started =
        m_projects->selectedProject() && m_services.fileAccess.startAccessing(m_projects->selectedProject()->url);
    // No intermediate folders, and an existing folder of that name is a failure, not a success.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0) {
        // The tree is reloaded only after the folder exists, so the sidebar can pick it up.
        m_projects->loadProjectTree();
        setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.createdFolder"), {*name}));
    } else {
        // errno is read before anything else in this branch, since later calls could overwrite the
        // reason mkdir left there.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        setStatusMessage(
            m_services.localization.localizedFormat(QStringLiteral("status.createFolderFailed"), {reason}));
    }
    m_projects->endProjectFolderAccess(started);
}

void MarkdownWorkspace::revealInFinder(const std::optional<QUrl>& url)
{
    if (!url)
        return;
    // A revealer installed on the workspace takes the place of the desktop's file manager; the
    // status message is the same either way.
    if (fileManagerRevealer)
        fileManagerRevealer(*url);
    else
        revealInFileManager(*url);
    setStatusMessage(
        m_services.localization.localizedFormat(QStringLiteral("status.revealedInFinder"), {lastPathComponent(*url)}));
}

// Closes the selected project, with or without the tabs of the files inside it. When tabs are to
// close, the project goes last, after their sessions have been removed and the shorter list
// persisted.
void MarkdownWorkspace::closeProjectCommand(bool closingTabs)
{
    if (!m_projects->selectedProject()) {
        setStatusMessage(localizedString(QStringLiteral("status.noProjectForFileOperation")));
        return;
    }
    // A copy, because the callback below may run after the selection has changed and still needs
    // this project.
    const ProjectFolder project = *m_projects->selectedProject();
    if (!closingTabs) {
        closeProject(0, project, false);
        return;
    }
    if (!canBeginDocumentOperation(true))
        return;
    const QList<DocumentSession> inside = m_projects->sessionsInsideFolder(project.url);
    if (inside.isEmpty()) {
        closeProject(0, project, true);
        return;
    }
    // One refusal stops the whole command before any tab or the project is closed.
    if (!confirmClosingDirtySessions(inside))
        return;
    QList<QUuid> ids;
    for (const DocumentSession& session : inside) {
        // Keeps each ID once, so the count given to closeProject matches the number of different
        // sessions.
        if (!ids.contains(session.id))
            ids.append(session.id);
    }
    // The tabs are removed only in this callback, so they stay in the list until
    // closeSessionsPersistingHistory calls it.
    closeSessionsPersistingHistory(ids, [this, ids, project] {
        const QSet<QUuid> closed(ids.cbegin(), ids.cend());
        // The list is read now and not captured earlier, so a tab opened in the meantime stays.
        // With A, B and C open and only B inside the project, A and C remain.
        QList<DocumentSession> remaining = m_tabs->sessions();
        remaining.removeIf([&closed](const DocumentSession& session) { return closed.contains(session.id); });
        setSessions(std::move(remaining));
        // Per-session records kept outside the session list are dropped too, or they would outlive
        // their tabs.
        for (const QUuid& id : ids) {
            saving().historicalAssetDirectoryNames().remove(id);
            m_assets->forgetAssetBaseline(id);
        }
        // An active ID must not point at a removed session: the first remaining tab takes over, or
        // none if the list is empty.
        if (m_tabs->activeSessionID() && closed.contains(*m_tabs->activeSessionID()))
            setActiveSessionID(m_tabs->sessions().isEmpty() ? std::nullopt : std::optional<QUuid>(m_tabs->sessions().first().id));
        // Comes after the list and the active tab are updated, so what is persisted no longer
        // holds the closed tabs.
        persistClosedTabs();
        closeProject(int(ids.size()), project, true);
    });
}

// Renames the file of a saved document, or saves a document without a file under its first name.
// Both cases share one panel and differ in its wording, starting folder and proposed name.
void MarkdownWorkspace::renameActiveDocument()
{
    if (!requireOpenDocument())
        return;
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    // Captured after the confirmation and before the panel, so the check afterwards compares with
    // the settled state.
    const ContentActionOrigin origin = captureContentActionOrigin();
    // This snapshot decides both the panel's wording and the action after it, so the two cannot
    // disagree.
    const DocumentSession active = activeSession();
    Dialogs::SaveLocationChoice panel;
    panel.nameFieldLabel = localizedString(QStringLiteral("panel.nameFieldLabel"));
    panel.allowedSuffixes = markdownSuffixes;
    if (active.fileURL) {
        panel.title = localizedString(QStringLiteral("command.renameShort"));
        panel.message = localizedString(QStringLiteral("panel.renameDocument"));
        panel.prompt = localizedString(QStringLiteral("command.renameShort"));
        panel.startingFolder = folderOf(*active.fileURL);
        panel.proposedName = fileName(*active.fileURL);
    } else {
        panel.title = localizedString(QStringLiteral("command.setFilename"));
        panel.message = localizedString(QStringLiteral("panel.setFilename"));
        panel.prompt = localizedString(QStringLiteral("command.save"));
        panel.startingFolder = m_documentSaves->panelStartingFolder();
        panel.proposedName = m_documentSaves->suggestedFileName();
    }
    const QPointer<MarkdownWorkspace> workspace(this);
    const std::optional<QUrl> chosen = m_services.dialogs.chooseSaveLocation(panel);
    // The pointer is tested first: the panel may outlast the workspace, and
    // verifyContentActionOrigin is a call on it.
    if (!workspace || !chosen || !verifyContentActionOrigin(origin))
        return;
    if (active.fileURL)
        renameDocument(*chosen);
    else
        m_documentSaves->saveDocument(*chosen, std::nullopt, false);
}

void MarkdownWorkspace::closeCurrentTabCommand()
{
    if (m_tabs->activeSessionID()) {
        closeTab(*m_tabs->activeSessionID());
        return;
    }
    const QString message = localizedString(QStringLiteral("status.noOpenDocument"));
    // Repeating the command with nothing open does not set the same message again.
    if (statusMessage() != message)
        setStatusMessage(message);
}

void MarkdownWorkspace::closeAllTabsCommand()
{
    if (m_tabs->sessions().isEmpty()) {
        // With no tabs, the message appears only if a document operation may begin now.
        if (!canBeginDocumentOperation(true))
            return;
        const QString message = localizedString(QStringLiteral("status.noOpenDocument"));
        if (statusMessage() != message)
            setStatusMessage(message);
        return;
    }
    closeAllTabs();
}

} // namespace lumaroo
