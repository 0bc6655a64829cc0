/*
 * Checks the text view and its coordinator in both directions: how typed text reaches the
 * workspace, and how the owner's text and requests reach the view. Typing changes the view at once
 * and leaves a pending edit, which the editor's runner commits after a pause, so the tests advance
 * it before they read workspace.text. The other way, a test changes the workspace and calls
 * update(), which installs no text and honours no request while typed text is uncommitted or a
 * composition is open. Teardown, undo, cursor reports and line counting are covered as well.
 */
#include "editor/source/MarkdownTextView.h"

#include "editor/source/SourceEditorHarness.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::SourceEditorHarness;

// Sends an input-method event straight to the widget. A pre-edit text opens or changes a
// composition, and an empty one ends it.
void sendPreedit(QWidget& view, const QString& preedit, const QString& commit = {})
{
    QInputMethodEvent event(preedit, {});
    // Without a commit string, an empty pre-edit cancels the composition and inserts nothing.
    if (!commit.isEmpty())
        event.setCommitString(commit);
    QApplication::sendEvent(&view, &event);
}

// A text of `length` units in lines of 80, as large documents are.
QString linesOfLength(qsizetype length)
{
    QString text(length, u'a');
    // The breaks go to 80, 161, 242 and so on, 80 letters and one break each time. They replace
    // letters, so the length stays exactly as asked.
    for (qsizetype i = 80; i < length; i += 81)
        text[i] = u'\n';
    return text;
}

// Typing one character into a text of `before` units commits after the delay of the resulting length, and not
// a moment earlier.
TEST(MarkdownTextView, TypedTextCommitsAfterAPauseThatGrowsWithTheText)
{
    struct Case {
        qsizetype before;
        double delay;
    };
    // The length after typing decides: 11999 becomes 12000 and still gets 0.55 s, while 12000
    // becomes 12001 and gets 1.1 s. The other two commit at 45001 and 100001 units.
    for (const Case& c : {Case{11999, 0.55}, Case{12000, 1.1}, Case{45000, 1.8}, Case{100000, 2.5}}) {
        SCOPED_TRACE(c.before);
        const QString text = linesOfLength(c.before);
        SourceEditorHarness editor(text);
        editor.view().setSelectedRange(TextRange{0, 0});
        editor.type(QStringLiteral("x"));
        EXPECT_TRUE(editor.coordinator().hasPendingLocalTextEdit);
        editor.runner.advance(c.delay - 0.01);
        EXPECT_EQ(editor.workspace.text.size(), c.before);
        editor.runner.advance(0.01);
        EXPECT_EQ(editor.workspace.text, QStringLiteral("x") + text);
        EXPECT_FALSE(editor.coordinator().hasPendingLocalTextEdit);
    }
}

TEST(MarkdownTextView, EveryKeystrokeRestartsThePause)
{
    SourceEditorHarness editor(QStringLiteral("abc"));
    editor.view().setSelectedRange(TextRange{3, 0});
    editor.type(QStringLiteral("d"));
    editor.runner.advance(0.5);
    editor.type(QStringLiteral("e"));
    // One second after the first key its own pause of 0.55 s would be long over, but only 0.5 s
    // have passed since the second key, so nothing is committed yet.
    editor.runner.advance(0.5);
    EXPECT_EQ(editor.workspace.text, QStringLiteral("abc"));
    editor.runner.advance(0.05);
    EXPECT_EQ(editor.workspace.text, QStringLiteral("abcde"));
    // Both keys arrive in one flush, since the second replaced the wait of the first.
    EXPECT_EQ(editor.workspace.flushes, 1);
}

TEST(MarkdownTextView, ACompositionCommitsNothingUntilItEnds)
{
    SourceEditorHarness editor(QStringLiteral("ab"));
    editor.view().setSelectedRange(TextRange{2, 0});
    editor.type(QStringLiteral("c"));
    sendPreedit(editor.view(), QStringLiteral("ni"));
    ASSERT_TRUE(editor.view().hasMarkedText());
    // Five seconds are more than the longest pause of 2.5 s, so it is the open composition that
    // keeps the pre-edit out.
    editor.runner.advance(5);
    // What was typed before the composition is the document's before the pre-edit shows; the pre-edit is not.
    EXPECT_EQ(editor.workspace.text, QStringLiteral("abc"));

    sendPreedit(editor.view(), QString(), QStringLiteral("你"));
    EXPECT_FALSE(editor.view().hasMarkedText());
    // Text committed by the input method waits for the usual pause like typed text.
    editor.runner.advance(0.55);
    EXPECT_EQ(editor.workspace.text, QStringLiteral("abc你"));
}

