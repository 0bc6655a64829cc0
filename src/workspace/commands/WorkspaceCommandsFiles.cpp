// The file, project and tab commands of the menus, the palette, the sidebar and the tab bar: each checks
// what it needs, shows its panel and hands the choice to the routine that does the work.

#include "workspace/commands/WorkspaceCommands.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/ContentActionOrigin.h"
#include "workspace/core/ProjectValues.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceFileTests.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace lumaroo {

namespace {

// Guards run before a panel opens, and what a panel or a later callback needs is copied
// beforehand, because the workspace can change in between. Creating items starts from a target
// folder resolved by WorkspaceProjects; renaming captures the origin of the action and verifies it
// once a location is chosen. Closing a project together with its tabs first takes the tabs out of
// the list, then settles the active tab, and closes the project last. These suffixes are shared by
// the save panels for a new project file and for renaming.
const QStringList markdownSuffixes{QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("txt")};

QString fileName(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).fileName();
}

QUrl folderOf(const QUrl& url)
{
    return standardizedFileURL(url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash));
}

} // namespace

void WorkspaceCommands::newDocumentCommand()
{
    if (!confirmActiveEditorContent())
        return;
    // Read after the editor content is confirmed and before the document is made, so the logged
    // time covers only newDocument.
    const QDateTime start = m_context.clock().now();
    m_callbacks.newDocument();
    PerformanceTrace(m_defaults, m_context.clock()).log(start, QStringLiteral("newDocument"), 0.02);
}

void WorkspaceCommands::openDocumentCommand()
{
    m_callbacks.openDocumentsWithPanel();
}

void WorkspaceCommands::openProjectCommand()
{
    m_callbacks.openProjectWithPanel();
}

void WorkspaceCommands::openContainingFolderAsProject()
{
    const std::optional<QUrl> file = m_context.tabs().activeSession().fileURL;
    const std::optional<QUrl> folder = file ? std::optional<QUrl>(folderOf(*file)) : std::nullopt;
    // A document without a file and a folder that is no longer on disk end in the same message.
    if (!folder || !urlIsDirectory(*folder)) {
        m_context.setStatusMessage(localizedString(QStringLiteral("status.noFileFolderForProject")));
        return;
    }
    m_callbacks.openProject(*folder);
}

// Looks only at state in memory, not at the disk, so openContainingFolderAsProject can still
// refuse a folder that has vanished. The index is tested before activeSession() is read.
bool WorkspaceCommands::canOpenContainingFolderAsProject() const
{
    const WorkspaceTabs& tabs = m_context.tabs();
    return !m_components.projects.selectedProject() && tabs.activeSessionIndex() &&
           tabs.activeSession().fileURL.has_value();
}

void WorkspaceCommands::newProjectFile(const std::optional<QUrl>& item)
{
    const std::optional<QUrl> target = m_components.projects.projectTargetDirectory(item);
    if (!target) {
        m_context.setStatusMessage(localizedString(QStringLiteral("status.noProjectForFileOperation")));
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
    // The chosen location comes back through a callback. The QPointer turns null when m_lifetime
    // is destroyed, so an answer arriving after that creates nothing.
    const QPointer<QObject> alive(&m_lifetime);
    // The callback gets this pointer instead of capturing this; it relies on the projects
    // component outliving the commands.
    WorkspaceProjects* projects = &m_components.projects;
    m_components.projects.beginSavePanelForContentAction(panel, {}, [alive, projects](const QUrl& chosen) {
        if (alive)
            projects->createProjectFile(chosen);
    });
}

void WorkspaceCommands::newProjectFolder(const std::optional<QUrl>& item)
{
    WorkspaceProjects& projects = m_components.projects;
    const std::optional<QUrl> target = projects.projectTargetDirectory(item);
    if (!target) {
        m_context.setStatusMessage(localizedString(QStringLiteral("status.noProjectForFileOperation")));
        return;
    }
    const std::optional<QString> name =
        promptForProjectItemName(m_context.dialogs(), localizedString(QStringLiteral("panel.newProjectFolder")),
                                 localizedString(QStringLiteral("panel.newProjectFolder.message")),
                                 localizedString(QStringLiteral("project.untitledFolder")));
    // A dismissed prompt ends the command without a status message.
    if (!name)
        return;
    // With the target /notes and the name Drafts this gives /notes/Drafts. The process umask
    // narrows the mode that mkdir is given below.
    const QString path = QFileInfo(target->toLocalFile()).filePath() + u'/' + *name;
    // Remembers whether access to the project folder was really begun; without a selected project
    // it stays false and no access is requested.
    const bool started =
        projects.selectedProject() && m_context.fileAccess().startAccessing(projects.selectedProject()->url);
    // No intermediate folders, and an existing folder of that name is a failure, not a success.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0) {
        // The new folder appears in the sidebar only once the tree is read again, which a failed
        // mkdir does not need.
        projects.loadProjectTree();
        m_context.setStatusMessage(
            m_context.localization().localizedFormat(QStringLiteral("status.createdFolder"), {*name}));
    } else {
        // errno is read before anything else in this branch, since a later library call may
        // overwrite it. For a name already taken it holds EEXIST, and the message carries that
        // text.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        m_context.setStatusMessage(
            m_context.localization().localizedFormat(QStringLiteral("status.createFolderFailed"), {reason}));
    }
    // Reached after success and failure alike, so access that was begun is also ended.
    projects.endProjectFolderAccess(started);
}

