// New Markdown files in a project, and the rename panel of project items.

#include "workspace/projects/WorkspaceProjects.h"

#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "document/session/MarkdownFileURL.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFileInfo>

namespace lumaroo {

// The document is written to disk before anything opens it, so a failed write ends in a message
// and this method opens no tab for it.
void WorkspaceProjects::createProjectFile(const QUrl& chosen)
{
    if (m_context.tabs().activeSessionID() && !m_callbacks.confirmEditorContent(*m_context.tabs().activeSessionID()))
        return;
    // Only a name without any extension gets one: "Notes" becomes "Notes.md", while "Notes.txt"
    // stays as chosen.
    const QUrl fileURL = QFileInfo(chosen.toLocalFile()).suffix().isEmpty()
                             ? QUrl::fromLocalFile(chosen.toLocalFile() + QStringLiteral(".md"))
                             : chosen;
    // Stays false when no project is selected. Each return from here on has to pass it to
    // endProjectFolderAccess.
    const bool started = m_selectedProject && m_context.fileAccess().startAccessing(m_selectedProject->url);

    // Only the last extension is dropped for the heading: "plan.v2.md" starts with "# plan.v2" and
    // an empty line.
    QString content =
        QStringLiteral("# ") + QFileInfo(fileURL.toLocalFile()).completeBaseName() + QStringLiteral("\n\n");
    // A file name may itself hold carriage returns. The pair goes first, or each pair would end up
    // as two line feeds.
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    content.replace(u'\r', u'\n');
    MarkdownWorkspaceEditingState state(MarkdownEditingSession::untitled(QUuid::createUuid(), content),
                                        QUuid::createUuid(), true);
    try {
        m_callbacks.writeDocumentFile(state, fileURL);
    } catch (...) {
        m_context.setStatusMessage(m_context.localization().localizedFormat(
            QStringLiteral("status.createFileFailed"), {m_callbacks.saveFailureMessage(std::current_exception())}));
        endProjectFolderAccess(started);
        return;
    }
    loadProjectTree();
    m_callbacks.openProjectOrFile(fileURL);
    m_context.setStatusMessage(
        m_context.localization().localizedFormat(QStringLiteral("status.createdFile"), {lastPathComponent(fileURL)}));
    endProjectFolderAccess(started);
}

// Renaming goes through a save panel, so the answer may lie in another folder as well as carry
// another name. relocateProjectItem treats both as one move.
void WorkspaceProjects::renameProjectItem(const ProjectFileNode& node)
{
    // cleanPath drops a trailing slash. With "/p/Notes/" the proposed name below would be empty
    // and the panel would start inside the folder instead of beside it.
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
    // The completion runs only while the project lives: the panel checks that before it calls it.
    beginSavePanelForContentAction(
        panel, {}, [this, node](const QUrl& chosen) { relocateProjectItem(node.url, chosen, node.isDirectory); });
}

} // namespace lumaroo