// A commit that could not be made while a composition started waits for the composition to end, committed or
// cancelled; a cancelled pre-edit changes no text, so nothing else would commit it.
TEST(MarkdownTextView, ACommitHeldBackByACompositionRunsWhenTheCompositionEnds)
{
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "committed");
        SourceEditorHarness editor(QStringLiteral("ab"));
        editor.view().setSelectedRange(TextRange{2, 0});
        editor.type(QStringLiteral("c"));
        // Set before the pre-edit is sent, because the start of a composition is when the typed c
        // would be committed.
        editor.workspace.refusesFlush = true;
        sendPreedit(editor.view(), QStringLiteral("ni"));
        editor.runner.advance(5);
        // The workspace accepts flushes again, but the composition is still open, so the text has
        // to stay "ab" until it ends.
        editor.workspace.refusesFlush = false;
        EXPECT_EQ(editor.workspace.text, QStringLiteral("ab"));

        if (cancelled)
            sendPreedit(editor.view(), QString());
        else
            sendPreedit(editor.view(), QString(), QStringLiteral("你"));
        editor.runner.advance(1.1);
        EXPECT_EQ(editor.workspace.text, cancelled ? QStringLiteral("abc") : QStringLiteral("abc你"));
    }
}

TEST(MarkdownTextView, EndingEditingFlushesAPendingEditAtOnce)
{
    SourceEditorHarness editor(QStringLiteral("ab"));
    QLineEdit other(&editor.window);
    other.show();
    editor.view().setSelectedRange(TextRange{2, 0});
    editor.type(QStringLiteral("c"));
    // The event is sent directly, so the test does not depend on the window system moving the
    // focus.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&editor.view(), &out);
    EXPECT_EQ(editor.workspace.text, QStringLiteral("abc"));
    // The flush also removes the waiting commit, so the same edit cannot be committed a second
    // time by the runner.
    EXPECT_EQ(editor.runner.pendingCount(), 0);

    // Without a pending edit, or for a popup, nothing is flushed.
    QApplication::sendEvent(&editor.view(), &out);
    editor.type(QStringLiteral("d"));
    // A popup such as a context menu takes the focus for a moment while editing goes on, so the d
    // stays pending and the count stays at the one flush for c.
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(&editor.view(), &popup);
    EXPECT_EQ(editor.workspace.flushes, 1);
}

TEST(MarkdownTextView, AnUpdateDuringUncommittedTypingInstallsNothingAndHonoursNoRequest)
{
    SourceEditorHarness editor(QStringLiteral("hello world"));
    editor.view().setSelectedRange(TextRange{5, 0});
    editor.type(QStringLiteral("!"));
    // The owner's text and a selection request change while the "!" is uncommitted. Installing
    // either would lose the typed character or move the caret away from it.
    editor.workspace.text = QStringLiteral("owner text");
    editor.workspace.selectionRequest = TextSelectionRequest::make(DocumentTextRange{0, 3}, false);
    editor.update();
    EXPECT_EQ(editor.view().rawText(), QStringLiteral("hello! world"));
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{6, 0}));
    // The request is not marked as handled, so it remains open for a later update.
    EXPECT_FALSE(editor.coordinator().lastSelectionRequestID.has_value());
}

