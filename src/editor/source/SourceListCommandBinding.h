#pragma once

#include "editor/source/MarkdownTextView.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace lumaroo {

class WorkspaceAnnouncements;
class WorkspaceEditing;
class WorkspaceFileOperations;
class WorkspaceStatus;
class WorkspaceTabs;

// What the list commands ask and report through.
struct SourceListCommandComponents {
    const WorkspaceEditing& editing;
    const WorkspaceFileOperations& fileOperations;
    const WorkspaceTabs& tabs;
    WorkspaceStatus& status;
    // The workspace makes them before its components and destroys them after: while they live, so do the others.
    WorkspaceAnnouncements& announcements;
};

// Gives a source editor of `documentID` the workspace's side of Tab and Shift+Tab in lists: the workspace
// decides whether a prepared plan may change the document, and a refusal shown in the active document becomes
// the workspace's status message. The callbacks do nothing once the workspace is gone.
void bindListCommandsToWorkspace(MarkdownTextView::Fields& fields, SourceListCommandComponents components,
                                 const QUuid& documentID);

// Why the workspace refused a plan, as the editor reports it: a changed line ending only when the plan fits the
// document's text but not its bytes; otherwise the workspace cannot take the edit now.
ListCommandPermission listCommandPermission(const WorkspaceEditing& editing,
                                            const WorkspaceFileOperations& fileOperations, const WorkspaceTabs& tabs,
                                            const MarkdownListEditingCommand::EditPlan& plan, const QUuid& documentID);

// The status key that tells the writer why a list command did nothing; no reason means the text changed under
// the command or the workspace could not take it.
QString listCommandRefusalKey(std::optional<MarkdownListEditingCommand::UnsupportedReason> reason);

} // namespace lumaroo
