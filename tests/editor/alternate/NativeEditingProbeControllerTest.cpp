/*
 * Tests how the source controller keeps a native text view and a Markdown session in step. An edit
 * in the view is first proposed to the controller, held as pending, and becomes a history
 * transaction once the view reports the matching change. If the view shows something else, the
 * controller counts as diverged and refuses further work instead of repairing either side.
 * ProbeHarness supplies the view, the controller and the input events, and the tests compare view,
 * session and history after each step. Compositions, undo, patch checks, suspension and teardown
 * build on the same cycle.
 */
#include "editor/alternate/ProbeHarness.h"

#include <QTextCursor>

#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace lumaroo {
namespace {

using test::ProbeHarness;
using ProbeCase = NativeEditingProbeError::Case;
using Failure = NativeEditingProbeController::Failure;

// Runs the operation and returns the error it threw as a Failure, or no value if it returned
// normally. The three caught types are the ones a Failure is built from here; another exception
// passes through and fails the test.
template <class F> std::optional<Failure> thrownBy(F&& operation)
{
    try {
        std::forward<F>(operation)();
    } catch (const NativeEditingProbeError& error) {
        return Failure(error);
    } catch (const DocumentTransactionError& error) {
        return Failure(error);
    } catch (const MarkdownDocumentBuffer::BufferError& error) {
        return Failure(error);
    }
    return std::nullopt;
}

Failure probeFailure(ProbeCase errorCase)
{
    return Failure(NativeEditingProbeError(errorCase));
}

// ---------------------------------------------------------------------------------------------------------
// Edits through the view's input paths

struct EditCase {
    // Shown through SCOPED_TRACE, so a failed expectation names its row.
    const char* name;
    QString text;
    TextRange selection;
    std::function<void(ProbeHarness&)> act;
    QString expectedText;                    // the view's, the session's and the history's text afterwards
    // Counts revisions and not calls: typing "xy" over "word" gives 2, one that replaces the word
    // with "x" and one that inserts "y". With 0, the status revision is expected to stay at 0 as
    // well.
    int transactions;                        // revisions the step added
    std::optional<DocumentEditOrigin> origin; // of the last edit, when it added one
    // Compared in every row, so a row without a value also demands that no error was recorded.
    std::optional<Failure> lastError;
    // Counted in UTF-16 units after the step. Pasting "x\r\ny\rz" at 1 inserts five units once the
    // line ends are LF, so the caret lands at 6.
    TextRange selectionAfter;
};

TEST(NativeEditingProbeController, EveryInputPathBecomesOneConfirmedTransactionOrNothing)
{
    // Four UTF-16 units: "a" at 0, the surrogate pair at 1 and 2, "b" at 3. A caret at 3 is just
    // behind the emoji, while offset 2 lies between its halves.
    const QString emoji = QStringLiteral("a\U0001F600b");
    const std::vector<EditCase> cases = {
        {"a typed character", "ac", {1, 0}, [](ProbeHarness& h) { h.type("b"); }, "abc", 1,
         DocumentEditOrigin::source, std::nullopt, {2, 0}},
        {"typed characters over a selection", "a word here", {2, 4}, [](ProbeHarness& h) { h.type("xy"); },
         "a xy here", 2, DocumentEditOrigin::source, std::nullopt, {4, 0}},
        {"a non-ASCII key", "ab", {1, 0}, [](ProbeHarness& h) { h.typeCharacter(QStringLiteral("é")); },
         QStringLiteral("aéb"), 1, DocumentEditOrigin::source, std::nullopt, {2, 0}},
        {"Return", "ab", {1, 0}, [](ProbeHarness& h) { h.key(Qt::Key_Return); }, "a\nb", 1,
         DocumentEditOrigin::source, std::nullopt, {2, 0}},
        {"Backspace over an emoji takes the whole pair", emoji, {3, 0},
         [](ProbeHarness& h) { h.key(Qt::Key_Backspace); }, "ab", 1, DocumentEditOrigin::source, std::nullopt,
         {1, 0}},
        {"Delete", "abc", {1, 0}, [](ProbeHarness& h) { h.key(Qt::Key_Delete); }, "ac", 1,
         DocumentEditOrigin::source, std::nullopt, {1, 0}},
        {"a paste with CR LF arrives with LF", "ab", {1, 0}, [](ProbeHarness& h) { h.paste("x\r\ny\rz"); },
         "ax\ny\nzb", 1, DocumentEditOrigin::paste, std::nullopt, {6, 0}},
        {"a drop is proposed like typing", "ab", {0, 0}, [](ProbeHarness& h) { h.drop("x", 2); }, "abx", 1,
         DocumentEditOrigin::source, std::nullopt, {3, 0}},
        {"an input-method commit without a composition", "ab", {1, 0},
         [](ProbeHarness& h) { h.commit(QStringLiteral("你")); }, QStringLiteral("a你b"), 1,
         DocumentEditOrigin::source, std::nullopt, {2, 0}},
        {"CR LF in a commit arrives as LF", "ab", {1, 0}, [](ProbeHarness& h) { h.commit("x\r\ny"); }, "ax\nyb", 1,
         DocumentEditOrigin::source, std::nullopt, {4, 0}},
        {"a carriage return reaching the controller is refused", "ab", {1, 0},
         [](ProbeHarness& h) {
             // Calls the controller directly, because the view's paste and commit paths turn CR
             // into LF before they propose the text, as the rows above show.
             EXPECT_FALSE(h.probeController().shouldChangeTextInRange({1, 0}, QStringLiteral("x\ry")));
         },
         "ab", 0, std::nullopt, probeFailure(ProbeCase::unsupportedReplacement), {1, 0}},
        {"two ranges are refused", "abc", {1, 0},
         [](ProbeHarness& h) {
             EXPECT_FALSE(h.probeController().shouldChangeTextInRanges({{0, 1}, {2, 1}}, QStringList{"x", "y"}));
         },
         "abc", 0, std::nullopt, probeFailure(ProbeCase::unsupportedReplacement), {1, 0}},
        {"one range without strings is refused", "abc", {1, 0},
         [](ProbeHarness& h) { EXPECT_FALSE(h.probeController().shouldChangeTextInRanges({{0, 1}}, std::nullopt)); },
         "abc", 0, std::nullopt, probeFailure(ProbeCase::unsupportedReplacement), {1, 0}},
        {"one range and one string is an ordinary proposal", "abc", {1, 0},
         [](ProbeHarness& h) {
             // Accepting a proposal only records it as pending. The session stays at "abc" until
             // the view reports a change that matches.
             EXPECT_TRUE(h.probeController().shouldChangeTextInRanges({{0, 1}}, QStringList{"x"}));
             EXPECT_TRUE(h.probeController().pendingEdit().has_value());
             h.probeController().textDidChange(); // nothing in the view changed: the pending edit is not shown
         },
         "abc", 0, std::nullopt, probeFailure(ProbeCase::unconfirmedNativeEdit), {1, 0}},
        {"a range ending inside a surrogate pair", emoji, {0, 0},
         [](ProbeHarness& h) {
             // The range covers "a" and the first half of the pair. Its end, offset 2, is the
             // boundary that the recorded error names.
             EXPECT_EQ(h.view().replaceText({0, 2}, "x", TextChangeOrigin::Command),
                       MarkdownPlatformTextView::ChangeOutcome::RefusedByOwner);
         },
         emoji, 0, std::nullopt, Failure(MarkdownDocumentBuffer::BufferError::invalidUTF16Boundary(2)), {0, 0}},
        {"a change of attributes only is refused silently", "abc", {1, 0},
         [](ProbeHarness& h) { EXPECT_FALSE(h.probeController().shouldChangeTextInRange({0, 1}, std::nullopt)); },
         "abc", 0, std::nullopt, std::nullopt, {1, 0}},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each row, so errors, history and revisions do not carry over.
        ProbeHarness h(c.text, c.selection);
        const quint64 before = h.revision();
        c.act(h);
        EXPECT_EQ(h.viewText(), c.expectedText);
        EXPECT_EQ(h.sessionText(), c.expectedText);
        EXPECT_EQ(h.historyText(), c.expectedText);
        EXPECT_EQ(h.revision(), before + quint64(c.transactions));
        EXPECT_EQ(h.probeController().statusRevision(), c.transactions ? h.revision() : 0);
        EXPECT_EQ(h.probeController().lastError(), c.lastError);
        EXPECT_EQ(h.view().selectedRange(), c.selectionAfter);
        // The pending edit has to be cleared after a refusal or a failed confirmation too, not
        // just after a successful edit.
        EXPECT_FALSE(h.probeController().pendingEdit().has_value());
        if (c.transactions) {
            EXPECT_EQ(h.lastOrigin(), c.origin);
            // A lower bound, because events other than a transaction, such as a divergence or a
            // suspension, also raise this count.
            EXPECT_GE(h.changes, c.transactions);
            EXPECT_EQ(h.controller->session().selection,
                      (DocumentTextRange{c.selectionAfter.location, c.selectionAfter.length}));
        }
    }
}

TEST(NativeEditingProbeController, AStatusRevisionStartsAtZeroWhateverTheSessionsRevision)
{
    MarkdownEditingSession session = MarkdownEditingSession::untitled(QUuid::createUuid(), "ab");
    DocumentEditTransaction transaction;
    transaction.id = QUuid::createUuid();
    transaction.documentID = session.documentID();
    transaction.patch = DocumentTextPatch{{2, 0}, "", "c"};
    transaction.selectionAfter = {3, 0};
    // Brings the session to revision 1 before a controller exists, so a status of 0 cannot be a
    // copy of the session's revision.
    session.applySessionEdit(transaction);
    ASSERT_EQ(session.revision(), 1u);
    NativeEditingProbeController controller(session);
    EXPECT_EQ(controller.statusRevision(), 0u);
    EXPECT_FALSE(controller.lastError().has_value());
}

TEST(NativeEditingProbeController, ASelectionMoveIsStoredAndEndsTheTypingGroup)
{
    ProbeHarness h("one two", {3, 0});
    h.type("x");
    // Moves the caret from 4 to 8, the end of "onex two". The move closes the typing group, so the
    // undo below removes "y" and leaves "x" in place.
    h.key(Qt::Key_End);
    EXPECT_EQ(h.controller->session().selection, (DocumentTextRange{8, 0}));
    h.type("y");
    ASSERT_EQ(h.sessionText(), "onex twoy");
    h.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(h.viewText(), "onex two");
    EXPECT_EQ(h.sessionText(), "onex two");
}

// ---------------------------------------------------------------------------------------------------------
// A view changed behind the controller's back

TEST(NativeEditingProbeController, AViewChangedBehindItsBackIsHeldAsEvidenceAndNeverRepaired)
{
    ProbeHarness h("abc", {3, 0});
    h.type("d");
    const quint64 confirmed = h.revision();
    const int changesBefore = h.changes;
    // Calling the base class replaces the text without a proposal, so the controller has no
    // pending edit to match it with.
    static_cast<QTextEdit&>(h.view()).setPlainText("zzz");

    EXPECT_EQ(h.probeController().unconfirmedNativeText(), QString("zzz"));
    EXPECT_EQ(h.probeController().lastError(), probeFailure(ProbeCase::unconfirmedNativeEdit));
    EXPECT_GT(h.changes, changesBefore);
    EXPECT_EQ(h.sessionText(), "abcd");
    EXPECT_EQ(h.revision(), confirmed);

    // Input after the divergence has to leave both sides alone: the view keeps "zzz" and the
    // session keeps "abcd", so neither text is overwritten by the other.
    h.select({3, 0});
    h.type("q");
    h.paste("p");
    EXPECT_EQ(h.viewText(), "zzz");
    EXPECT_FALSE(h.probeController().canUndo());
    EXPECT_FALSE(h.probeController().beginNativeOperation(std::nullopt));
    // These four operations would need the view and the session to agree, so they throw the error
    // that was recorded when the divergence was found.
    for (const auto& operation : std::vector<std::function<void()>>{
             [&] { h.probeController().flushNativeState(); }, [&] { h.probeController().undoRedo(true); },
             [&] { h.probeController().undoRedo(false); }, [&] { h.probeController().suspendForHandoff(); }})
        EXPECT_EQ(thrownBy(operation), probeFailure(ProbeCase::unconfirmedNativeEdit));
    // The refused suspension must throw before it marks the controller as suspended.
    EXPECT_FALSE(h.probeController().isSuspendedForHandoff());
    EXPECT_EQ(h.sessionText(), "abcd");
    EXPECT_EQ(h.revision(), confirmed);
    EXPECT_EQ(h.probeController().unconfirmedNativeText(), QString("zzz"));
}

TEST(NativeEditingProbeController, ASessionTextTheViewCannotHoldLeavesItEmptyAndTheControllerDiverged)
{
    // QTextDocument uses these characters itself, U+2029 between paragraphs and the other two
    // around frames, so it cannot hold them as plain text.
    for (const QChar refused : {QChar(0x2029), QChar(0xFDD0), QChar(0xFDD1)}) {
        const QString text = QStringLiteral("a") + refused + QStringLiteral("b");
        ProbeHarness h(text);
        EXPECT_EQ(h.viewText(), "");
        EXPECT_EQ(h.probeController().unconfirmedNativeText(), QString());
        // The session keeps the full text while the view stays empty. Letting the view's text win
        // here would lose the document.
        EXPECT_EQ(h.sessionText(), text);
        h.type("x");
        EXPECT_EQ(h.viewText(), "");
        EXPECT_EQ(thrownBy([&] { h.probeController().flushNativeState(); }),
                  probeFailure(ProbeCase::unconfirmedNativeEdit));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Input methods

TEST(NativeEditingProbeController, APinyinCompositionOverASelectedWordIsOneInputMethodTransaction)
{
    ProbeHarness h("say word now", {4, 4});
    const quint64 before = h.revision();
    // The composition starts over the selected "word". The view shows the pre-edit from now on,
    // while the session keeps the old text until the commit.
    h.preedit("n");
    EXPECT_TRUE(h.probeController().composition().has_value());
    EXPECT_EQ(h.sessionText(), "say word now");
    h.preedit("ni");
    h.preedit("nih");
    EXPECT_EQ(h.sessionText(), "say word now");
    EXPECT_EQ(h.revision(), before);
    // Undo is withheld while the composition is open, since its text is not yet a transaction.
    EXPECT_FALSE(h.probeController().canUndo());
    h.commit(QStringLiteral("你"));

    EXPECT_EQ(h.viewText(), QStringLiteral("say 你 now"));
    EXPECT_EQ(h.sessionText(), QStringLiteral("say 你 now"));
    EXPECT_EQ(h.revision(), before + 1);
    EXPECT_EQ(h.lastOrigin(), DocumentEditOrigin::inputMethod);
    // The patch spans the whole composition: it replaces the "word" selected at the start with the
    // committed character, and the three pre-edits leave no trace in the history.
    EXPECT_EQ(h.lastPatch(), (DocumentTextPatch{{4, 4}, "word", QStringLiteral("你")}));
    EXPECT_FALSE(h.probeController().composition().has_value());
    EXPECT_EQ(h.probeController().nativeOperationDepth(), 0);
    EXPECT_TRUE(h.probeController().canUndo());

    h.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(h.viewText(), "say word now");
    // Undo brings back the selection from before the composition, not just a caret.
    EXPECT_EQ(h.view().selectedRange(), (TextRange{4, 4}));
}

TEST(NativeEditingProbeController, CompositionsEndAsTheInputMethodEndsThem)
{
    struct Case {
        const char* name;
        TextRange selection;
        std::function<void(ProbeHarness&)> compose;
        QString expected;
        std::vector<DocumentTextPatch> patches; // one inputMethod transaction each, oldest first
    };
    const std::vector<Case> cases = {
        {"a pre-edit committed as typed when the focus leaves", {2, 0},
         [](ProbeHarness& h) {
             h.preedit("ab");
             h.commit("ab");
         },
         "xyabz", {{{2, 0}, "", "ab"}}},
        {"a cancelled composition over a selection removes the selection", {1, 1},
         [](ProbeHarness& h) {
             // Starting the pre-edit takes the selected "y" out of the view, and cancelling does
             // not put it back. The result is recorded as a deletion, so "xyz" becomes "xz".
             h.preedit("k");
             h.preedit("");
         },
         "xz", {{{1, 1}, "y", ""}}},
        {"a Hangul syllable committed with the next pre-edit", {3, 0},
         [](ProbeHarness& h) {
             h.preedit(QStringLiteral("ㅎ"));
             h.preedit(QStringLiteral("한"));
             // One event carries both a commit and a new pre-edit. The first syllable is committed
             // at 3, and the next composition has to start at 4, behind it, which gives two
             // transactions.
             h.preedit(QStringLiteral("ㄱ"), 0, 0, QStringLiteral("한"));
             h.preedit(QStringLiteral("글"));
             h.commit(QStringLiteral("글"));
         },
         QStringLiteral("xyz한글"), {{{3, 0}, "", QStringLiteral("한")}, {{4, 0}, "", QStringLiteral("글")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeHarness h("xyz", c.selection);
        c.compose(h);
        EXPECT_EQ(h.viewText(), c.expected);
        EXPECT_EQ(h.sessionText(), c.expected);
        EXPECT_EQ(h.historyText(), c.expected);
        EXPECT_FALSE(h.view().hasMarkedText());
        EXPECT_FALSE(h.probeController().composition().has_value());
        // The session starts at revision 0, so the revision equals the number of committed pieces.
        // The assertion stops here on a mismatch, because the undo loop below relies on that
        // number.
        ASSERT_EQ(h.revision(), c.patches.size());
        EXPECT_EQ(h.lastPatch(), c.patches.back());
        EXPECT_EQ(h.lastOrigin(), DocumentEditOrigin::inputMethod);
        // Every committed piece is a step of its own: undoing them all in turn gives the text back.
        for (size_t i = 0; i < c.patches.size(); ++i)
            h.probeController().undoRedo(true);
        EXPECT_EQ(h.viewText(), "xyz");
    }
}

TEST(NativeEditingProbeController, WhileComposingAChangeOutsideTheCompositionAndUndoAreRefused)
{
    ProbeHarness h("abc def", {4, 0});
    h.preedit("zh");
    ASSERT_TRUE(h.view().hasMarkedText());
    // The range {0, 1} lies before the composition at 4. Accepting it would shift the text under
    // the open pre-edit.
    EXPECT_EQ(h.view().replaceText({0, 1}, "X", TextChangeOrigin::Command),
              MarkdownPlatformTextView::ChangeOutcome::RefusedByOwner);
    EXPECT_EQ(h.probeController().lastError(), probeFailure(ProbeCase::unsupportedReplacement));
    EXPECT_EQ(thrownBy([&] { h.probeController().undoRedo(true); }), probeFailure(ProbeCase::inputInProgress));
    EXPECT_EQ(thrownBy([&] { h.probeController().flushNativeState(); }), probeFailure(ProbeCase::inputInProgress));
    EXPECT_EQ(thrownBy([&] { h.probeController().suspendForHandoff(); }), probeFailure(ProbeCase::inputInProgress));
    EXPECT_FALSE(h.probeController().isSuspendedForHandoff());
    EXPECT_FALSE(h.probeController().canUndo());
    EXPECT_FALSE(h.view().undoManager().canUndo());
    // The refusals above left the composition intact, so the commit still lands at 4 and makes the
    // first and only revision.
    h.commit(QStringLiteral("中"));
    EXPECT_EQ(h.sessionText(), QStringLiteral("abc 中def"));
    EXPECT_EQ(h.revision(), 1u);
}

TEST(NativeEditingProbeController, ARefusedBeginShowsNoPreEditAndChangesNothing)
{
    // The input method asks to replace half of a surrogate pair with its pre-edit: the buffer refuses the range.
    ProbeHarness h(QStringLiteral("a\U0001F600b"), {3, 0});
    // The arguments ask to replace one unit starting one before the caret. With the caret at 3 the
    // range starts at offset 2, inside the pair.
    h.preedit("k", -1, 1);
    EXPECT_FALSE(h.view().hasMarkedText());
    EXPECT_FALSE(h.probeController().composition().has_value());
    EXPECT_EQ(h.probeController().lastError(), Failure(MarkdownDocumentBuffer::BufferError::invalidUTF16Boundary(2)));
    EXPECT_EQ(h.viewText(), QStringLiteral("a\U0001F600b"));
    EXPECT_EQ(h.revision(), 0u);
    // A refused start is not a divergence: the view still shows the session's text, so editing
    // could go on.
    EXPECT_FALSE(h.isDiverged());

    // A diverged controller refuses every composition.
    static_cast<QTextEdit&>(h.view()).setPlainText("zz");
    h.preedit("k");
    EXPECT_FALSE(h.view().hasMarkedText());
    EXPECT_EQ(h.viewText(), "zz");
}

// ---------------------------------------------------------------------------------------------------------
// Undo and redo

TEST(NativeEditingProbeController, UndoReplaysAGroupsPatchesInOrderAndEndsWithTheHistorysSelection)
{
    ProbeHarness h("ab", {1, 0});
    h.type("xyz");
    h.paste("P");
    ASSERT_EQ(h.sessionText(), "axyzPb");
    // The paste is a group of its own, so the first undo removes "P" alone. The second takes back
    // "x", "y" and "z" together, as they were typed in one run.
    h.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(h.viewText(), "axyzb");
    h.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(h.viewText(), "ab");
    EXPECT_EQ(h.sessionText(), "ab");
    EXPECT_EQ(h.view().selectedRange(), (TextRange{1, 0}));
    // An undo is confirmed in the view like an edit, so the status revision follows the session's
    // revision here too.
    EXPECT_EQ(h.probeController().statusRevision(), h.revision());
    EXPECT_FALSE(h.probeController().canUndo());
    EXPECT_TRUE(h.probeController().canRedo());

    h.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(h.viewText(), "axyzb");
    EXPECT_EQ(h.sessionText(), "axyzb");
    // The caret returns to 4, behind "xyz", where it stood after the typing. The paste is still
    // left to redo.
    EXPECT_EQ(h.view().selectedRange(), (TextRange{4, 0}));
    EXPECT_FALSE(h.probeController().lastError().has_value());

    // An empty history refuses with its own error and leaves lastError alone.
    ProbeHarness empty("ab");
    empty.probeController().shouldChangeTextInRange({0, 0}, QStringLiteral("\r"));
    EXPECT_EQ(thrownBy([&] { empty.probeController().undoRedo(true); }),
              Failure(DocumentTransactionError(DocumentTransactionError::Case::nothingToUndo)));
    EXPECT_EQ(empty.probeController().lastError(), probeFailure(ProbeCase::unsupportedReplacement));
}

struct PatchCase {
    const char* name;
    // Positions refer to the text as the earlier patches left it. In "0123456789", replacing "4"
    // with "Q" gives "0123Q56789", so the next patch must expect "23Q56" at 2.
    QList<DocumentTextPatch> patches;
    // False as soon as one patch's old text is not found where it points, which includes a range
    // that starts before the text or runs past its end.
    bool matches;
};

TEST(NativeEditingProbeController, ViewMatchesPatchesReadsOnlyTheStretchThePatchesTouch)
{
    const std::vector<PatchCase> cases = {
        {"no patches", {}, true},
        {"one patch", {{{2, 2}, "23", "X"}}, true},
        {"a later patch before the window", {{{4, 2}, "45", "X"}, {{1, 1}, "1", "YY"}}, true},
        {"a later patch inside the window", {{{2, 3}, "234", "ABC"}, {{3, 1}, "B", ""}}, true},
        {"a later patch after the window", {{{2, 1}, "2", ""}, {{6, 2}, "78", "Z"}}, true},
        {"a later patch reaching past both ends", {{{4, 1}, "4", "Q"}, {{2, 5}, "23Q56", ""}}, true},
        {"text that differs", {{{2, 2}, "2X", "X"}}, false},
        {"a later patch that expects the old text", {{{2, 1}, "2", "X"}, {{2, 1}, "2", "Y"}}, false},
        {"a patch beyond the text", {{{8, 5}, "89abc", ""}}, false},
        {"a patch before the text", {{{-1, 1}, "0", ""}}, false},
    };
    for (const PatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeHarness h("0123456789");
        EXPECT_EQ(h.probeController().viewMatchesPatches(c.patches), c.matches);
    }

    // A view one character longer than the session matches nothing.
    ProbeHarness h("0123456789");
    QTextCursor cursor(h.view().document());
    // The cursor writes to the document directly, past the controller. The view then has 11
    // characters against the session's 10, so even the empty list, which matches above, is
    // refused.
    cursor.insertText("!");
    EXPECT_FALSE(h.probeController().viewMatchesPatches({}));
}

// ---------------------------------------------------------------------------------------------------------
// Hand-over

TEST(NativeEditingProbeController, ADetachedControllerRefusesEveryHandOverAndStaysUnsuspended)
{
    // The controller has a session but attach() was never called, so there is no view to read from
    // or write to.
    NativeEditingProbeController controller(MarkdownEditingSession::untitled(QUuid::createUuid(), "ab"));
    EXPECT_EQ(thrownBy([&] { controller.suspendForHandoff(); }), probeFailure(ProbeCase::detachedEditor));
    EXPECT_EQ(thrownBy([&] { controller.undoRedo(true); }), probeFailure(ProbeCase::detachedEditor));
    EXPECT_FALSE(controller.isSuspendedForHandoff());
    EXPECT_TRUE(controller.editableBeforeHandoff());
}

TEST(NativeEditingProbeController, ASuspendedControllerDropsEveryInputPathAndKeepsItsSession)
{
    ProbeHarness h("abc", {3, 0});
    h.type("d");
    // Selects "b", so the suspension has a selection to store and the cut below has something it
    // could remove.
    h.select({1, 1});
    const int changesBefore = h.changes;
    h.probeController().suspendForHandoff();
    EXPECT_TRUE(h.probeController().isSuspendedForHandoff());
    EXPECT_TRUE(h.probeController().editableBeforeHandoff());
    EXPECT_TRUE(h.view().isReadOnly());
    EXPECT_EQ(h.changes, changesBefore + 1);
    EXPECT_EQ(h.controller->session().selection, (DocumentTextRange{1, 1}));
    // The history does hold a group, so canUndo() returning false below comes from the suspension
    // and not from an empty history.
    ASSERT_FALSE(h.controller->session().history.undoGroups().isEmpty());
    EXPECT_FALSE(h.probeController().canUndo());
    EXPECT_FALSE(h.probeController().canRedo());

    const auto inputs = std::vector<std::pair<const char*, std::function<void()>>>{
        {"typing", [&] { h.type("x"); }},
        {"Backspace", [&] { h.key(Qt::Key_Backspace); }},
        {"paste", [&] { h.paste("p"); }},
        {"cut", [&] { h.key(Qt::Key_X, Qt::ControlModifier); }},
        {"drop", [&] { h.drop("d", 0); }},
        {"an input method", [&] { h.preedit("k"); h.commit("k"); }},
        {"undo", [&] { h.key(Qt::Key_Z, Qt::ControlModifier); }},
        {"a proposal", [&] { EXPECT_FALSE(h.probeController().shouldChangeTextInRange({0, 0}, "x")); }},
    };
    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        input();
        EXPECT_EQ(h.viewText(), "abcd");
        EXPECT_EQ(h.sessionText(), "abcd");
        EXPECT_EQ(h.revision(), 1u);
    }
    EXPECT_EQ(thrownBy([&] { h.probeController().undoRedo(true); }), probeFailure(ProbeCase::suspendedForHandoff));

    // A second suspension only flushes.
    h.select({0, 2});
    // Counted after select(), so a notification from the selection change is not mistaken for one
    // from the second suspension.
    const int changesAfter = h.changes;
    h.probeController().suspendForHandoff();
    EXPECT_EQ(h.changes, changesAfter);
    // The repeated call still has an effect: it writes the view's new selection into the session.
    EXPECT_EQ(h.controller->session().selection, (DocumentTextRange{0, 2}));
}

TEST(NativeEditingProbeController, AViewThatOutlivesItsControllerNoLongerCallsIntoIt)
{
    // The view is declared before the controller and lives on the stack, so it is still there
    // after the reset below.
    NativeEditingProbeTextView view;
    auto controller =
        std::make_shared<NativeEditingProbeController>(MarkdownEditingSession::untitled(QUuid::createUuid(), "ab"));
    controller->attach(&view);
    QTest::keyClicks(&view, "c");
    ASSERT_TRUE(view.undoManager().canUndo());
    controller.reset();
    // Destroying the controller has to clear the view's pointers to it, or the undo calls below
    // would reach a dead object.
    EXPECT_EQ(view.probeController(), nullptr);
    EXPECT_EQ(view.delegate(), nullptr);
    EXPECT_FALSE(view.undoManager().canUndo());
    view.undoManager().undo();
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    // The caret began at 0, so "c" went in front of "ab". It stays there, because both the direct
    // undo and the shortcut now do nothing.
    EXPECT_EQ(view.documentRawText(), "cab");
}

} // namespace
} // namespace lumaroo