TEST(MarkdownTextView, DuringACompositionAnUpdateChangesNoTextLookOrRequestButRefreshesCallbacks)
{
    SourceEditorHarness editor(QStringLiteral("hello"));
    editor.view().setSelectedRange(TextRange{5, 0});
    sendPreedit(editor.view(), QStringLiteral("ni"));
    // Signatures from before the update serve to show that neither the theme nor the typography
    // was applied.
    const QString theme = editor.view().interfaceThemeSignature;
    const QString typography = editor.view().typographySignature;
    int finds = 0;
    editor.workspace.text = QStringLiteral("owner");
    editor.workspace.revealRequest = TextRevealRequest{QUuid::createUuid(), DocumentTextRange{0, 1}};
    editor.update([&](MarkdownTextView::Fields& fields) {
        fields.interfaceTheme = InterfaceTheme::arcticFrost;
        fields.editorFontSize = 24;
        fields.highlightRanges = {TextRange{0, 2}};
        fields.onFind = [&] { ++finds; };
    });
    EXPECT_EQ(editor.view().rawText(), QStringLiteral("hello"));
    EXPECT_EQ(editor.view().interfaceThemeSignature, theme);
    EXPECT_EQ(editor.view().typographySignature, typography);
    EXPECT_FALSE(editor.coordinator().lastRevealRequestID.has_value());
    EXPECT_TRUE(editor.coordinator().appliedSearchRanges.isEmpty());
    // The callback has to be the one from the update made during the composition; an older one
    // would leave finds at 0.
    editor.view().callbacks.onFind();
    EXPECT_EQ(finds, 1);
}

TEST(MarkdownTextView, OwnerTextIsInstalledOnceTheEditorIsConfirmedKeepingTheSelectionInRange)
{
    SourceEditorHarness editor(QStringLiteral("first line\nsecond line"));
    // The old text has 22 units and the new one 17. The selection starts at 20, beyond the new
    // end, so it becomes an empty one at 17.
    editor.view().setSelectedRange(TextRange{20, 2});
    editor.workspace.text = QStringLiteral("first line\nsecond");
    editor.update();
    EXPECT_EQ(editor.view().rawText(), editor.workspace.text);
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{17, 0}));
    EXPECT_TRUE(editor.coordinator().isParticipantInSync());
}

TEST(MarkdownTextView, ARequestHandedOverTenTimesIsHonouredOnce)
{
    SourceEditorHarness editor(QStringLiteral("one two three"));
    editor.workspace.selectionRequest = TextSelectionRequest::make(DocumentTextRange{4, 3}, false);
    editor.update();
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{4, 3}));
    // The caret is moved away so that honouring the request again would show: it would bring {4,
    // 3} back.
    editor.view().setSelectedRange(TextRange{0, 0});
    for (int i = 0; i < 9; ++i)
        editor.update();
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{0, 0}));
}

TEST(MarkdownTextView, RequestsWaitForCommittedContentThatNamesThem)
{
    SourceEditorHarness editor(QStringLiteral("one two three"));
    const TextSelectionRequest request = TextSelectionRequest::make(DocumentTextRange{4, 3}, false);
    // Named by no committed content, or by content that names another request: not honoured.
    editor.workspace.hasCommittedContent = false;
    editor.update([&](MarkdownTextView::Fields& fields) { fields.selectionRequest = request; });
    editor.workspace.hasCommittedContent = true;
    editor.workspace.selectionRequest = TextSelectionRequest::make(DocumentTextRange{0, 1}, false);
    editor.update([&](MarkdownTextView::Fields& fields) { fields.selectionRequest = request; });
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{0, 0}));
    // Now the committed content does name the request, but its id has been rejected, and that is
    // enough to refuse it.
    editor.coordinator().rejectedNavigationIDs.insert(request.id);
    editor.workspace.selectionRequest = request;
    editor.update();
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{0, 0}));
}

TEST(MarkdownTextView, RequestRangesAreClampedToTheText)
{
    SourceEditorHarness editor(QStringLiteral("short"));
    // "short" has 5 units, so a start of 50 becomes 5 with nothing left to select. In the second
    // request the start of 2 is valid and the length of -3 becomes 0.
    editor.workspace.selectionRequest = TextSelectionRequest::make(DocumentTextRange{50, 4}, false);
    editor.update();
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{5, 0}));
    editor.workspace.selectionRequest = TextSelectionRequest::make(DocumentTextRange{2, -3}, false);
    editor.update();
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{2, 0}));
}

TEST(MarkdownTextView, APreviewNavigationWinsOverASelectionHandedOverWithIt)
{
    SourceEditorHarness editor(test::numberedLines(50));
    editor.workspace.selectionRequest = TextSelectionRequest::make(DocumentTextRange{0, 4}, false);
    editor.workspace.previewNavigationRequest =
        PreviewSourceNavigationRequest{QUuid::createUuid(), DocumentTextRange{20, 0}, DocumentTextRange{20, 0}, 3, 0.2};
    editor.update();
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{20, 0}));
    // The selection is put off, not dropped: its id is not recorded, so the next update, where the
    // navigation is already handled, applies it.
    EXPECT_FALSE(editor.coordinator().lastSelectionRequestID.has_value());
    editor.update();
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{0, 4}));
}

