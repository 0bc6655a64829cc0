/*
 * Connects the list commands of a source editor to the workspace through two callbacks in the
 * editor's fields. One answers whether a prepared plan may be applied, by way of
 * listCommandPermission; the other turns a refusal into a localized status message, by way of
 * listCommandRefusalKey. Both callbacks work on references into the workspace and test a guarded
 * pointer before they use them.
 */
#include "editor/source/SourceListCommandBinding.h"

#include "markdown/structure/MarkdownListEditingCommand.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QPointer>

namespace lumaroo {

ListCommandPermission listCommandPermission(const WorkspaceEditing& editing,
                                            const WorkspaceFileOperations& fileOperations, const WorkspaceTabs& tabs,
                                            const MarkdownListEditingCommand::EditPlan& plan, const QUuid& documentID)
{
    // A plan the workspace accepts returns here; the checks below only look for the reason of a
    // refusal.
    if (editing.canApplyListCommand(plan, documentID))
        return ListCommandPermission::allowed;
    // Tested before the text, so that a plan that fits is not put down to line endings while a
    // move is running.
    if (fileOperations.isFileMoveInProgress())
        return ListCommandPermission::unavailable;
    for (const DocumentSession& session : tabs.sessions()) {
        if (session.id != documentID)
            continue;
        if (session.hasPendingEditorInput)
            return ListCommandPermission::unavailable;
        // The workspace also refuses a plan that no longer fits its text; telling the writer about line endings
        // then would send them looking for a problem the file does not have.
        const DocumentTextRange& range = plan.patch.range;
        const QString& text = session.text();
        // The bounds are part of the answer: in a text of 10 units, location 8 with length 2 fits
        // if the text there is the expected one, while length 3 never does.
        const bool fits = range.location >= 0 && range.length >= 0 && range.location + range.length <= text.size() &&
                          QStringView(text).mid(range.location, range.length) == plan.patch.expectedText;
        return fits ? ListCommandPermission::mixedLineEndings : ListCommandPermission::unavailable;
    }
    // Reached when no session has this document's id.
    return ListCommandPermission::unavailable;
}

QString listCommandRefusalKey(std::optional<MarkdownListEditingCommand::UnsupportedReason> reason)
{
    using Reason = MarkdownListEditingCommand::UnsupportedReason;
    if (!reason)
        return QStringLiteral("editor.list.indentationUnavailable");
    switch (*reason) {
    case Reason::noPreviousSibling:
        return QStringLiteral("editor.list.noPreviousSibling");
    case Reason::alreadyTopLevel:
        return QStringLiteral("editor.list.alreadyTopLevel");
    case Reason::wouldReparentNeighbor:
        return QStringLiteral("editor.list.wouldReparentNeighbor");
    case Reason::nestedOrderedStartRequiresOne:
        return QStringLiteral("editor.list.nestedOrderedStartRequiresOne");
    case Reason::emptyNestedStart:
        return QStringLiteral("editor.list.emptyNestedStart");
    case Reason::mixedLineEndings:
        return QStringLiteral("editor.list.mixedLineEndings");
    // A reason without a key of its own shares the one used when there is no reason.
    default:
        return QStringLiteral("editor.list.indentationUnavailable");
    }
}

void bindListCommandsToWorkspace(MarkdownTextView::Fields& fields, SourceListCommandComponents components,
                                 const QUuid& documentID)
{
    // Copying `components` copies its references, not the objects behind them, so each callback
    // tests this pointer first.
    const QPointer<WorkspaceAnnouncements> alive(&components.announcements);
    fields.canApplyListCommand = [alive, components, documentID](const MarkdownListEditingCommand::EditPlan& plan) {
        return alive ? listCommandPermission(components.editing, components.fileOperations, components.tabs, plan,
                                             documentID)
                     : ListCommandPermission::unavailable;
    };
    fields.onListCommandRejected = [alive, components,
                                    documentID](std::optional<MarkdownListEditingCommand::UnsupportedReason> reason) {
        // A background tab's editor has no status line of its own to speak through.
        if (alive && components.tabs.activeSessionID() == documentID)
            components.status.setStatusMessage(localizedString(listCommandRefusalKey(reason)));
    };
}

} // namespace lumaroo