void WorkspaceCommands::revealInFinder(const std::optional<QUrl>& url)
{
    if (!url)
        return;
    // Said once the file manager or the opener answered, not before: neither may be there.
    const QUrl item = *url;
    // The callback holds its own copy of the item, because url is a reference that may be gone
    // when the answer comes. On failure it does not run, and showInFileManager reports the reason
    // instead.
    showInFileManager(item, [this, item] {
        m_context.setStatusMessage(m_context.localization().localizedFormat(QStringLiteral("status.revealedInFinder"),
                                                                            {lastPathComponent(item)}));
    });
}

void WorkspaceCommands::closeProjectCommand(bool closingTabs)
{
    WorkspaceProjects& projects = m_components.projects;
    if (!projects.selectedProject()) {
        m_context.setStatusMessage(localizedString(QStringLiteral("status.noProjectForFileOperation")));
        return;
    }
    // A copy, because the completion below still needs the project after the tabs have been
    // closed.
    const ProjectFolder project = *projects.selectedProject();
    // Leaving the tabs open touches no document, so neither the operation guard nor the question
    // about unsaved changes applies.
    if (!closingTabs) {
        m_callbacks.closeProject(0, project, false);
        return;
    }
    if (!m_callbacks.canBeginDocumentOperation())
        return;
    const QList<DocumentSession> inside = projects.sessionsInsideFolder(project.url);
    if (inside.isEmpty()) {
        m_callbacks.closeProject(0, project, true);
        return;
    }
    // Asked once for all affected tabs, before any of them is closed, so a refusal leaves the tabs
    // and the project as they were.
    if (!m_callbacks.confirmClosingDirtySessions(inside))
        return;
    // Each ID is kept once, since the size of this list is the closed count reported at the end:
    // sessions A, B, A count as 2.
    QList<QUuid> ids;
    for (const DocumentSession& session : inside) {
        if (!ids.contains(session.id))
            ids.append(session.id);
    }
    // The tab list is read afresh inside the completion and only the closed IDs are taken out, so
    // tabs opened in the meantime are kept.
    m_callbacks.closeSessionsPersistingHistory(ids, [this, ids, project] {
        const WorkspaceTabs& tabs = m_context.tabs();
        const QSet<QUuid> closed(ids.cbegin(), ids.cend());
        QList<DocumentSession> remaining = tabs.sessions();
        remaining.removeIf([&closed](const DocumentSession& session) { return closed.contains(session.id); });
        // Must come before the active tab is chosen, because that choice takes the first entry of
        // the list as it then stands.
        m_callbacks.setSessions(std::move(remaining));
        for (const QUuid& id : ids) {
            // What is remembered per document under its ID goes with the tab.
            m_components.saving.historicalAssetDirectoryNames().remove(id);
            m_components.assets.forgetAssetBaseline(id);
        }
        // The active tab changes only if it was among those closed. With A, B, C open, C active
        // and B and C closed, A becomes active; with nothing left, there is no active tab.
        if (tabs.activeSessionID() && closed.contains(*tabs.activeSessionID()))
            m_callbacks.setActiveSessionID(
                tabs.sessions().isEmpty() ? std::nullopt : std::optional<QUuid>(tabs.sessions().first().id));
        m_callbacks.persistClosedTabs();
        m_callbacks.closeProject(int(ids.size()), project, true);
    });
}

void WorkspaceCommands::renameActiveDocument()
{
    if (!m_callbacks.requireOpenDocument())
        return;
    if (!confirmActiveEditorContent())
        return;
    // Taken after the editor content is folded in and before the panel opens, so it describes the
    // document the user was asked about.
    const ContentActionOrigin origin = m_callbacks.captureContentActionOrigin();
    const DocumentSession active = m_context.tabs().activeSession();
    Dialogs::SaveLocationChoice panel;
    panel.nameFieldLabel = localizedString(QStringLiteral("panel.nameFieldLabel"));
    panel.allowedSuffixes = markdownSuffixes;
    // A document with a file is renamed within its folder; one without is given its first name and
    // saved. The same copied session decides again after the panel, so the action matches the
    // wording shown.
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
        panel.startingFolder = m_callbacks.panelStartingFolder();
        panel.proposedName = m_callbacks.suggestedFileName();
    }
    const QPointer<QObject> alive(&m_lifetime);
    const std::optional<QUrl> chosen = m_context.dialogs().chooseSaveLocation(panel);
    // The lifetime check stands first because the callbacks are members and must not be touched
    // once this object is gone.
    if (!alive || !chosen || !m_callbacks.verifyContentActionOrigin(origin))
        return;
    if (active.fileURL)
        m_callbacks.renameDocument(*chosen);
    else
        m_callbacks.saveDocument(*chosen, std::nullopt, false);
}

void WorkspaceCommands::closeCurrentTabCommand()
{
    if (m_context.tabs().activeSessionID()) {
        m_callbacks.closeTab(*m_context.tabs().activeSessionID());
        return;
    }
    const QString message = localizedString(QStringLiteral("status.noOpenDocument"));
    // Repeating the command does not set the same message again.
    if (m_context.status().statusMessage() != message)
        m_context.setStatusMessage(message);
}

void WorkspaceCommands::closeAllTabsCommand()
{
    if (m_context.tabs().sessions().isEmpty()) {
        // This guard reports its own reason when it refuses, which the message about no open
        // document would otherwise replace.
        if (!m_callbacks.canBeginDocumentOperation())
            return;
        const QString message = localizedString(QStringLiteral("status.noOpenDocument"));
        if (m_context.status().statusMessage() != message)
            m_context.setStatusMessage(message);
        return;
    }
    m_callbacks.closeAllTabs();
}

} // namespace lumaroo
