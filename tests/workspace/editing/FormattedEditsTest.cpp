/*
 * Checks the edits the workspace makes to the active tab itself: replacing a range, undo and redo,
 * and the guards that refuse them. Ranges count UTF-16 units of a text whose line breaks are bare
 * line feeds, while the buffer keeps the bytes with the file's own line endings, so tests on line
 * endings compare both forms. A refused edit returns false and leaves text and bytes as they were.
 * The last tests cover origins captured before an action, recovery copies and the time after which
 * typing counts as ended.
 */
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/editing/WorkspaceFormattedEdits.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/recovery/WorkspaceEditorInputRecovery.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// A tab for a file read from these bytes, active and alone.
QUuid openFile(test::WorkspaceFixture& w, const QByteArray& bytes)
{
    // The bytes come from the snapshot, so no file has to exist at this path. Its name matters all
    // the same: the recovery copies take their title from it.
    const MarkdownFileSnapshot snapshot{QUrl::fromLocalFile("/docs/a.md"), bytes, std::nullopt, std::nullopt};
    const DocumentSession tab = DocumentSession::initLoadedFile(snapshot, std::nullopt, std::nullopt, {});
    w.tabs().setSessions({tab});
    w.tabs().setActiveSessionID(tab.id);
    return tab.id;
}

// What the buffer holds with its line endings, which text() does not show.
QByteArray rawBytes(const DocumentSession& tab)
{
    return tab.editingState.session.buffer.snapshot().snapshotRawData();
}

TEST(FormattedEdits, CRLFFilesKeepTheirLineEndings)
{
    test::WorkspaceFixture w;
    openFile(w, "one two\r\nthree\r\n");
    ASSERT_EQ(w.tabs().activeSession().text(), "one two\nthree\n");
    // {4, 3} covers "two" in the text with bare line feeds. The selection wanted afterwards starts
    // at 4 + 2 = 6, behind the opening asterisks, so the word itself stays selected.
    ASSERT_TRUE(w.formattedEdits().applyFormattingReplacement({4, 3}, "**two**", DocumentTextRange{6, 3}, true,
                                                               DocumentEditOrigin::formatting));
    EXPECT_EQ(w.tabs().activeSession().text(), "one **two**\nthree\n");
    // The second line's ending lies outside the edit and stays a carriage return with line feed.
    EXPECT_EQ(rawBytes(w.tabs().activeSession()), "one **two**\r\nthree\r\n");
    EXPECT_EQ(w.tabs().activeSession().selectedTextRange, (DocumentTextRange{6, 3}));
    EXPECT_TRUE(w.tabs().activeSession().selectionRequest->scrollsToSelection);
}

TEST(FormattedEdits, MixedEndingsRefuseNewLineBreaks)
{
    test::WorkspaceFixture w;
    openFile(w, "a\r\nb\nc\n");
    const QByteArray before = rawBytes(w.tabs().activeSession());
    // The range {0, 5} holds two line breaks and the replacement three. In a file with both kinds
    // of ending it is open which one the new break should get, so the edit is refused.
    EXPECT_FALSE(w.formattedEdits().applyFormattingReplacement({0, 5}, "a\nb\n\nc", std::nullopt, false,
                                                                DocumentEditOrigin::formatting));
    EXPECT_EQ(w.status().statusMessage(), "editor.mixedLineEndingFormatBlocked");
    EXPECT_EQ(rawBytes(w.tabs().activeSession()), before);

    // The same number of line breaks passes the check; the edit is committed only when no line
    // ending changes its kind.
    EXPECT_FALSE(w.formattedEdits().applyFormattingReplacement({0, 5}, "A\nB\nC", std::nullopt, false,
                                                                DocumentEditOrigin::formatting));
    EXPECT_EQ(rawBytes(w.tabs().activeSession()), before);
    // Just the first letter differs here, so the break after a keeps its two bytes and the one
    // after b its single byte.
    EXPECT_TRUE(w.formattedEdits().applyFormattingReplacement({0, 5}, "A\nb\nc", std::nullopt, false,
                                                               DocumentEditOrigin::formatting));
    EXPECT_EQ(rawBytes(w.tabs().activeSession()), "A\r\nb\nc\n");
}

