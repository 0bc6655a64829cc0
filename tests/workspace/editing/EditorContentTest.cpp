/*
 * Checks how typed text gets from an editor into its tab and how workspace edits get back into the
 * editor. A fake editor is registered for the tab; confirmEditorContent takes its content into the
 * session, while formatting, undo and redo change the session first and then the editor. A flush
 * depth kept for each tab marks the time in which text comes from the editor, so that it is not
 * sent back there. Views are told afterwards, when both sides hold the same text.
 */
#include "document/editing/EditorContentParticipantFakes.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/editing/WorkspaceFormattedEdits.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// The editor is shared with the boundary it is registered at, so a test drives the same object the
// workspace asks.
struct EditedTab {
    QUuid id;
    std::shared_ptr<test::FakeSourceEditor> editor;
};

EditedTab openWithEditor(test::WorkspaceFixture& w, const QString& text, test::CallLog* log = nullptr)
{
    const DocumentSession tab(text);
    w.tabs().setSessions({tab});
    w.tabs().setActiveSessionID(tab.id);
    // Starts with the tab's own text, so the two agree until a test types or moves the caret.
    auto editor = std::make_shared<test::FakeSourceEditor>("source", tab.id, text, log);
    w.editorContentBoundary().registerParticipant(editor, tab.id);
    return {tab.id, editor};
}

TEST(EditorContent, ConfirmedInputFlowsIntoTheTab)
{
    test::WorkspaceFixture w;
    const EditedTab tab = openWithEditor(w, "abc");
    w.editing().noteEditorInput(tab.id);
    // The caret goes to the end of abc, so the typed character lands at 3 and leaves the caret at
    // 4.
    tab.editor->selection = {3, 0};
    tab.editor->type("!");
    ASSERT_TRUE(w.tabs().activeSession().hasPendingEditorInput);

    EXPECT_TRUE(w.editorContent().confirmEditorContent(tab.id, true));
    EXPECT_EQ(w.tabs().activeSession().text(), "abc!");
    EXPECT_EQ(w.tabs().activeSession().selectedTextRange, (DocumentTextRange{4, 0}));
    EXPECT_FALSE(w.tabs().activeSession().hasPendingEditorInput);
    // The confirmation enters a flush and has to leave it again; a finished flush leaves no entry
    // behind, not even a zero.
    EXPECT_TRUE(w.editorContent().editorContentFlushDepth().isEmpty());
    EXPECT_EQ(w.status().statusMessage(), "status.editing");

    // Only the caret moved: no edit is recorded.
    const quint64 revision = w.tabs().activeSession().editingState.session.revision();
    tab.editor->selection = {1, 0};
    EXPECT_TRUE(w.editorContent().confirmEditorContent(tab.id, true));
    EXPECT_EQ(w.tabs().activeSession().editingState.session.revision(), revision);
    // Columns count from 1, so a caret at offset 1 is in column 2.
    EXPECT_EQ(w.tabs().activeSession().cursorColumn, 2);
}

TEST(EditorContent, RefusalsGiveTheirKeyAndAlwaysLeaveTheFlush)
{
    // Each case brings the editor into one state in which its text cannot be taken, and names the
    // message key expected for it.
    struct Case {
        const char* name;
        std::function<void(test::FakeSourceEditor&)> arrange;
        QString key;
    };
    const QList<Case> cases = {
        {"composition", [](test::FakeSourceEditor& e) { e.hasMarkedText = true; }, "editor.content.inputInProgress"},
        {"installing", [](test::FakeSourceEditor& e) { e.installingExternalText = true; },
         "editor.content.changedDuringAction"},
        {"view gone", [](test::FakeSourceEditor& e) { e.viewExists = false; }, "editor.content.unconfirmed"},
        {"unverified", [](test::FakeSourceEditor& e) { e.unverifiedMutation = true; }, "editor.content.unconfirmed"},
    };
    for (const Case& c : cases) {
        for (bool report : {true, false}) {
            test::WorkspaceFixture w;
            const EditedTab tab = openWithEditor(w, "abc");
            c.arrange(*tab.editor);
            w.status().setStatusMessage("before");
            EXPECT_FALSE(w.editorContent().confirmEditorContent(tab.id, report)) << c.name;
            // Without reporting, a refusal must leave the earlier message alone.
            EXPECT_EQ(w.status().statusMessage(), report ? c.key : QString("before")) << c.name;
            // A refusal has to end the flush as well: a depth left behind would keep later
            // workspace edits from reaching the editor.
            EXPECT_TRUE(w.editorContent().editorContentFlushDepth().isEmpty()) << c.name;
            EXPECT_EQ(w.tabs().activeSession().text(), "abc") << c.name;
        }
    }
}

