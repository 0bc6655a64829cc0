/*
 * Drives the visual editor, whose view shows the Markdown with its syntax hidden while the session
 * keeps the source. Input and commands go in at the view or the controller, and the tests compare
 * source, revision, origin and displayed text afterwards. An edit either commits through the
 * projection or leaves both texts as they were. States that block editing are tried one by one: an
 * open composition, a view changed directly and a suspension for hand-over. Undo, timings, error
 * messages and link clicks follow at the end.
 */
#include "editor/alternate/DirectEditingFailure.h"
#include "editor/alternate/VisualProbeHarness.h"

#include <QDir>
#include <QFont>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace lumaroo {
namespace {

using test::VisualProbeHarness;
using Failure = NativeVisualEditingController::Failure;
using VisualCase = NativeVisualEditingError::Case;
using ProjectionError = MarkdownVisualProjection::ProjectionError;
using UnsupportedReason = MarkdownListEditingCommand::UnsupportedReason;

// Wraps a case in the Failure variant, so that a thrown error and a recorded lastError() can be
// compared with the same expected value.
Failure visualFailure(VisualCase errorCase)
{
    return Failure(NativeVisualEditingError(errorCase));
}

Failure listRefusal(UnsupportedReason reason)
{
    return Failure(NativeVisualEditingError::listCommandRejected(reason));
}

// Runs the operation and gives back what it threw as a Failure, or nothing if it returned.
// Comparing the result with an expected Failure therefore also proves that something was thrown.
template <class F> std::optional<Failure> thrownBy(F&& operation)
{
    try {
        std::forward<F>(operation)();
    } catch (...) {
        return DirectEditingFailure<Failure>::of(std::current_exception());
    }
    return std::nullopt;
}

// Checks only the kind of failure, for tests where the exact projection case does not matter.
bool isProjectionError(const std::optional<Failure>& failure)
{
    return failure && std::holds_alternative<ProjectionError>(*failure);
}

// ---------------------------------------------------------------------------------------------------------
// Edits, keys and commands through the view

struct Step {
    const char* name;
    QString source;
    // Runs after the harness is built and may hold expectations of its own about selections or
    // return values.
    std::function<void(VisualProbeHarness&)> act;
    QString expectedSource;
    // How many revisions the step must add. With zero the displayed text must also be unchanged,
    // and the origin is not compared.
    int transactions;
    std::optional<DocumentEditOrigin> origin;
    std::function<bool(const std::optional<Failure>&)> lastError; // none: no error expected
    std::optional<QString> notice;
};

bool noError(const std::optional<Failure>& failure)
{
    return !failure.has_value();
}

// Takes a copy of the expected failure, since the predicate outlives the temporary it is made
// from.
std::function<bool(const std::optional<Failure>&)> is(const Failure& expected)
{
    return [expected](const std::optional<Failure>& failure) { return failure == expected; };
}

TEST(NativeVisualEditingController, EveryEditAndCommandCommitsOnceThroughTheProjectionOrChangesNothing)
{
    const QString list = "- one\n- two\n";
    // Texts are searched in the display, while expectedSource is Markdown. Typing after "bo" in
    // the shown word "bold" thus has to land between the hidden markers and give "**boxld**".
    const std::vector<Step> steps = {
        {"typing in a paragraph", "Plain text\n", [](auto& h) { h.selectText("Plain", true); h.type("ly"); },
         "Plainly text\n", 2, DocumentEditOrigin::visual, noError, std::nullopt},
        {"typing inside bold text stays bold", "A **bold** word\n",
         [](auto& h) { h.selectText("bo", true); h.type("x"); }, "A **boxld** word\n", 1, DocumentEditOrigin::visual,
         noError, std::nullopt},
        {"a paste of plain text with CR LF", "ab\n", [](auto& h) { h.selectText("a", true); h.pasteText("x\r\ny"); },
         "ax\nyb\n", 1, DocumentEditOrigin::paste, noError, std::nullopt},
        {"a paste without plain text changes nothing", "ab\n",
         [](auto& h) {
             h.selectText("a", true);
             auto* data = new QMimeData;
             data->setHtml("<b>x</b>");
             // The clipboard holds only HTML and a file address. Neither may be turned into text,
             // so the source stays as it was and no error is raised.
             data->setUrls({QUrl::fromLocalFile("/tmp/x.png")});
             h.paste(data);
         },
         "ab\n", 0, std::nullopt, noError, std::nullopt},
        {"an edit across a link's hidden syntax is refused", "See [the site](https://x.y) now\n",
         [](auto& h) { h.selectText("site now"); h.type("z"); }, "See [the site](https://x.y) now\n", 0,
         std::nullopt, isProjectionError, std::nullopt},
        {"typing in a block shown as source is accepted", "```\ncode\n```\n",
         [](auto& h) {
             // Makes sure the fenced block really is shown as source, otherwise the typing below
             // would test an ordinary paragraph.
             ASSERT_EQ(h.visual().projection().sourceBlockCount(), 1);
             h.selectText("code", true);
             h.type("!");
         },
         "```\ncode!\n```\n", 1, DocumentEditOrigin::visual, noError, std::nullopt},
        {"Return in a paragraph is a line break", "ab\n", [](auto& h) { h.selectText("a", true); h.key(Qt::Key_Return); },
         "a\nb\n", 1, DocumentEditOrigin::visual, noError, std::nullopt},
        {"Return in a list item continues the list", list,
         [](auto& h) { h.selectText("one", true); h.key(Qt::Key_Return); }, "- one\n- \n- two\n", 1,
         DocumentEditOrigin::formatting, noError, std::nullopt},
        {"Tab on the first item is refused with its reason", list,
         [](auto& h) { h.selectText("one", true); h.key(Qt::Key_Tab); }, list, 0, std::nullopt,
         is(listRefusal(UnsupportedReason::noPreviousSibling)), std::nullopt},
        {"Tab on a later item indents it and tells of the new presentation", list,
         [](auto& h) { h.selectText("two", true); h.key(Qt::Key_Tab); }, "- one\n  - two\n", 1,
         DocumentEditOrigin::formatting, noError, QString("List indentation changed.")},
        {"Shift+Tab on a top-level item is refused", list,
         [](auto& h) { h.selectText("two", true); h.key(Qt::Key_Backtab, Qt::ShiftModifier); }, list, 0,
         std::nullopt, is(listRefusal(UnsupportedReason::alreadyTopLevel)), std::nullopt},
        {"Tab outside a list inserts nothing", "ab\n", [](auto& h) { h.selectText("a", true); h.key(Qt::Key_Tab); },
         "ab\n", 0, std::nullopt, [](const auto& failure) { return failure.has_value(); }, std::nullopt},
        {"toggle task outside a task item does nothing", list,
         [](auto& h) {
             h.selectText("one", true);
             // Outside a task item the command answers false and records no error, unlike Tab
             // outside a list, which does leave one.
             EXPECT_FALSE(h.visual().toggleTask());
         },
         list, 0, std::nullopt, noError, std::nullopt},
        {"toggle task on a task item", "- [ ] task\n",
         [](auto& h) {
             h.selectText("task", true);
             EXPECT_TRUE(h.visual().toggleTask());
         },
         "- [x] task\n", 1, DocumentEditOrigin::formatting, noError, std::nullopt},
        {"bold around a selection", "A plain word\n",
         [](auto& h) {
             h.selectText("plain");
             h.visual().toggleBold();
             // The markers go into the source but are not displayed, so "plain" keeps its range
             // {2, 5}.
             EXPECT_EQ(h.view().selectedRange(), (TextRange{2, 5}));
         },
         "A **plain** word\n", 1, DocumentEditOrigin::formatting, noError, std::nullopt},
        {"bold off a bold run", "A **bold** word\n",
         [](auto& h) {
             h.selectText("bold");
             h.visual().toggleBold();
             // Taking the markers away does not move the shown word either; it stays at {2, 4}.
             EXPECT_EQ(h.view().selectedRange(), (TextRange{2, 4}));
         },
         "A bold word\n", 1, DocumentEditOrigin::formatting, noError, std::nullopt},
        {"bold on an empty selection", "A word\n",
         [](auto& h) {
             h.selectText("A", true);
             // Called directly, the command throws and lastError() stays empty. A refused Tab
             // comes through the key handling instead and is found in lastError().
             EXPECT_EQ(thrownBy([&] { h.visual().toggleBold(); }),
                       Failure(ProjectionError(ProjectionError::Case::structuralEditRequiresSource)));
         },
         "A word\n", 0, std::nullopt, noError, std::nullopt},
        {"bold touching inline code", "A `code` word\n",
         [](auto& h) {
             // The selection runs from plain text into a code span, where bold cannot be added as
             // a simple pair of markers.
             h.selectText("A code");
             EXPECT_EQ(thrownBy([&] { h.visual().toggleBold(); }),
                       Failure(ProjectionError(ProjectionError::Case::structuralEditRequiresSource)));
         },
         "A `code` word\n", 0, std::nullopt, noError, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        VisualProbeHarness h(step.source);
        // Taken before the action, so the count covers what the step itself adds.
        const quint64 before = h.revision();
        const QString displayBefore = h.displayText();
        // Moves past the undo grouping time, which keeps the step apart from anything done while
        // setting up.
        h.clock += 10;
        step.act(h);
        EXPECT_EQ(h.sessionText(), step.expectedSource);
        EXPECT_EQ(h.revision(), before + quint64(step.transactions));
        EXPECT_TRUE(step.lastError(h.visual().lastError()));
        EXPECT_EQ(h.visual().listCommandNotice(), step.notice);
        // A refusal is an ordinary outcome and must not leave the controller holding unconfirmed
        // text.
        EXPECT_FALSE(h.isHolding());
        if (step.transactions > 0) {
            EXPECT_EQ(h.lastOrigin(), step.origin);
            // The list covers the last operation only. Typing "ly" makes two transactions, yet one
            // update is left to see.
            EXPECT_EQ(h.visual().lastProjectionUpdates().size(), 1);
        } else {
            EXPECT_EQ(h.displayText(), displayBefore);
        }
        h.expectConsistent(step.name);
    }
}

TEST(NativeVisualEditingController, AnIndentationThatWouldChangeLineEndingsIsRefused)
{
    // The item "b" ends in CR LF while its nested items "c" and "d" end in LF. Tab on "b" would
    // have to move all three lines, which is refused because their endings differ.
    const QByteArray bytes("- a\n- b\r\n  - c\n    - d\n");
    MarkdownEditingSession session = MarkdownEditingSession::fromFile(
        MarkdownFileSnapshot{QUrl::fromLocalFile("/tmp/mixed.md"), bytes, {}, {}}, QUuid::createUuid());
    auto controller = std::make_shared<NativeVisualEditingController>(session);
    NativeVisualEditingProbe probe(controller);
    NativeVisualEditingTextView& view = *probe.textView();
    // The caret goes right after "b" in the display, whose positions differ from those in the
    // source.
    view.setSelectedRange(TextRange{QString(controller->projection().displayText).indexOf("b") + 1, 0});
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(controller->lastError(), listRefusal(UnsupportedReason::mixedLineEndings));
    // Bytes are compared because a text comparison could miss a changed line ending.
    EXPECT_TRUE(controller->session().buffer.bufferBytesEqualSnapshot(session.buffer.snapshot()));
    EXPECT_EQ(controller->session().history.revision(), 0u);
    EXPECT_EQ(view.documentRawText(), QString(controller->projection().displayText));
    // The same request made directly reports its refusal by throwing instead of through
    // lastError().
    EXPECT_THROW(controller->performListIndentation(false, false), NativeVisualEditingError);
}

TEST(NativeVisualEditingController, BoldThatWouldChangeTheDisplayedTextIsRefused)
{
    // The lone star is shown as plain text. Wrapped as "**a *b** c", CommonMark pairs the markers
    // differently and would show "*a b c", so the display would change by more than its weight.
    VisualProbeHarness h("a *b c\n");
    h.selectText("a *b");
    const QString display = h.displayText();
    EXPECT_EQ(thrownBy([&] { h.visual().toggleBold(); }), visualFailure(VisualCase::projectionChanged));
    EXPECT_EQ(h.sessionText(), "a *b c\n");
    EXPECT_EQ(h.revision(), 0u);
    // The check on the new display must come before anything is committed: source, revision and
    // view are all as they were.
    EXPECT_EQ(h.displayText(), display);
    h.expectConsistent();
}

// ---------------------------------------------------------------------------------------------------------
// Input methods

TEST(NativeVisualEditingController, APinyinCompositionInsideBoldTextIsOneInputMethodTransactionAndStaysBold)
{
    VisualProbeHarness h("A **bold** word\n");
    h.selectText("bo", true);
    h.preedit("n");
    EXPECT_TRUE(h.visual().composition().has_value());
    // There is no undo while text is marked, and the source below stays untouched until the
    // commit, however often the pre-edit changes.
    EXPECT_FALSE(h.visual().canUndo());
    h.preedit("ni");
    EXPECT_EQ(h.sessionText(), "A **bold** word\n");
    h.commit(QStringLiteral("你"));
    EXPECT_EQ(h.sessionText(), QStringLiteral("A **bo你ld** word\n"));
    EXPECT_EQ(h.revision(), 1u);
    EXPECT_EQ(h.lastOrigin(), DocumentEditOrigin::inputMethod);
    // Looks up the edit recorded for the newest revision in the last undo group.
    const DocumentCommittedEdit* edit =
        h.controller->session().history.undoGroups().last()->value.edits.find(h.revision());
    ASSERT_NE(edit, nullptr);
    // Recorded selections are source positions. The caret after "bo" is at 4 in the display but at
    // 6 in "A **bo", because the two stars before it count.
    EXPECT_EQ(edit->transaction.selectionBefore, (DocumentTextRange{6, 0}));
    QTextCursor cursor(h.view().document());
    // A cursor's charFormat() describes the character before it, hence the position one past the
    // inserted character.
    cursor.setPosition(int(h.displayText().indexOf(QStringLiteral("你")) + 1));
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    h.expectConsistent();
}

TEST(NativeVisualEditingController, ACompositionOverHiddenSyntaxIsRefusedAndItsPreEditDropped)
{
    VisualProbeHarness h("See [the site](https://x.y) now\n");
    // In the display "site now" is one stretch, but in the source the link's closing bracket and
    // address lie between the two words.
    h.selectText("site now");
    h.preedit("k");
    EXPECT_FALSE(h.view().hasMarkedText());
    EXPECT_FALSE(h.visual().composition().has_value());
    EXPECT_TRUE(isProjectionError(h.visual().lastError()));
    // The refused composition must also close the input operation it opened, or the controller
    // would go on taking itself to be in the middle of input.
    EXPECT_EQ(h.visual().inputDepth(), 0);
    EXPECT_EQ(h.sessionText(), "See [the site](https://x.y) now\n");
    h.expectConsistent();
}

TEST(NativeVisualEditingController, WhileComposingReturnUndoAndChangesOutsideTheCompositionDoNothing)
{
    VisualProbeHarness h("- one\n- two\n");
    h.selectText("one", true);
    h.preedit("zh");
    ASSERT_TRUE(h.view().hasMarkedText());
    h.key(Qt::Key_Return);
    // A change from a command at {0, 1} lies outside the composition, and the view has to report
    // that its owner refused it.
    EXPECT_EQ(h.view().replaceText({0, 1}, "X", TextChangeOrigin::Command),
              MarkdownPlatformTextView::ChangeOutcome::RefusedByOwner);
    // True asks for undo, false for redo. Each command here must give the same reason, and none
    // may end or damage the composition.
    EXPECT_EQ(thrownBy([&] { h.visual().undoRedo(true); }), visualFailure(VisualCase::inputInProgress));
    EXPECT_EQ(thrownBy([&] { h.visual().toggleBold(); }), visualFailure(VisualCase::inputInProgress));
    EXPECT_EQ(thrownBy([&] { h.visual().toggleTask(); }), visualFailure(VisualCase::inputInProgress));
    EXPECT_EQ(thrownBy([&] { h.visual().suspendForHandoff(); }), visualFailure(VisualCase::inputInProgress));
    EXPECT_FALSE(h.visual().canUndo());
    EXPECT_EQ(h.sessionText(), "- one\n- two\n");
    // After all those refusals the composition is still whole and commits as one transaction.
    h.commit(QStringLiteral("中"));
    EXPECT_EQ(h.sessionText(), QStringLiteral("- one中\n- two\n"));
    EXPECT_EQ(h.revision(), 1u);
    h.expectConsistent();
}

// ---------------------------------------------------------------------------------------------------------
// Holding what cannot be confirmed

TEST(NativeVisualEditingController, AViewChangedBehindItsBackIsHeldAndEveryCommandRefused)
{
    VisualProbeHarness h("- one\n- two\n");
    h.selectText("one", true);
    h.type("s");
    const quint64 confirmed = h.revision();
    QTextCursor cursor(h.view().document());
    // A cursor made from the document bypasses the view's own editing path. It stands at the
    // start, so the "#" goes before the first item.
    cursor.insertText("#");
    const QString held = h.viewText();
    EXPECT_EQ(h.visual().unconfirmedNativeText(), held);
    EXPECT_EQ(h.visual().lastError(), visualFailure(VisualCase::unconfirmedNativeEdit));
    // Keys and pre-edit text are swallowed from now on, since whatever the view accepted would
    // blur the text being held.
    h.type("x");
    h.key(Qt::Key_Return);
    h.key(Qt::Key_Tab);
    h.preedit("k");
    EXPECT_FALSE(h.view().hasMarkedText());
    EXPECT_EQ(h.viewText(), held);
    // Every command must throw the same error, even the flush, so that no caller can take the held
    // text for confirmed.
    for (const auto& command : std::vector<std::function<void()>>{
             [&] { h.visual().flushNativeState(); }, [&] { h.visual().undoRedo(true); },
             [&] { h.visual().toggleBold(); }, [&] { h.visual().toggleTask(); },
             [&] { h.visual().suspendForHandoff(); }})
        EXPECT_EQ(thrownBy(command), visualFailure(VisualCase::unconfirmedNativeEdit));
    EXPECT_EQ(h.visual().unconfirmedNativeText(), held);
    // The session keeps the last confirmed state, with the typed "s" and without the "#".
    EXPECT_EQ(h.sessionText(), "- ones\n- two\n");
    EXPECT_EQ(h.revision(), confirmed);
    // A suspension that was refused must not leave its flag behind.
    EXPECT_FALSE(h.visual().isSuspendedForHandoff());
    EXPECT_FALSE(h.visual().canUndo());
}

TEST(NativeVisualEditingController, ADisplayTheViewCannotHoldLeavesItEmptyAndTheControllerHolding)
{
    // QTextDocument uses U+FDD0 inside itself as a frame marker, so a display containing that
    // character cannot be shown and read back unchanged.
    const QString source = QStringLiteral("<div>a") + QChar(0xFDD0) + QStringLiteral("b</div>\n");
    VisualProbeHarness h(source);
    EXPECT_EQ(h.viewText(), QString());
    // The held text is empty because the view was left empty. The source is still complete in the
    // session, and typing must not start to fill the view.
    EXPECT_EQ(h.visual().unconfirmedNativeText(), QString());
    EXPECT_EQ(h.sessionText(), source);
    h.type("x");
    EXPECT_EQ(h.viewText(), QString());
}

// ---------------------------------------------------------------------------------------------------------
// Hand-over

TEST(NativeVisualEditingController, SuspensionNeedsAViewMakesItReadOnlyAndRefusesEveryCommand)
{
    // This controller was never given a view, so there is nothing to flush or to make read-only,
    // and the failed call must not leave it suspended.
    NativeVisualEditingController detached(MarkdownEditingSession::untitled(QUuid::createUuid(), "ab\n"));
    EXPECT_EQ(thrownBy([&] { detached.suspendForHandoff(); }), visualFailure(VisualCase::detachedEditor));
    EXPECT_FALSE(detached.isSuspendedForHandoff());

    VisualProbeHarness h("- one\n- two\n");
    h.selectText("two", true);
    h.type("s");
    // Counts change notices. The first suspension must send exactly one.
    const int changes = h.changes;
    h.visual().suspendForHandoff();
    EXPECT_TRUE(h.visual().isSuspendedForHandoff());
    // The view is read-only from here on, so whether it could be edited before is remembered
    // separately.
    EXPECT_TRUE(h.visual().editableBeforeHandoff());
    EXPECT_TRUE(h.view().isReadOnly());
    EXPECT_EQ(h.changes, changes + 1);
    EXPECT_FALSE(h.visual().canUndo());
    // Typing, list keys, undo and paste must all run into nothing, leaving "twos" and revision 1
    // as they were before the suspension.
    h.type("x");
    h.key(Qt::Key_Return);
    h.key(Qt::Key_Tab);
    h.key(Qt::Key_Z, Qt::ControlModifier);
    h.pasteText("p");
    for (const auto& command : std::vector<std::function<void()>>{
             [&] { h.visual().undoRedo(true); }, [&] { h.visual().toggleBold(); }, [&] { h.visual().toggleTask(); }})
        EXPECT_EQ(thrownBy(command), visualFailure(VisualCase::suspendedForHandoff));
    EXPECT_EQ(h.sessionText(), "- one\n- twos\n");
    EXPECT_EQ(h.revision(), 1u);
    // A second suspension only flushes.
    const int changesBefore = h.changes;
    h.visual().suspendForHandoff();
    // The state does not change the second time, so no further notice goes out.
    EXPECT_EQ(h.changes, changesBefore);
    h.expectConsistent();
}

// ---------------------------------------------------------------------------------------------------------
// Undo and redo

TEST(NativeVisualEditingController, UndoPatchesTheViewOncePerPatchAndEndsWithTheRestoredSelection)
{
    VisualProbeHarness h("A **bold** word\n");
    h.selectText("word", true);
    h.type("xyz");
    ASSERT_EQ(h.sessionText(), "A **bold** wordxyz\n");
    // Nothing has been undone yet. Redo then fails with the history's own error, not with one of
    // the visual editor's.
    EXPECT_EQ(thrownBy([&] { h.visual().undoRedo(false); }),
              Failure(DocumentTransactionError(DocumentTransactionError::Case::nothingToRedo)));
    h.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(h.sessionText(), "A **bold** word\n");
    // The three letters are one undo group but three edits, so one undo patches the view three
    // times.
    EXPECT_EQ(h.visual().lastProjectionUpdates().size(), 3);
    // The caret returns to 11, the end of "A bold word" in the display; in the source that place
    // is 15.
    EXPECT_EQ(h.view().selectedRange(), (TextRange{11, 0}));
    EXPECT_EQ(h.visual().revision(), h.revision());
    h.expectConsistent("undone");
    h.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(h.sessionText(), "A **bold** wordxyz\n");
    // Redo puts back three characters and the caret follows from 11 to 14.
    EXPECT_EQ(h.view().selectedRange(), (TextRange{14, 0}));
    h.expectConsistent("redone");

    // Moving the clock keeps the bold change out of the typing group, so that the undo below takes
    // back the formatting alone.
    h.clock += 10;
    h.selectText("bold");
    h.visual().toggleBold();
    ASSERT_EQ(h.sessionText(), "A bold wordxyz\n");
    h.clock += 10;
    // Undo by way of the view's journal must reach the same history as the key does.
    h.view().journal().undo();
    EXPECT_EQ(h.sessionText(), "A **bold** wordxyz\n");
    h.expectConsistent("bold undone");
    // A fresh harness with no edits, so that undo has nothing to take back.
    EXPECT_EQ(thrownBy([&] { VisualProbeHarness("ab\n").visual().undoRedo(true); }),
              Failure(DocumentTransactionError(DocumentTransactionError::Case::nothingToUndo)));
}

// ---------------------------------------------------------------------------------------------------------
// Timings, diagnostics and messages

TEST(NativeVisualEditingController, TimingsCostNothingWhenOffAndNameEveryPhaseOfAKeystrokeWhenOn)
{
    VisualProbeHarness h("A paragraph\n");
    h.selectText("paragraph", true);
    h.type("s");
    // Recording is off unless asked for, and an edit made until then leaves no entries.
    EXPECT_TRUE(h.visual().operationTimingsMilliseconds().empty());
    ASSERT_EQ(h.visual().lastProjectionUpdates().size(), 1);
    const NativeVisualProjectionUpdateDiagnostics& diagnostics = h.visual().lastProjectionUpdates().first();
    // One letter in a paragraph must be projected locally, with no full rebuild and with the
    // single block kept.
    EXPECT_TRUE(diagnostics.usedLocalProjection);
    EXPECT_EQ(diagnostics.fullRebuildReason, std::nullopt);
    EXPECT_EQ(diagnostics.oldBlockCount, 1);
    EXPECT_EQ(diagnostics.newBlockCount, 1);

    h.visual().setRecordsOperationTimings(true);
    h.type("t");
    QStringList phases;
    for (const auto& [phase, milliseconds] : h.visual().operationTimingsMilliseconds()) {
        phases.append(phase);
        EXPECT_GE(milliseconds, 0.0);
    }
    // The expected names are in alphabetical order, so the list says which phases ran and not in
    // what order.
    EXPECT_EQ(phases, (QStringList{"display_guard", "history", "model_guard", "native_storage", "projection",
                                   "render_plan", "selection_mapping"}));
    // Cleared so that the entries read next come from the undo alone. Undo adds a content_guard
    // phase that a plain keystroke does not have.
    h.visual().clearOperationTimings();
    h.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(h.visual().operationTimingsMilliseconds().count("content_guard"), 1u);
}

TEST(NativeVisualEditingError, EveryCaseHasItsFixedEnglishMessage)
{
    // The texts are compared word for word, so a change of wording has to be made here as well.
    const std::vector<std::pair<NativeVisualEditingError, QString>> cases = {
        {NativeVisualEditingError(VisualCase::inputInProgress), "Finish composing text before changing the list."},
        {NativeVisualEditingError(VisualCase::detachedEditor), "The editor is no longer attached."},
        {NativeVisualEditingError(VisualCase::projectionChanged), "The displayed text no longer matches the document."},
        {NativeVisualEditingError(VisualCase::unconfirmedNativeEdit),
         "Unconfirmed text is being preserved. Recover it before continuing."},
        {NativeVisualEditingError(VisualCase::suspendedForHandoff), "Wait until the editor switch finishes."},
        {NativeVisualEditingError(VisualCase::listPresentationChanged),
         "This change would alter formatting elsewhere in the list. Edit its Markdown in Source."},
    };
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.message(), message);
        // Code that only knows std::exception must get the same message, encoded as UTF-8.
        EXPECT_EQ(QString::fromUtf8(error.what()), message);
    }
    const std::vector<std::pair<UnsupportedReason, QString>> reasons = {
        {UnsupportedReason::invalidSelection, "Place the cursor inside a list item and try again."},
        {UnsupportedReason::selectionReplacement,
         "Place the cursor in one list item; its nested items will move with it."},
        {UnsupportedReason::notListItem, "This command needs a supported list item."},
        {UnsupportedReason::ambiguousContainer,
         "This list has continuation lines or ambiguous indentation. Edit its Markdown in Source."},
        {UnsupportedReason::unsupportedInlineContent,
         "This list contains unsupported Markdown. Edit its Markdown in Source."},
        {UnsupportedReason::syntaxBoundary, "Place the cursor in the plain text of this list item."},
        {UnsupportedReason::orderedNumberOverflow, "The next list number would exceed nine digits."},
        {UnsupportedReason::notTaskItem, "Place the cursor in a task list item."},
        {UnsupportedReason::containerTooLarge,
         "This list exceeds the structural editing limit. Edit its Markdown in Source."},
        {UnsupportedReason::noPreviousSibling,
         "The first item at this level cannot be indented. It needs a preceding sibling."},
        {UnsupportedReason::alreadyTopLevel, "This item is already at the outermost list level."},
        {UnsupportedReason::wouldReparentNeighbor,
         "Moving this item would change another item's parent. Move the last sibling first."},
        {UnsupportedReason::nestedOrderedStartRequiresOne,
         "A new nested numbered list must start at 1. Change its number in Source before indenting it."},
        {UnsupportedReason::emptyNestedStart,
         "An empty item cannot start a nested list. Add text before indenting it."},
        {UnsupportedReason::parentSplitHasChildren,
         "This item has nested children. Press Return at the end to add a sibling after them, or edit its Markdown "
         "in Source."},
        {UnsupportedReason::mixedLineEndings,
         "Moving this item would change existing line endings. Adjust individual lines in Source until exact "
         "multi-line moves are supported."},
    };
    for (const auto& [reason, message] : reasons) {
        // For a refused list command the message depends on the reason it carries, not on the case
        // alone.
        const NativeVisualEditingError error = NativeVisualEditingError::listCommandRejected(reason);
        EXPECT_EQ(error.message(), message);
        EXPECT_EQ(error, NativeVisualEditingError::listCommandRejected(reason));
    }
    // The reason takes part in equality. Without that, the checks for a particular list refusal
    // would accept any other one.
    EXPECT_NE(NativeVisualEditingError::listCommandRejected(UnsupportedReason::notListItem),
              NativeVisualEditingError::listCommandRejected(UnsupportedReason::notTaskItem));
}