TEST(MarkdownTextView, ASelectionAndARevealTogetherConsumeTheRevealWithoutScrolling)
{
    SourceEditorHarness editor(test::numberedLines(400));
    EXPECT_EQ(editor.view().verticalScrollOffset(), 0);
    const int generation = editor.coordinator().scrollGeneration;
    editor.workspace.selectionRequest = TextSelectionRequest::make(DocumentTextRange{0, 0}, false);
    editor.workspace.revealRequest = TextRevealRequest{QUuid::createUuid(), DocumentTextRange{3000, 0}};
    editor.update();
    // The reveal counts as handled although nothing scrolled; left open, it would scroll away from
    // the selection in a later update.
    EXPECT_EQ(editor.coordinator().lastRevealRequestID, editor.workspace.revealRequest->id);
    EXPECT_EQ(editor.view().verticalScrollOffset(), 0);
    // A reveal alone scrolls and starts a new generation.
    editor.workspace.selectionRequest.reset();
    editor.workspace.revealRequest = TextRevealRequest{QUuid::createUuid(), DocumentTextRange{3000, 0}};
    const int before = editor.coordinator().scrollGeneration;
    editor.update();
    EXPECT_GT(editor.view().verticalScrollOffset(), 0);
    EXPECT_EQ(editor.coordinator().scrollGeneration, before + 1);
    // The update with the selection had started a new generation too.
    EXPECT_GT(before, generation);
}

TEST(MarkdownTextView, TeardownAfterARefusedFlushLeavesTheTypedTextAsDetachedInput)
{
    SourceEditorHarness editor(QStringLiteral("draft"));
    editor.view().setSelectedRange(TextRange{5, 0});
    editor.type(QStringLiteral("!"));
    editor.workspace.refusesFlush = true;
    // Teardown tries to commit first. As the flush is refused, the text is handed to the boundary
    // under the document's id, so that the user's typing is not lost with the view.
    editor.editor->dismantle();
    const auto& detached = editor.workspace.boundary.detachedInput();
    ASSERT_TRUE(detached.contains(editor.workspace.documentID));
    EXPECT_EQ(detached.value(editor.workspace.documentID).constFirst().text, QStringLiteral("draft!"));
    EXPECT_FALSE(editor.coordinator().contentRegistration().has_value());
}

TEST(MarkdownTextView, TeardownAfterASuccessfulFlushLeavesNothingBehind)
{
    SourceEditorHarness editor(QStringLiteral("draft"));
    editor.view().setSelectedRange(TextRange{5, 0});
    editor.type(QStringLiteral("!"));
    // The edit is committed during teardown itself, without waiting for the pause.
    editor.editor->dismantle();
    EXPECT_EQ(editor.workspace.text, QStringLiteral("draft!"));
    EXPECT_TRUE(editor.workspace.boundary.detachedInput().isEmpty());
    EXPECT_TRUE(editor.view().isReadOnly());
}

TEST(MarkdownTextView, InstallTextRefusesCarriageReturnsAndSplitSurrogatePairs)
{
    SourceEditorHarness editor(QStringLiteral("text"));
    MarkdownTextView::Coordinator& coordinator = editor.coordinator();
    // The emoji takes two UTF-16 units, so the text has 4: a at 0, the pair at 1 and 2, b at 3.
    const QString emoji = QStringLiteral("a\U0001F600b");
    struct Case {
        QString text;
        DocumentTextRange selection;
        bool installs;
    };
    // {2, 0} starts between the two halves of the emoji and {1, 1} ends there; {0, 9} runs past
    // the end and {-1, 0} starts before the text. {1, 2} covers the whole pair and is valid. The
    // installing case has to come last, because the refused ones are compared with the first text.
    for (const Case& c :
         {Case{QStringLiteral("a\r\nb"), {0, 0}, false}, Case{emoji, {2, 0}, false}, Case{emoji, {1, 1}, false},
          Case{emoji, {0, 9}, false}, Case{emoji, {-1, 0}, false}, Case{emoji, {1, 2}, true}}) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(coordinator.installText(c.text, c.selection), c.installs);
        EXPECT_EQ(editor.view().rawText(), c.installs ? c.text : QStringLiteral("text"));
    }
}

