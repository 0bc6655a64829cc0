// Renaming the active document: a draft is saved under the new name, a file moves with its tabs and asset
// folders, and the recent files and the project tree follow the new name.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFileInfo>
#include <QScopeGuard>

namespace lumaroo {

// Gives the active document a new location. Once the editor's content is confirmed, a tab without
// a file goes through the ordinary save, while a tab with a file is moved by the file operations
// under access held on the project, the old place and the new one. An unchanged name, a taken
// target or a failed move ends with a status message and returns before the recent files, the
// session state and the project tree are touched.
void MarkdownWorkspace::renameDocument(const QUrl& destination)
{
    if (m_tabs->activeSessionID() && !m_editorContent->confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    // Copied by value after the confirmation, so the old URL can still be read whatever the move
    // does to the sessions.
    const DocumentSession tab = m_tabs->activeSession();
    if (!m_tabs->activeSessionIndex())
        return;
    if (!tab.fileURL) {
        m_documentSaves->saveDocument(destination, std::nullopt, false);
        return;
    }
    const QUrl oldURL = standardizedFileURL(*tab.fileURL);
    const QUrl newURL = standardizedFileURL(destination);
    // Compared in standardized form, so two spellings of one path count as unchanged. The content
    // is still saved.
    if (oldURL == newURL) {
        m_documentSaves->saveDocument(newURL, std::nullopt, false);
        m_status->setStatusMessage(localizedString(QStringLiteral("status.filenameUnchanged")));
        return;
    }
    // A dangling link counts as taken; on a volume that ignores letter case a case-only rename finds
    // its own file here and is refused the same way.
    const QFileInfo target(newURL.toLocalFile());
    if (target.exists() || target.isSymLink()) {
        m_status->setStatusMessage(localizedString(QStringLiteral("status.renameTargetExists")));
        return;
    }

    const FileAccessServices& access = m_services.fileAccess;
    const std::optional<QUrl> projectURL =
        m_projects->selectedProject() ? std::optional(m_projects->selectedProject()->url) : std::nullopt;
    const bool projectStarted = projectURL && access.startAccessing(*projectURL);
    const bool oldStarted = access.startAccessing(oldURL);
    const bool newStarted = access.startAccessing(newURL);
    // Runs on every way out, the return after a failed move included, and stops only access whose
    // start reported true.
    const auto stopAccess = qScopeGuard([&] {
        if (oldStarted)
            access.stopAccessing(oldURL);
        if (newStarted)
            access.stopAccessing(newURL);
        if (projectStarted && m_projects->selectedProject())
            access.stopAccessing(m_projects->selectedProject()->url);
    });

    WorkspaceFileOperations::MovedDocumentContent moved;
    try {
        moved = fileOperations().moveDocumentFile(*tab.fileURL, destination);
    } catch (...) {
        m_status->setStatusMessage(m_services.localization.localizedFormat(
            QStringLiteral("status.renameFailed"), {m_documentSaves->saveFailureMessage(std::current_exception())}));
        return;
    }
    // The later steps use the location the receipt reports, not the requested one.
    const QUrl result = moved.receipt.resultingSnapshot.url;
    QList<RecentMarkdownFile> recents = saving().recentFiles();
    // Entries are standardized before the comparison, so differently spelled ones go too. With
    // a.md renamed to b.md, the list a.md, c.md is stored as c.md before b.md is added.
    recents.removeIf([&oldURL](const RecentMarkdownFile& entry) { return standardizedFileURL(entry.url) == oldURL; });
    saving().setRecentFiles(recents);
    m_documentSaves->addRecentFile(result);
    m_sessionPersistence->persistSessionState(true);
    m_derivedState->scheduleDerivedStateRefresh(false, false);
    m_documentSaves->reloadProjectTreeIfAffected(result);
    m_status->setStatusMessage(
        m_services.localization.localizedFormat(QStringLiteral("status.renamedFile"), {lastPathComponent(result)}));
}

} // namespace lumaroo