TEST(NativeVisualEditingControllerDeathTest, OperationsOffTheMainThreadStopTheProgram)
{
    // The child process is started by running the test program again rather than by a bare fork,
    // because the statement starts a second thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            VisualProbeHarness h("ab\n");
            std::thread([&] { h.controller->beginNativeOperation(std::nullopt); }).join();
        },
        "off the main thread");
}

TEST(NativeVisualEditingTextView, AClickOnALinkPutsTheCaretThereAndOpensNothing)
{
    VisualProbeHarness h("See [the site](https://x.y) now\n");
    EXPECT_EQ(h.probe->size(), QSize(700, 500));
    EXPECT_EQ(h.view().typography().insets, QMarginsF(28, 24, 28, 24));
    EXPECT_FALSE(h.view().textInteractionFlags() & Qt::LinksAccessibleByMouse);
    // Two characters into "site", well within the link as displayed.
    const qsizetype inside = h.displayText().indexOf("site") + 2;
    QTextCursor cursor(h.view().document());
    cursor.setPosition(int(inside));
    // The click is aimed by the view's own caret geometry, so the test does not depend on the font
    // in use.
    const QPoint point = h.view().cursorRect(cursor).center();
    QTest::mouseClick(h.view().viewport(), Qt::LeftButton, Qt::NoModifier, point);
    EXPECT_TRUE(h.visual().textViewClickedOnLink());
    EXPECT_EQ(h.view().selectedRange().length, 0);
    // One position of tolerance, because a click on the border between two letters may fall to
    // either side.
    EXPECT_NEAR(double(h.view().selectedRange().location), double(inside), 1.0);
    EXPECT_EQ(h.sessionText(), "See [the site](https://x.y) now\n");
    EXPECT_FALSE(h.visual().lastError().has_value());
    h.expectConsistent();
}

// A picture for a person to look at: the visual editor after typing, a list command and bold.
TEST(NativeVisualEditingTextView, PictureOfTheEditor)
{
    const QString folder = qEnvironmentVariable("LUMAROO_SHOTS_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "LUMAROO_SHOTS_DIR names no folder for the picture";
    VisualProbeHarness h("# A sample\n\nSome **bold** text, `code` and a [link](https://x.y).\n\n- one\n- two\n"
                         "- [ ] a task\n\n> A quote\n");
    // Return after "two" opens a new item, and Tab then nests "three" beneath it. The picture thus
    // shows a list changed by commands and not only loaded text.
    h.selectText("two", true);
    h.key(Qt::Key_Return);
    h.type("three");
    h.key(Qt::Key_Tab);
    h.selectText("text");
    h.visual().toggleBold();
    // Lets pending layout and paint events run before the picture is taken.
    QApplication::processEvents();
    EXPECT_TRUE(h.probe->grab().save(QDir(folder).filePath("direct-visual-editor.png")));
    h.expectConsistent();
}

} // namespace
} // namespace lumaroo