TEST(MarkdownTextView, InstallTextWaitsWhileTypedTextIsPending)
{
    SourceEditorHarness editor(QStringLiteral("text"));
    editor.view().setSelectedRange(TextRange{4, 0});
    editor.type(QStringLiteral("s"));
    // The typed s has not reached the owner yet, so installing another text now would discard it.
    EXPECT_FALSE(editor.coordinator().installText(QStringLiteral("other"), {0, 0}));
    EXPECT_EQ(editor.view().rawText(), QStringLiteral("texts"));
}

TEST(MarkdownTextView, ATextItCannotHoldOpensReadOnlyAndUnregistered)
{
    // QTextDocument uses U+2029 itself as the separator between its blocks, so it cannot keep the
    // character as part of the text.
    SourceEditorHarness editor(QStringLiteral("one") + QChar(0x2029) + QStringLiteral("two"));
    EXPECT_TRUE(editor.editor->isShowingUnrepresentableText());
    EXPECT_TRUE(editor.view().isReadOnly());
    EXPECT_FALSE(editor.coordinator().contentRegistration().has_value());
    // The view shows U+FFFD in its place, so its text differs from the document's. Committing it
    // would change the document, hence no input and no registration.
    EXPECT_EQ(editor.view().rawText(), QStringLiteral("one") + QChar(0xFFFD) + QStringLiteral("two"));
    EXPECT_NE(editor.editor->findChild<QLabel*>(QStringLiteral("unrepresentableTextNotice")), nullptr);
    editor.type(QStringLiteral("x"));
    // Longer than the longest commit pause, so a wrongly accepted keystroke would have been
    // flushed by now.
    editor.runner.advance(3);
    EXPECT_EQ(editor.workspace.flushes, 0);
}

TEST(MarkdownTextView, AnUpdateForAnotherDocumentIsIgnored)
{
    SourceEditorHarness editor(QStringLiteral("mine"));
    editor.update([](MarkdownTextView::Fields& fields) {
        fields.documentID = QUuid::createUuid();
        // Focus mode serves as the probe: if the update were taken, lastFocusMode would turn true.
        fields.isFocusMode = true;
    });
    EXPECT_FALSE(editor.coordinator().lastFocusMode);
}

TEST(MarkdownTextView, WithoutCommittedContentTheWrappersTextShowsWithTheCaretAtTheStart)
{
    SourceEditorHarness editor(QStringLiteral("plain"), QSize(400, 300), [](MarkdownTextView::Fields& fields) {
        // An empty optional stands for no committed content, so the text has to come from the
        // fields and there is no stored selection to restore.
        fields.readCommittedContent = [] { return std::optional<CommittedContent>(); };
    });
    EXPECT_EQ(editor.view().rawText(), QStringLiteral("plain"));
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{0, 0}));
}

TEST(MarkdownTextView, CursorReportsWaitForTheCommitAndReportLineAndColumn)
{
    SourceEditorHarness editor(QStringLiteral("ab\ncd"));
    editor.view().setSelectedRange(TextRange{4, 0});
    ASSERT_FALSE(editor.workspace.cursorReports.isEmpty());
    EXPECT_EQ(editor.workspace.cursorReports.constLast(), std::make_tuple(2, 2, TextRange{4, 0}));
    editor.type(QStringLiteral("x"));
    const qsizetype reports = editor.workspace.cursorReports.size();
    // The owner does not have the typed x yet, so a position in the view's text need not fit the
    // owner's; no report goes out until the commit.
    editor.view().setSelectedRange(TextRange{1, 0});
    EXPECT_EQ(editor.workspace.cursorReports.size(), reports);
    editor.runner.advance(0.55);
    editor.view().setSelectedRange(TextRange{0, 0});
    EXPECT_EQ(editor.workspace.cursorReports.constLast(), std::make_tuple(1, 1, TextRange{0, 0}));
}