TEST(EditorContent, HeldInputAndMissingTabsAreRefusedWithoutAsking)
{
    test::WorkspaceFixture w;
    test::CallLog log;
    const EditedTab tab = openWithEditor(w, "abc", &log);
    MarkdownEditorContentSnapshot held;
    held.documentID = tab.id;
    // Input held for this tab from an earlier launch blocks the confirmation. The empty call log
    // shows that the editor was not even asked.
    w.launchRestore().setRetainedProjectedInputs({MacRetainedProjectedInput{QUuid::createUuid(), held}});
    EXPECT_FALSE(w.editorContent().confirmEditorContent(tab.id, true));
    EXPECT_EQ(w.status().statusMessage(), "editor.content.unconfirmed");
    EXPECT_TRUE(log.calls.isEmpty());

    w.status().setStatusMessage("before");
    // An unknown tab is refused silently, even though reporting was asked for.
    EXPECT_FALSE(w.editorContent().confirmEditorContent(QUuid::createUuid(), true));
    EXPECT_EQ(w.status().statusMessage(), "before");
}

TEST(EditorContent, FlushRefusesCarriageReturnsAndChangedTabs)
{
    test::WorkspaceFixture w;
    const EditedTab tab = openWithEditor(w, "abc");
    MarkdownEditorContentSnapshot snapshot = tab.editor->snapshot();
    // Session texts use bare line feeds, so a snapshot with a carriage return is refused although
    // its base text matches.
    snapshot.text = "a\r\nbc";
    EXPECT_FALSE(w.editorContent().flushEditorSnapshot(snapshot, tab.id, "abc"));
    snapshot.text = "abcd";
    // The last argument is the text the tab is expected to hold still. If the tab holds another,
    // the snapshot rests on an outdated state and must not overwrite it.
    EXPECT_FALSE(w.editorContent().flushEditorSnapshot(snapshot, tab.id, "changed meanwhile"));
    EXPECT_FALSE(w.editorContent().flushEditorSnapshot(snapshot, QUuid::createUuid(), "abc"));
    EXPECT_EQ(w.tabs().activeSession().text(), "abc");

    w.fileOperations().setIsFileMoveInProgress(true); // the commit is refused
    EXPECT_FALSE(w.editorContent().flushEditorSnapshot(snapshot, tab.id, "abc"));
    w.fileOperations().setIsFileMoveInProgress(false);
    // The same snapshot passes once the move is over, so the refusal left nothing behind that
    // blocks a second try.
    EXPECT_TRUE(w.editorContent().flushEditorSnapshot(snapshot, tab.id, "abc"));
    EXPECT_EQ(w.tabs().activeSession().text(), "abcd");

    // Flushes of one tab nest: two begins make a depth of 2, the first end leaves 1, and the
    // second removes the entry.
    w.editorContent().beginEditorContentFlush(tab.id);
    w.editorContent().beginEditorContentFlush(tab.id);
    w.editorContent().endEditorContentFlush(tab.id);
    EXPECT_EQ(w.editorContent().editorContentFlushDepth().value(tab.id), 1);
    w.editorContent().endEditorContentFlush(tab.id);
    EXPECT_FALSE(w.editorContent().editorContentFlushDepth().contains(tab.id));
}

