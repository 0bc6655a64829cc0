/*
 * Drives the source editor with simulated Tab, Shift+Tab, arrow, Return, Enter and Escape presses
 * and checks who acts on each one. List edits come from a planner function that the test plugs
 * into the harness; its outcome is either a plan, which becomes a text patch plus a new caret, or
 * a reason for refusing. Each test sets the text, the planner and the workspace's answers before
 * the key press, because the checks follow the press directly. The workspace stands for the owner
 * of the text and records palette keys and list rejections, so a test sees both what the view did
 * and what the owner was told.
 */
#include "editor/source/MarkdownTextView.h"

#include "editor/source/SourceEditorHarness.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::SourceEditorHarness;
namespace Command = MarkdownListEditingCommand;

// Indents the list item "- a" at the start of the text by two spaces.
Command::Outcome indentFirstItem(const QString& text, TextRange, bool)
{
    if (!text.startsWith(QStringLiteral("- ")))
        return Command::UnsupportedReason::notListItem;
    Command::EditPlan plan;
    // An empty range with empty expected text makes the patch a pure insertion at offset 0.
    plan.patch = DocumentTextPatch{DocumentTextRange{0, 0}, QString(), QStringLiteral("  ")};
    // The caret is fixed, not computed from the selection passed in: 5 is offset 3, the end of "-
    // a", plus the two inserted spaces. Tests using this plan therefore start with the caret at 3.
    plan.selectionAfter = ProjectionRange{5, 0};
    plan.operation = Command::Operation::indentItem;
    return plan;
}

TEST(MarkdownTextViewCommandKeys, TabOutsideAListInsertsATab)
{
    SourceEditorHarness editor(QStringLiteral("plain"));
    editor.view().setSelectedRange(TextRange{0, 0});
    QTest::keyClick(&editor.view(), Qt::Key_Tab);
    EXPECT_EQ(editor.view().rawText(), QStringLiteral("\tplain"));
}

TEST(MarkdownTextViewCommandKeys, TabOnAListItemIndentsItAndTheOwnerHoldsItAtOnce)
{
    SourceEditorHarness editor(QStringLiteral("- a\n"));
    editor.planner = indentFirstItem;
    editor.view().setSelectedRange(TextRange{3, 0});
    QTest::keyClick(&editor.view(), Qt::Key_Tab);
    EXPECT_EQ(editor.view().rawText(), QStringLiteral("  - a\n"));
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{5, 0}));
    // Nothing advances the harness's runner after the key press, so the owner must have received
    // the edit during the key handling itself.
    EXPECT_EQ(editor.workspace.text, QStringLiteral("  - a\n"));
    EXPECT_FALSE(editor.coordinator().hasPendingLocalTextEdit);
}

