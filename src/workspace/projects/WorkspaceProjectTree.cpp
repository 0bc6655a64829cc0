// The selected project's tree: scanned in the foreground or in the background, where only the newest load of
// the project still selected applies; and the folders project operations work in.

#include "workspace/projects/WorkspaceProjects.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceFileTests.h"
#include "workspace/projects/ProjectTreeScan.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QThreadPool>

namespace lumaroo {

namespace {

QString standardizedPath(const QUrl& url)
{
    // A folder's URL may end in "/"; the folder is the same.
    return QDir::cleanPath(standardizedFileURL(url).path());
}

} // namespace

void WorkspaceProjects::loadProjectTree()
{
    // The fresh ID comes before the selection test, so a background scan still under way is stale
    // in either case and cannot later replace the tree set here.
    setProjectTreeLoadID(QUuid::createUuid());
    if (!m_selectedProject) {
        setProjectTree({});
        return;
    }
    const QUrl folder = m_selectedProject->url;
    const bool granted = m_context.fileAccess().startAccessing(folder);
    // The tree has to be stored before the search is scheduled, because the search takes its file
    // list from `m_projectTree`.
    setProjectTree(scanProjectDirectory(folder, 0));
    scheduleProjectSearch();
    if (m_projectTree.isEmpty())
        m_context.setStatusMessage(localizedString(QStringLiteral("status.projectNoMarkdown")));
    if (granted)
        m_context.fileAccess().stopAccessing(folder);
}

void WorkspaceProjects::loadSelectedProjectTreeInBackground()
{
    const QUuid loadID = QUuid::createUuid();
    setProjectTreeLoadID(loadID);
    if (!m_selectedProject) {
        setProjectTree({});
        return;
    }
    const ProjectFolder folder = *m_selectedProject;
    const QPointer<QObject> answers(&m_answers);
    const FileAccessServices access = m_context.fileAccess();
    // The worker scans with its own copies of the folder and the file access. It only carries
    // `this` along for the main thread and reads no member through it.
    QThreadPool::globalInstance()->start([this, loadID, folder, answers, access] {
        const bool granted = access.startAccessing(folder.url);
        QList<ProjectFileNode> nodes = scanProjectDirectory(folder.url, 0);
        if (granted)
            access.stopAccessing(folder.url);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, loadID, folder, answers, nodes = std::move(nodes)] {
                // `answers` is tested first, so no member is read once the object is gone. The ID
                // alone is not enough: `setSelectedProject` leaves it unchanged, so a scan of the
                // previous project could still match. The paths are compared cleaned, so
                // `/p/notes/` and `/p/notes` count as the same folder.
                if (!answers || m_projectTreeLoadID != loadID || !m_selectedProject ||
                    standardizedPath(m_selectedProject->url) != standardizedPath(folder.url))
                    return;
                setProjectTree(nodes);
                scheduleProjectSearch();
                if (nodes.isEmpty())
                    m_context.setStatusMessage(localizedString(QStringLiteral("status.projectNoMarkdown")));
            },
            Qt::QueuedConnection);
    });
}

QList<ProjectFileNode> WorkspaceProjects::flattenProjectFiles(const QList<ProjectFileNode>& nodes)
{
    QList<ProjectFileNode> files;
    for (const ProjectFileNode& node : nodes) {
        // A folder adds its files at its own position but never itself: a folder holding a.md and
        // b.md, followed by c.md, gives a, b, c. An empty folder adds nothing.
        if (node.isDirectory)
            files += flattenProjectFiles(node.children);
        else
            files.append(node);
    }
    return files;
}

void WorkspaceProjects::endProjectFolderAccess(bool started)
{
    // The URL is that of the project selected now, so the selection must not change between the
    // start of the access and this call.
    if (started && m_selectedProject)
        m_context.fileAccess().stopAccessing(m_selectedProject->url);
}

std::optional<QUrl> WorkspaceProjects::projectTargetDirectory(const std::optional<QUrl>& item) const
{
    // For a file, `/p/notes/a.md` gives `/p/notes`, without the slash that removing the name alone
    // would leave.
    if (item)
        return urlIsDirectory(*item) ? *item : item->adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
    if (m_selectedProject)
        return m_selectedProject->url;
    return std::nullopt;
}

} // namespace lumaroo