TEST(MarkdownTextView, LineNumbersCountEachKindOfLineBreakOnce)
{
    SourceEditorHarness editor{QString()};
    MarkdownTextView::Coordinator& coordinator = editor.coordinator();
    // The \r lands at index 2047 and the \n at 2048. A scan in blocks of 2048 units would split
    // the pair and must still count it as one break.
    QString chunked(2047, u'x');
    chunked += QStringLiteral("\r\ny");
    struct Case {
        QString text;
        qsizetype location;
        qsizetype line;
    };
    for (const Case& c :
         {Case{QStringLiteral("a\r\nb"), 3, 2}, Case{QStringLiteral("a\rb"), 2, 2},
          Case{QStringLiteral("a\nb\nc"), 4, 3}, Case{QStringLiteral("abc"), 0, 1}, Case{chunked, chunked.size(), 2}}) {
        coordinator.cachedLineLocation = 0;
        coordinator.cachedLineNumber = 1;
        coordinator.cachedLineTextLength = 0;
        EXPECT_EQ(coordinator.lineNumber(c.location, c.text), c.line) << c.text.left(8).toStdString();
    }
    // The cache steps forward from where it was; a text change resets it.
    const QString text = QStringLiteral("a\nb\nc\nd");
    EXPECT_EQ(coordinator.lineNumber(2, text), 2);
    EXPECT_EQ(coordinator.lineNumber(6, text), 4);
}

TEST(MarkdownTextView, LinesAreCountedAfreshAfterTheOwnerReplacesTheText)
{
    SourceEditorHarness editor(QStringLiteral("a\nb\nc"));
    editor.view().setSelectedRange(TextRange{4, 0});
    EXPECT_EQ(std::get<0>(editor.workspace.cursorReports.constLast()), 3);
    // Same length, same caret location, one line break fewer before it.
    editor.workspace.text = QStringLiteral("abc\nd");
    editor.update();
    // Moving away and back makes the selection change, so that a new report is sent for position
    // 4.
    editor.view().setSelectedRange(TextRange{0, 0});
    editor.view().setSelectedRange(TextRange{4, 0});
    EXPECT_EQ(editor.workspace.cursorReports.constLast(), std::make_tuple(2, 1, TextRange{4, 0}));
}

TEST(MarkdownTextView, UndoIsAvailableWhileAnEditIsPendingAndRedoIsNot)
{
    SourceEditorHarness editor(QStringLiteral("abc"), QSize(400, 300), [](MarkdownTextView::Fields& fields) {
        // The owner's answers are the opposite of what is expected after typing, so the pending
        // edit has to override both: it can be undone itself, and new typing leaves nothing to
        // redo.
        fields.canUndo = [] { return false; };
        fields.canRedo = [] { return true; };
    });
    EXPECT_FALSE(editor.coordinator().canPerformDocumentUndo());
    EXPECT_TRUE(editor.coordinator().canPerformDocumentRedo());
    editor.view().setSelectedRange(TextRange{3, 0});
    editor.type(QStringLiteral("d"));
    EXPECT_TRUE(editor.coordinator().canPerformDocumentUndo());
    EXPECT_FALSE(editor.coordinator().canPerformDocumentRedo());
}

TEST(MarkdownTextView, DocumentUndoReinstallsTheOwnersText)
{
    SourceEditorHarness editor(QStringLiteral("abc"));
    editor.update([&](MarkdownTextView::Fields& fields) {
        // The owner changes its own text and selection and returns true; the coordinator then has
        // to read both back into the view.
        fields.onUndo = [&] {
            editor.workspace.text = QStringLiteral("ab");
            editor.workspace.selection = {2, 0};
            return true;
        };
    });
    // The shortcut has to reach the owner's undo. No typing came before it, so the text document's
    // own history could not produce "ab".
    QTest::keyClick(&editor.view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.view().rawText(), QStringLiteral("ab"));
    EXPECT_EQ(editor.view().selectedRange(), (TextRange{2, 0}));
    EXPECT_TRUE(editor.coordinator().isParticipantInSync());
}

TEST(MarkdownTextView, WithRouteInputOffTypingIsRefusedAndNothingCommits)
{
    SourceEditorHarness editor(QStringLiteral("abc"));
    editor.coordinator().setRouteInputEnabled(false);
    editor.type(QStringLiteral("x"));
    EXPECT_EQ(editor.view().rawText(), QStringLiteral("abc"));
    // With the key refused there is no edit, so no commit may be waiting on the runner either.
    EXPECT_EQ(editor.runner.pendingCount(), 0);
}

} // namespace
} // namespace lumaroo