// The planner ignores the outdent flag and would indent even on Shift+Tab, so unchanged text
// proves that the plan was not applied.
TEST(MarkdownTextViewCommandKeys, RefusedListEditsChangeNothingAndSayWhy)
{
    struct Case {
        const char* name;
        std::function<Command::Outcome(const QString&, TextRange, bool)> planner;
        ListCommandPermission permission;
        // Empty when the rejection is reported without a reason; a rejection is still expected
        // then.
        std::optional<Command::UnsupportedReason> reported;
    };
    // Makes the plan expect "x" at offset 0, where the text holds "-", so the patch no longer
    // matches. std::get throws if the outcome is a refusal, so this needs text starting with "- ".
    const auto wrongExpectation = [](const QString& text, TextRange selection, bool outdent) {
        Command::Outcome outcome = indentFirstItem(text, selection, outdent);
        std::get<Command::EditPlan>(outcome).patch.expectedText = QStringLiteral("x");
        std::get<Command::EditPlan>(outcome).patch.range.length = 1;
        return outcome;
    };
    const Case cases[] = {
        {"owner keeps line breaks", indentFirstItem, ListCommandPermission::mixedLineEndings,
         Command::UnsupportedReason::mixedLineEndings},
        {"owner busy", indentFirstItem, ListCommandPermission::unavailable, std::nullopt},
        {"planner refuses",
         [](const QString&, TextRange, bool) -> Command::Outcome {
             return Command::UnsupportedReason::alreadyTopLevel;
         },
         ListCommandPermission::allowed, Command::UnsupportedReason::alreadyTopLevel},
        {"text moved under the plan", wrongExpectation, ListCommandPermission::allowed, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceEditorHarness editor(QStringLiteral("- a\n"));
        editor.planner = c.planner;
        editor.workspace.listPermission = c.permission;
        editor.view().setSelectedRange(TextRange{3, 0});
        QTest::keyClick(&editor.view(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(editor.view().rawText(), QStringLiteral("- a\n"));
        ASSERT_EQ(editor.workspace.listRejections.size(), 1);
        EXPECT_EQ(editor.workspace.listRejections.constFirst(), c.reported);
    }
}

// A Tab left unconsumed would show up as a tab character in the text, and a refused flush is not
// reported as a list rejection either.
TEST(MarkdownTextViewCommandKeys, AFailedFlushBeforeTheCommandConsumesTheKey)
{
    SourceEditorHarness editor(QStringLiteral("- a\n"));
    editor.planner = indentFirstItem;
    editor.workspace.refusesFlush = true;
    editor.view().setSelectedRange(TextRange{3, 0});
    QTest::keyClick(&editor.view(), Qt::Key_Tab);
    EXPECT_EQ(editor.view().rawText(), QStringLiteral("- a\n"));
    EXPECT_TRUE(editor.workspace.listRejections.isEmpty());
}

TEST(MarkdownTextViewCommandKeys, PaletteKeysGoToTheOwnerFirst)
{
    struct Case {
        Qt::Key key;
        EditorPaletteKeyCommand command;
    };
    for (const Case& c :
         {Case{Qt::Key_Escape, EditorPaletteKeyCommand::cancel}, Case{Qt::Key_Up, EditorPaletteKeyCommand::moveUp},
          Case{Qt::Key_Down, EditorPaletteKeyCommand::moveDown},
          Case{Qt::Key_Return, EditorPaletteKeyCommand::insertNewline},
          Case{Qt::Key_Enter, EditorPaletteKeyCommand::insertNewline}}) {
        // A new editor for each key keeps the recorded list at exactly one entry.
        SourceEditorHarness editor(QStringLiteral("ab\ncd"));
        editor.view().setSelectedRange(TextRange{4, 0});
        QTest::keyClick(&editor.view(), c.key);
        ASSERT_EQ(editor.workspace.paletteKeys.size(), 1) << c.key;
        EXPECT_EQ(editor.workspace.paletteKeys.constFirst(), c.command);
    }

    // Not consumed: the view moves the caret or breaks the line as usual; consumed: it does nothing.
    SourceEditorHarness editor(QStringLiteral("ab\ncd"));
    // Offset 4 lies between "c" and "d", so Up lands in the same column of the first line, offset
    // 1, and Return there splits "ab" and leaves the caret at 2.
    editor.view().setSelectedRange(TextRange{4, 0});
    QTest::keyClick(&editor.view(), Qt::Key_Up);
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{1, 0}));
    QTest::keyClick(&editor.view(), Qt::Key_Return);
    EXPECT_EQ(editor.view().rawText(), QStringLiteral("a\nb\ncd"));
    editor.workspace.consumesPaletteKeys = true;
    QTest::keyClick(&editor.view(), Qt::Key_Return);
    QTest::keyClick(&editor.view(), Qt::Key_Down);
    EXPECT_EQ(editor.view().rawText(), QStringLiteral("a\nb\ncd"));
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{2, 0}));
}

TEST(MarkdownTextViewCommandKeys, WithRouteInputOffEveryCommandIsSwallowed)
{
    SourceEditorHarness editor(QStringLiteral("ab\ncd"));
    editor.view().setSelectedRange(TextRange{4, 0});
    editor.coordinator().setRouteInputEnabled(false);
    // Each key would otherwise leave a trace: a tab, a moved caret, a line break or a recorded
    // palette key.
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Up, Qt::Key_Return, Qt::Key_Escape})
        QTest::keyClick(&editor.view(), key);
    EXPECT_EQ(editor.view().rawText(), QStringLiteral("ab\ncd"));
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{4, 0}));
    EXPECT_TRUE(editor.workspace.paletteKeys.isEmpty());
    // The command counts as handled although it does nothing, which keeps the view from falling
    // back to its usual caret movement.
    EXPECT_TRUE(editor.coordinator().doCommand(MarkdownNSTextView::Command::moveUp));
}

} // namespace
} // namespace lumaroo
