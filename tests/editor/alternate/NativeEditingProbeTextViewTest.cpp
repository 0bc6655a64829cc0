/*
 * Sends keys, menu actions and input method events to the probe's text view and checks that view
 * and session agree afterwards. Undo is reached by three routes, the key chords, the context menu
 * and the view's undo manager, and each has to end in the session's history. Views built without a
 * controller show what the widget does by itself. The remaining tests cover the hosting widget's
 * fixed look, a picture made on request and the main thread rule.
 */
#include "editor/alternate/ProbeHarness.h"

#include <QAction>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMenu>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <thread>

namespace lumaroo {
namespace {

using test::ProbeHarness;

// Looks the action up by object name, which does not depend on the label shown. It returns null
// when there is none, and the callers use the result at once.
QAction* menuAction(QMenu& menu, const char* name)
{
    for (QAction* action : menu.actions()) {
        if (action->objectName() == QLatin1String(name))
            return action;
    }
    return nullptr;
}

TEST(NativeEditingProbeTextView, UndoKeysGoToTheSessionHistoryAndOnlyTheExactChordsAreUndo)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool undoes;
    };
    const std::vector<Case> cases = {
        {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, true},
        {"Ctrl+Alt+Z", Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier, false},
        {"Ctrl+Meta+Z", Qt::Key_Z, Qt::ControlModifier | Qt::MetaModifier, false},
        {"Alt+Z", Qt::Key_Z, Qt::AltModifier, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each chord gets its own harness, so what one chord did cannot reach the next.
        ProbeHarness h("ab", {2, 0});
        h.type("cd");
        h.key(c.key, c.modifiers);
        // A chord that is no undo may type or do nothing, but the typed text stays.
        EXPECT_EQ(h.sessionText().startsWith("abcd"), !c.undoes);
        EXPECT_EQ(h.viewText(), h.sessionText());
        if (c.undoes) {
            // One undo removes both letters, since they were typed with the clock standing still
            // and form one group.
            EXPECT_EQ(h.sessionText(), "ab");
            h.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(h.viewText(), "abcd");
            // Undone again so that Ctrl+Y has something to redo; both redo chords must lead back
            // to the same text.
            h.key(Qt::Key_Z, Qt::ControlModifier);
            h.key(Qt::Key_Y, Qt::ControlModifier);
            EXPECT_EQ(h.viewText(), "abcd");
            EXPECT_EQ(h.sessionText(), "abcd");
        }
    }
}

TEST(NativeEditingProbeTextView, TheContextMenusUndoFollowsTheControllerAndRunsThroughIt)
{
    ProbeHarness h("ab", {2, 0});
    h.type("c");
    h.preedit("k");
    {
        // The menu is built while "k" is still marked, when neither action may be offered even
        // though "c" could otherwise be undone. A new menu is needed after the commit because the
        // enabled state is read from the menu just built.
        std::unique_ptr<QMenu> menu(h.view().createContextMenu());
        EXPECT_FALSE(menuAction(*menu, "undo")->isEnabled());
        EXPECT_FALSE(menuAction(*menu, "redo")->isEnabled());
    }
    h.commit("k");
    std::unique_ptr<QMenu> menu(h.view().createContextMenu());
    QAction* undo = menuAction(*menu, "undo");
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    // Only the committed "k" goes, so the composition was an undo step apart from the typed "c".
    EXPECT_EQ(h.viewText(), "abc");
    EXPECT_EQ(h.sessionText(), "abc");
    std::unique_ptr<QMenu> after(h.view().createContextMenu());
    EXPECT_TRUE(menuAction(*after, "redo")->isEnabled());
}

TEST(NativeEditingProbeTextView, TheUndoManagerForwardsToTheControllerAndIsInertWithoutOne)
{
    NativeEditingProbeTextView alone;
    EXPECT_EQ(alone.journalUndoManager().controller(), nullptr);
    EXPECT_FALSE(alone.journalUndoManager().canUndo());
    EXPECT_FALSE(alone.journalUndoManager().canRedo());
    // With no controller behind them these calls must simply return.
    alone.journalUndoManager().undo();
    alone.journalUndoManager().redo();

    ProbeHarness h("ab", {2, 0});
    EXPECT_EQ(h.view().journalUndoManager().controller(), h.controller.get());
    EXPECT_EQ(h.view().probeController(), h.controller.get());
    h.type("c");
    EXPECT_TRUE(h.view().journalUndoManager().canUndo());
    h.view().journalUndoManager().undo();
    EXPECT_EQ(h.sessionText(), "ab");
    EXPECT_TRUE(h.view().journalUndoManager().canRedo());
    h.view().journalUndoManager().redo();
    EXPECT_EQ(h.sessionText(), "abc");
    // A refusal inside is dropped: undo with marked text changes nothing and throws nothing.
    h.preedit("k");
    h.view().journalUndoManager().undo();
    EXPECT_EQ(h.sessionText(), "abc");
}

TEST(NativeEditingProbeTextView, WithoutAControllerNoPreEditIsShownAndCommitsGoIn)
{
    NativeEditingProbeTextView view;
    QInputMethodEvent preedit("ni", {});
    QApplication::sendEvent(&view, &preedit);
    EXPECT_FALSE(view.hasMarkedText());
    QInputMethodEvent commit(QString("ke"), {});
    // The event carries new pre-edit text and a commit together. Only the commit may enter, with
    // its CR LF turned into one line feed.
    commit.setCommitString("a\r\nb");
    QApplication::sendEvent(&view, &commit);
    EXPECT_FALSE(view.hasMarkedText());
    EXPECT_EQ(view.documentRawText(), "a\nb");
}

TEST(NativeEditingProbeTextView, TheHostingViewShowsTheSessionInTheFixedFontWrappedAtItsWidth)
{
    ProbeHarness h("# Title\n\nA line.", {2, 0});
    NativeEditingProbeTextView& view = h.view();
    EXPECT_EQ(h.probe->size(), QSize(700, 500));
    EXPECT_EQ(view.font().pixelSize(), 15);
    EXPECT_EQ(view.font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_EQ(view.typography().insets, QMarginsF(24, 24, 24, 24));
    EXPECT_EQ(view.lineWrapMode(), QTextEdit::WidgetWidth);
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_FALSE(view.acceptRichText());
    EXPECT_EQ(view.documentRawText(), "# Title\n\nA line.");
    EXPECT_EQ(view.selectedRange(), (TextRange{2, 0}));
}

// A picture for a person to look at: the editor with a composition under way.
TEST(NativeEditingProbeTextView, PictureOfTheEditorComposing)
{
    const QString folder = qEnvironmentVariable("LUMAROO_SHOTS_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "LUMAROO_SHOTS_DIR names no folder for the picture";
    // Position 11 is the empty second line, after the ten characters of the heading and its line
    // feed.
    ProbeHarness h("# A sample\n\nSome **bold** text and a list:\n\n- one\n- two\n", {11, 0});
    h.type("Typed ");
    h.preedit(QStringLiteral("nihao"));
    QApplication::processEvents();
    EXPECT_TRUE(h.probe->grab().save(QDir(folder).filePath("direct-source-editor.png")));
}

TEST(NativeEditingProbeControllerDeathTest, OperationsOffTheMainThreadStopTheProgram)
{
    // This style runs the test program anew for the child process instead of only forking it,
    // which suits a statement that starts a thread of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ProbeHarness h("ab");
            std::thread([&] { h.controller->shouldChangeTextInRange({0, 0}, QStringLiteral("x")); }).join();
        },
        "off the main thread");
}

} // namespace
} // namespace lumaroo