TEST(FormattedEdits, RangesAndSelectionsAreChecked)
{
    test::WorkspaceFixture w;
    openFile(w, "abc");
    // An empty range right at the end is valid and appends, which makes the text abc!, four units
    // long.
    EXPECT_TRUE(w.formattedEdits().applyFormattingReplacement({3, 0}, "!", std::nullopt, false,
                                                               DocumentEditOrigin::formatting));
    const QString statusBefore = w.status().statusMessage();
    // 5 lies behind the end at 4, and the next call starts before 0. Both are refused without a
    // message.
    EXPECT_FALSE(w.formattedEdits().applyFormattingReplacement({5, 0}, "!", std::nullopt, false,
                                                                DocumentEditOrigin::formatting));
    EXPECT_FALSE(w.formattedEdits().applyFormattingReplacement({-1, 1}, "!", std::nullopt, false,
                                                                DocumentEditOrigin::formatting));
    EXPECT_EQ(w.status().statusMessage(), statusBefore);

    // An end between the halves of a surrogate pair moves back one unit.
    const QString emoji = QStringLiteral("\U0001F600");
    // {0, 4} covers the whole of abc!. The emoji takes two units, so the wanted selection {0, 1}
    // would end inside it and comes out as {0, 0}.
    ASSERT_TRUE(w.formattedEdits().applyFormattingReplacement({0, 4}, emoji + "x", DocumentTextRange{0, 1}, false,
                                                               DocumentEditOrigin::formatting));
    EXPECT_EQ(w.tabs().activeSession().selectedTextRange, (DocumentTextRange{0, 0}));

    // Without a selection after, the caret stays where it was, clamped, and no request is made.
    w.editorContent().updateSession(*w.tabs().activeSessionID(), [](DocumentSession& s) {
        s.selectedTextRange = {3, 0};
        s.selectionRequest.reset();
    });
    // The emoji and the x are three units, all replaced by one, so the caret at 3 is clamped to 1.
    ASSERT_TRUE(w.formattedEdits().applyFormattingReplacement({0, 3}, "y", std::nullopt, false,
                                                               DocumentEditOrigin::formatting));
    EXPECT_EQ(w.tabs().activeSession().selectedTextRange, (DocumentTextRange{1, 0}));
    EXPECT_FALSE(w.tabs().activeSession().selectionRequest);
}

TEST(FormattedEdits, UndoAndRedo)
{
    test::WorkspaceFixture w;
    const QUuid id = openFile(w, "abc");
    // A freshly loaded file has no history in either direction, and each direction has its own
    // message.
    EXPECT_FALSE(w.editing().applyUndoRedo(false));
    EXPECT_EQ(w.status().statusMessage(), "status.nothingToUndo");
    EXPECT_FALSE(w.editing().applyUndoRedo(true));
    EXPECT_EQ(w.status().statusMessage(), "status.nothingToRedo");

    ASSERT_TRUE(w.formattedEdits().applyFormattingReplacement({1, 1}, "B", DocumentTextRange{2, 0}, false,
                                                               DocumentEditOrigin::formatting));
    // Without an id the call goes to the active tab; the redo that follows names the same tab by
    // its id.
    EXPECT_TRUE(w.editing().undoFromEditor());
    EXPECT_EQ(w.tabs().activeSession().text(), "abc");
    EXPECT_EQ(w.status().statusMessage(), "status.undidEdit");
    EXPECT_TRUE(w.editing().redoFromEditor(id));
    EXPECT_EQ(w.tabs().activeSession().text(), "aBc");
    EXPECT_EQ(w.status().statusMessage(), "status.redidEdit");
    EXPECT_FALSE(w.editing().undoFromEditor(QUuid::createUuid())); // an editor of another tab

    w.fileOperations().setIsFileMoveInProgress(true);
    // There is an edit to undo, so it is the move in progress that refuses it, and the text stays
    // as it is.
    EXPECT_FALSE(w.editing().applyUndoRedo(false));
    EXPECT_EQ(w.status().statusMessage(), "file.move.pending");
    EXPECT_EQ(w.tabs().activeSession().text(), "aBc");
}

