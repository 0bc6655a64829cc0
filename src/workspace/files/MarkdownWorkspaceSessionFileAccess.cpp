/*
 * Gathers the places a session's file work may touch (selected project, asset folder, extra URLs)
 * and asks for access to them in one call, handing the resulting function to the caller.
 */
#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "workspace/core/SessionBookmarks.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"

#include <QFileInfo>

namespace lumaroo {

std::function<void()> MarkdownWorkspace::openSessionFileAccess(const DocumentSession& session,
                                                               const std::optional<QUrl>& extraURL)
{
    std::optional<QUrl> projectURL;
    if (const std::optional<ProjectFolder>& project = m_projects->selectedProject())
        projectURL = project->url;
    std::optional<QUrl> folderURL;
    // A session without a file leaves the folder empty. The parent is taken from the standardized
    // path.
    if (session.fileURL)
        folderURL = saving().assetFolderAccessURL(
            QUrl::fromLocalFile(QFileInfo(standardizedFileURL(*session.fileURL).toLocalFile()).path()));
    QList<QUrl> additional = session.additionalFileAccessURLs;
    if (extraURL)
        additional.append(*extraURL);
    // The URL kept for access is preferred to the document's own; with neither, an empty optional
    // is passed.
    return startSessionSecurityScopedAccess(session.fileAccessURL ? session.fileAccessURL : session.fileURL, projectURL,
                                            folderURL, additional, m_services.fileAccess);
}

} // namespace lumaroo
