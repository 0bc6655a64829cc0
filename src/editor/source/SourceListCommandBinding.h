#pragma once

#include "editor/source/MarkdownTextView.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace lumaroo {

class MarkdownWorkspace;
class WorkspaceEditing;
class WorkspaceFileOperations;
class WorkspaceTabs;

// Gives a source editor of `documentID` the workspace's side of Tab and Shift+Tab in lists: the workspace
// decides whether a prepared plan may change the document, and a refusal shown in the active document becomes
// the workspace's status message. The callbacks do nothing once the workspace is gone.
void bindListCommandsToWorkspace(MarkdownTextView::Fields& fields, MarkdownWorkspace& workspace,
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