TEST(FormattedEdits, OriginsFailWhenTheWorkspaceMoved)
{
    test::WorkspaceFixture w;
    const QUuid id = openFile(w, "abc");
    // Captured before an action and verified after it, so that a result is not put into a
    // workspace that has changed in the meantime.
    const ContentActionOrigin origin = w.formattedEdits().captureContentActionOrigin();
    EXPECT_TRUE(w.formattedEdits().verifyContentActionOrigin(origin));

    ProjectFolder project;
    project.url = QUrl::fromLocalFile("/docs");
    w.projects().setSelectedProject(project);
    // Selecting a project is enough to make the origin fail, though the text has not been touched.
    EXPECT_FALSE(w.formattedEdits().verifyContentActionOrigin(origin));
    EXPECT_EQ(w.status().statusMessage(), "editor.content.changedDuringAction");

    // Takes the project back, so that the next failure comes from the edited text alone.
    w.projects().setSelectedProject(std::nullopt);
    w.formattedEdits().applyFormattingReplacement({0, 0}, "x", std::nullopt, false, DocumentEditOrigin::formatting);
    EXPECT_FALSE(w.formattedEdits().verifyContentActionOrigin(origin));
    // With no tab left, the check has to answer false without an active session to look at.
    w.tabs().setSessions({});
    EXPECT_FALSE(w.formattedEdits().verifyContentActionOrigin(origin));
    Q_UNUSED(id);
}

TEST(FormattedEdits, GuardsRecoveryCopiesAndInputIdle)
{
    test::WorkspaceFixture w;
    w.tabs().setSessions({});
    w.status().setStatusMessage("before");
    // Made after the first message was set, so that one is not counted.
    QSignalSpy statuses(&w.announcements(), &WorkspaceAnnouncements::statusChanged);
    EXPECT_FALSE(w.formattedEdits().requireOpenDocument());
    EXPECT_FALSE(w.formattedEdits().requireOpenDocument());
    EXPECT_EQ(w.status().statusMessage(), "status.noOpenDocument");
    // The second refusal sets the same message again, and an unchanged status sends no signal.
    EXPECT_EQ(statuses.count(), 1);

    const QUuid id = openFile(w, "abc");
    MarkdownEditorContentSnapshot snapshot;
    snapshot.documentID = id;
    snapshot.text = "typed";
    const auto first = w.editorInputRecovery().makeEditorRecoveryCopy(snapshot, 0);
    const auto second = w.editorInputRecovery().makeEditorRecoveryCopy(snapshot, 1);
    // The id joins the tab's id, in capitals and without braces, to the copy's index, which keeps
    // copies of one tab apart. The title counts from 1, so index 0 becomes number 1.
    EXPECT_EQ(first.id, id.toString(QUuid::WithoutBraces).toUpper() + "-0");
    EXPECT_EQ(first.title, QStringLiteral("a \u00B7 1"));
    EXPECT_EQ(second.title, QStringLiteral("a \u00B7 2"));
    EXPECT_EQ(second.text, "typed");

    // Each keystroke starts the wait anew, so input stays active over four steps of 0.5 s, 2 s in
    // all.
    for (int keystroke = 0; keystroke < 4; ++keystroke) {
        w.editing().noteEditorInput();
        w.runner.advance(0.5);
        EXPECT_TRUE(w.editing().isEditorInputActive());
    }
    // 0.5 s had already passed since the last keystroke in the loop; this makes it 1 s, and the
    // input counts as idle.
    w.runner.advance(0.5);
    EXPECT_FALSE(w.editing().isEditorInputActive());
}

} // namespace
} // namespace lumaroo
