/*
 * Exercises the paths by which editor callbacks change a tab, using a whole workspace fixture.
 * Changes go through updateSession, which hands a closure the session to alter and stores the
 * result only if the closure does not throw. The tests then read the tab back from the workspace,
 * because the sessions they hold are copies. The callback tests cover cursor reports, palette keys
 * and input that arrives for a tab other than the active one.
 */
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace lumaroo {
namespace {

// Replaces all the fixture's tabs with this one before making it active, so the active session in
// a test is known to be this text.
QUuid openOnly(test::WorkspaceFixture& w, const QString& text)
{
    const DocumentSession tab(text);
    w.tabs().setSessions({tab});
    w.tabs().setActiveSessionID(tab.id);
    return tab.id;
}

TEST(SessionUpdate, SelectionsAreClampedOffSurrogateHalves)
{
    const QString text = QStringLiteral("ab\U0001F600cd"); // the emoji is units 2 and 3
    // The text has 6 units. {4, 10} would end at 14 and is cut to end at 6, giving length 2; {3,
    // 0} sits between the emoji's halves and moves back to 2; {0, 3} ends between them and shrinks
    // to end at 2. Negative locations and lengths become 0.
    const std::pair<DocumentTextRange, DocumentTextRange> cases[] = {
        {{4, 10}, {4, 2}}, {{-3, 1}, {0, 1}}, {{1, -2}, {1, 0}}, {{3, 0}, {2, 0}}, {{0, 3}, {0, 2}},
    };
    for (const auto& [given, stored] : cases) {
        test::WorkspaceFixture w;
        const QUuid id = openOnly(w, text);
        EXPECT_TRUE(w.editorContent().updateSession(id, [&](DocumentSession& s) { s.selectedTextRange = given; }));
        EXPECT_EQ(w.tabs().activeSession().selectedTextRange, stored) << given.location << "+" << given.length;
        // The selection is kept in two places, the session and its editing state, and an update
        // must leave them equal.
        EXPECT_EQ(w.tabs().activeSession().editingState.session.selection, stored);
    }
}

TEST(SessionUpdate, RefusalsLeaveTheTab)
{
    test::WorkspaceFixture w;
    const QUuid id = openOnly(w, "abc");
    const DocumentSession before = w.tabs().activeSession();
    w.status().setStatusMessage("before");
    // An unknown tab is refused quietly: the status message set above stays.
    EXPECT_FALSE(w.editorContent().updateSession(QUuid::createUuid(), WorkspaceFind::showFindBarChange));
    EXPECT_EQ(w.status().statusMessage(), "before");

    // The closure alters the session before it throws, so the comparison below shows that a
    // half-made change does not reach the stored tab.
    EXPECT_FALSE(w.editorContent().updateSession(id, [](DocumentSession& s) {
        s.isFindVisible = true;
        throw std::runtime_error("refused");
    }));
    EXPECT_EQ(w.status().statusMessage(), "editor.content.unconfirmed");
    EXPECT_FALSE(w.tabs().activeSession().isFindVisible);
    EXPECT_EQ(w.tabs().activeSession(), before);

    // A change of find state only keeps the editor context.
    const QUuid context = before.editingState.editorContextID;
    EXPECT_TRUE(w.editorContent().updateSession(id, WorkspaceFind::showFindBarChange));
    EXPECT_TRUE(w.tabs().activeSession().isFindVisible);
    EXPECT_EQ(w.tabs().activeSession().editingState.editorContextID, context);
    EXPECT_TRUE(w.editorContent().updateSession(id, WorkspaceFind::hideFindBarChange));
    EXPECT_FALSE(w.tabs().activeSession().isFindVisible);
}

TEST(EditorCallbacks, CursorReportsAndPaletteKeys)
{
    test::WorkspaceFixture w;
    const QUuid id = openOnly(w, "abc\ndef");
    QSignalSpy sessions(&w.announcements(), &WorkspaceAnnouncements::sessionsChanged);
    w.editing().updateCursorPosition(0, 0, {1, 0});
    // A reported line and column of 0 are stored as 1.
    EXPECT_EQ(w.tabs().activeSession().cursorLine, 1);
    EXPECT_EQ(w.tabs().activeSession().cursorColumn, 1);
    const int writes = sessions.count();
    // The same report again, this time naming the tab, must not announce a change, or repeated
    // cursor reports would cause needless session updates.
    w.editing().updateCursorPosition(0, 0, {1, 0}, id);
    EXPECT_EQ(sessions.count(), writes);

    w.sheets().setIsSlashCommandVisible(true);
    // 7 is the last entry: moving down from it wraps to 0, and moving up from 0 wraps back to 7.
    w.sheets().setSlashCommandSelectionIndex(7);
    EXPECT_TRUE(w.editing().handlePaletteKey(EditorPaletteKeyCommand::moveDown));
    EXPECT_EQ(w.sheets().slashCommandSelectionIndex(), 0);
    EXPECT_TRUE(w.editing().handlePaletteKey(EditorPaletteKeyCommand::moveUp));
    EXPECT_EQ(w.sheets().slashCommandSelectionIndex(), 7);
    EXPECT_TRUE(w.editing().handlePaletteKey(EditorPaletteKeyCommand::cancel));
    EXPECT_FALSE(w.sheets().isSlashCommandVisible());
    // With no palette left to close, the key is not consumed.
    EXPECT_FALSE(w.editing().handlePaletteKey(EditorPaletteKeyCommand::cancel)); // reaches the editor
    w.sheets().setIsCommandPaletteVisible(true);
    EXPECT_TRUE(w.editing().handlePaletteKey(EditorPaletteKeyCommand::cancel));
    EXPECT_FALSE(w.sheets().isCommandPaletteVisible());
}

TEST(EditorCallbacks, InputInABackgroundTabLeavesTheIdleFlag)
{
    test::WorkspaceFixture w;
    const QUuid active = openOnly(w, "a");
    const DocumentSession background(QStringLiteral("b"));
    w.tabs().setSessions({w.tabs().sessions().first(), background});
    // Gives the background tab a reveal request, so that the input below has something to clear.
    w.editorContent().updateSession(background.id, [](DocumentSession& s) {
        s.revealRequest = TextRevealRequest{QUuid::createUuid(), {}};
    });
    w.editing().noteEditorInput(background.id);
    EXPECT_TRUE(w.tabs().sessions()[1].hasPendingEditorInput);
    EXPECT_FALSE(w.tabs().sessions()[1].revealRequest);
    // Input in the background tab marks that tab as pending, but the active flag and the idle task
    // stay untouched.
    EXPECT_FALSE(w.editing().isEditorInputActive());
    EXPECT_FALSE(w.editing().editorInputIdleTask().isPending());
    EXPECT_FALSE(w.editing().redoFromEditor(background.id));

    const std::optional<SourceEditorState> state = w.editing().sourceEditorState(active);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->text, "a");
    EXPECT_FALSE(w.editing().sourceEditorState(QUuid::createUuid()));
}

} // namespace
} // namespace lumaroo
