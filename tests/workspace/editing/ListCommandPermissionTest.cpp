/*
 * Checks which planned list edits the workspace would let through to a document. Each case loads
 * its bytes as a tab, plans an indentation and may then upset one thing in the workspace, the tab
 * or the plan, before the tab is stored and canApplyListCommand is asked. Only the yes or no
 * answer is compared; no edit is applied.
 */
#include "markdown/structure/MarkdownListEditingCommand.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

namespace Command = MarkdownListEditingCommand;

// Tab at `caret` of the tab's text, planned as the source editor plans it.
Command::EditPlan indentPlan(const DocumentSession& tab, qsizetype caret)
{
    const Command::Outcome outcome = Command::prepareIndentation(tab.text(), caret, 0, false);
    // The ASSERT macros need a void function, so a helper that returns a plan throws instead, and
    // gtest reports the exception as a failure of the running case.
    if (!std::holds_alternative<Command::EditPlan>(outcome))
        throw std::logic_error("no plan");
    return std::get<Command::EditPlan>(outcome);
}

TEST(ListCommandPermission, TheWorkspaceAcceptsOnlyPlansThatKeepTheFileAsItIs)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        qsizetype caret;
        std::function<void(test::WorkspaceFixture&, DocumentSession&, Command::EditPlan&)> adjust;
        bool accepted;
    };
    const auto none = [](test::WorkspaceFixture&, DocumentSession&, Command::EditPlan&) {};
    // Caret 5 lies on the second item whether a line break counts one unit or two: its dash is
    // unit 4 after "- a\n" and unit 5 after "- a\r\n".
    const Case cases[] = {
        {"a move in a CRLF document", "- a\r\n- b\r\n  - c\r\n", 5, none, true},
        {"a move across mixed line endings", "- a\n- b\r\n  - c\n    - d\n", 5, none, false},
        {"a file move in progress", "- a\n- b\n", 5,
         [](test::WorkspaceFixture& w, DocumentSession&, Command::EditPlan&) {
             w.fileOperations().setIsFileMoveInProgress(true);
         },
         false},
        {"unconfirmed editor input", "- a\n- b\n", 5,
         [](test::WorkspaceFixture&, DocumentSession& tab, Command::EditPlan&) { tab.hasPendingEditorInput = true; },
         false},
        {"an unknown document", "- a\n- b\n", 5,
         [](test::WorkspaceFixture&, DocumentSession& tab, Command::EditPlan&) { tab.id = QUuid::createUuid(); },
         false},
        {"a plan made from other text", "- a\n- b\n", 5,
         [](test::WorkspaceFixture&, DocumentSession&, Command::EditPlan& plan) {
             plan.patch.expectedText = QStringLiteral("- x");
         },
         false},
        {"a plan beyond the document (the buffer throws)", "- a\n- b\n", 5,
         [](test::WorkspaceFixture&, DocumentSession&, Command::EditPlan& plan) { plan.patch.range.location = 400; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkspaceFixture w;
        const MarkdownFileSnapshot snapshot{QUrl::fromLocalFile("/docs/a.md"), c.bytes, std::nullopt, std::nullopt};
        DocumentSession tab = DocumentSession::initLoadedFile(snapshot, std::nullopt, std::nullopt, {});
        // Taken before adjust runs, so the case that gives the tab a new id asks about a document
        // that no tab has.
        const QUuid documentID = tab.id;
        Command::EditPlan plan = indentPlan(tab, c.caret);
        c.adjust(w, tab, plan);
        // The list holds a copy of the tab, so adjust has to run first for its changes to reach
        // the workspace.
        w.tabs().setSessions({tab});
        w.tabs().setActiveSessionID(tab.id);
        EXPECT_EQ(w.editing().canApplyListCommand(plan, documentID), c.accepted);
    }
}

} // namespace
} // namespace lumaroo