TEST(EditorContent, WorkspaceEditsReachTheEditorUnlessTheyCameFromIt)
{
    test::WorkspaceFixture w;
    const EditedTab tab = openWithEditor(w, "abc");
    ASSERT_TRUE(w.formattedEdits().applyFormattingReplacement({0, 0}, "x", std::nullopt, false,
                                                               DocumentEditOrigin::formatting));
    EXPECT_EQ(tab.editor->viewText, "xabc");

    // With a flush open, the edit counts as coming from the editor: the tab moves on to xabcd
    // while the view keeps xabc.
    w.editorContent().beginEditorContentFlush(tab.id);
    EXPECT_TRUE(w.editorContent().updateSession(tab.id, [&](DocumentSession& s) {
        w.formattedEdits().replaceSessionText("xabcd", s, {5, 0}, false, DocumentEditOrigin::source);
    }));
    EXPECT_EQ(tab.editor->viewText, "xabc");
    w.editorContent().endEditorContentFlush(tab.id);

    // An editor that refuses the text: the tab keeps its new state and the status says so.
    tab.editor->hasMarkedText = true;
    EXPECT_FALSE(w.formattedEdits().applyFormattingReplacement({0, 0}, "y", std::nullopt, false,
                                                                DocumentEditOrigin::formatting));
    EXPECT_EQ(w.status().statusMessage(), "editor.content.inputInProgress");
}

// A view that reconciles on the workspace's signal finds the editor already holding the new text, and hears
// of one operation once, whatever number of fields the operation set on the way.
TEST(EditorContent, ViewsHearOfAnEditOnceAfterTheEditorHoldsIt)
{
    test::WorkspaceFixture w;
    const EditedTab tab = openWithEditor(w, "foo bar foo");
    // Records both texts at the moment of the signal, so one sent before the editor was updated
    // would show two different texts.
    QStringList heard;
    QObject::connect(&w.announcements(), &WorkspaceAnnouncements::sessionsChanged,
                     [&] { heard << tab.editor->viewText + QStringLiteral(" | ") + w.tabs().activeSession().text(); });
    int statusSignals = 0;
    QObject::connect(&w.announcements(), &WorkspaceAnnouncements::statusChanged, [&] { ++statusSignals; });

    ASSERT_TRUE(w.formattedEdits().applyFormattingReplacement({0, 3}, "x", std::nullopt, false,
                                                               DocumentEditOrigin::formatting));
    EXPECT_EQ(heard, QStringList{"x bar foo | x bar foo"});

    heard.clear();
    statusSignals = 0;
    ASSERT_TRUE(w.editing().applyUndoRedo(false));
    EXPECT_EQ(heard, QStringList{"foo bar foo | foo bar foo"});
    // Undo changes the text as well as the status, and each group of changes is still announced
    // once.
    EXPECT_EQ(statusSignals, 1);

    // Operations nest: the outer one delivers what the inner ones changed, each group once.
    heard.clear();
    {
        // Holds the signals back until it goes out of scope at the closing brace, which is why
        // nothing has been heard inside although the redo is already done.
        const MarkdownWorkspace::Operation outer(*w);
        ASSERT_TRUE(w.editing().applyUndoRedo(true));
        w.status().setStatusMessage(QStringLiteral("again"));
        EXPECT_TRUE(heard.isEmpty());
    }
    EXPECT_EQ(heard, QStringList{"x bar foo | x bar foo"});
    // The redo set a status of its own before this one; the last one set stands.
    EXPECT_EQ(w.status().statusMessage(), "again");
}

TEST(EditorContent, DetachedInputIsRetainedOnceOnFailure)
{
    test::WorkspaceFixture w;
    const EditedTab tab = openWithEditor(w, "abc");
    auto second = std::make_shared<test::FakeSourceEditor>("second", tab.id, "abc");
    const auto registration = w.editorContentBoundary().registerParticipant(second, tab.id);
    second->type("typed ");
    // The second editor goes away with text the tab has not taken in, which leaves that input
    // detached.
    w.editorContentBoundary().unregisterParticipant(registration, false);
    EXPECT_FALSE(w.editorContent().confirmEditorContent(tab.id, true));
    // The second try fails like the first but must not retain the same input again.
    EXPECT_FALSE(w.editorContent().confirmEditorContent(tab.id, true));
    ASSERT_EQ(w.editorContent().retainedSourceInputs().size(), 1);
    EXPECT_EQ(w.editorContent().retainedSourceInputs().first().snapshot.text, "typed abc");
    EXPECT_TRUE(w.launchRestore().retainedProjectedInputs().isEmpty());
}

} // namespace
} // namespace lumaroo
