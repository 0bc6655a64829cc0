// New Markdown files in a project, and the rename panel of project items.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace lumaroo {

// Writes a new file holding only a heading and opens it. If the write fails, the tree is not
// reloaded, no tab is opened and the status line gives the reason.
void MarkdownWorkspace::createProjectFile(const QUrl& chosen)
{
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    // A name without a suffix gets one: "plan" becomes "plan.md", while "plan.txt" stays.
    const QUrl fileURL = QFileInfo(chosen.toLocalFile()).suffix().isEmpty()
                             ? QUrl::fromLocalFile(chosen.toLocalFile() + QStringLiteral(".md"))
                             : chosen;
    // Remembered so that both ways out below hand it to endProjectFolderAccess.
    const bool started =
        m_projects->selectedProject() && m_services.fileAccess.startAccessing(m_projects->selectedProject()->url);

    // Only the last suffix is cut off, so "plan.v2.md" gives the heading "# plan.v2".
    QString content =
        QStringLiteral("# ") + QFileInfo(fileURL.toLocalFile()).completeBaseName() + QStringLiteral("\n\n");
    // A file name may contain line breaks. The pair is replaced first; otherwise its carriage
    // return would become a second newline.
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    content.replace(u'\r', u'\n');
    MarkdownWorkspaceEditingState state(MarkdownEditingSession::untitled(QUuid::createUuid(), content),
                                        QUuid::createUuid(), true);
    try {
        writeDocumentFile(state, fileURL);
    } catch (...) {
        setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.createFileFailed"),
                                                                 {saveFailureMessage(std::current_exception())}));
        endProjectFolderAccess(started);
        return;
    }
    loadProjectTree();
    openProjectOrFile(fileURL);
    setStatusMessage(
        m_services.localization.localizedFormat(QStringLiteral("status.createdFile"), {lastPathComponent(fileURL)}));
    // Access is held until here because reloading the tree and opening the file come under it too.
    endProjectFolderAccess(started);
}

// Asks for the new location in a save panel that starts at the item's present folder and name; the
// move itself is left to relocateProjectItem.
void MarkdownWorkspace::renameProjectItem(const ProjectFileNode& node)
{
    // Cleaning drops a trailing slash. With it, /notes/drafts/ would give an empty proposed name
    // instead of "drafts".
    const QString path = QDir::cleanPath(standardizedFileURL(node.url).toLocalFile());
    const QString key =
        node.isDirectory ? QStringLiteral("panel.renameFolder") : QStringLiteral("panel.renameProjectFile");
    Dialogs::SaveLocationChoice panel;
    panel.title = localizedString(key);
    panel.message = panel.title;
    panel.prompt = localizedString(QStringLiteral("command.renameShort"));
    panel.nameFieldLabel = localizedString(QStringLiteral("panel.nameFieldLabel"));
    panel.startingFolder = QUrl::fromLocalFile(QFileInfo(path).path());
    panel.proposedName = QFileInfo(path).fileName();
    // Only documents are held to the document types: another file keeps whatever extension it has.
    if (!node.isDirectory && hasMarkdownFileExtension(node.url))
        panel.allowedSuffixes = {QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("txt")};
    const QPointer<MarkdownWorkspace> workspace(this);
    // The node is captured by value, because the tree it came from may change while the panel is
    // open.
    beginSavePanelForContentAction(panel, {}, [workspace, node](const QUrl& chosen) {
        if (workspace)
            workspace->relocateProjectItem(node.url, chosen, node.isDirectory);
    });
}

} // namespace lumaroo
