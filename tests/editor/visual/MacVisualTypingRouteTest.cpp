/*
 * Drives a shown visual editor view with synthetic keys, input-method events, drops and direct
 * calls, and checks what reaches the participant behind it. Each test gets its own harness holding
 * the view, its native surface and the projection, and the harness records requests as strings in
 * `calls` and failures in `errors`. An accepted key is proposed first and submitted when the
 * outermost native mutation ends; a composition is begun, then submitted once it finishes. The
 * tests set refusals and states on the harness before sending input, then compare text, selection,
 * nesting depth and recorded strings.
 */
#include "VisualSurfaceHarness.h"

#include "workspace/visual/MarkdownVisualParticipantError.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Readable failures: texts as UTF-8.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace lumaroo {

// googletest finds `PrintTo` by argument-dependent lookup, which does not see into an unnamed
// namespace. The overload therefore stands here and not with the helpers below. The format matches
// the ranges in the recorded calls, such as `{5, 0}`.
static void PrintTo(const TextRange& range, std::ostream* out)
{
    *out << "{" << range.location << ", " << range.length << "}";
}

namespace {

using ParticipantError = MarkdownVisualParticipantError;
using ProjectionError = MarkdownVisualProjection::ProjectionError;

// Offsets in the tests count displayed characters: "Hello" is {0, 5} and a caret at 5 stands
// before the space. Changing the first line of this text shifts the ranges expected below.
const QString plainDocument = QStringLiteral("Hello world\n\nSecond **bold** line\n");
// Displayed as "Para above\n\n<table>\n\nPara below\n".
const QString tableDocument = QStringLiteral("Para above\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nPara below\n");

// Builds the whole display anew from the current projection, as the reference for the live
// document. Palette and font size come from the harness under test, so a difference found against
// it does not stem from another theme or size.
VisualAttributedString freshDisplay(const VisualSurfaceHarness& harness)
{
    VisualDisplayBuilder builder;
    return builder.buildWhole(harness.projection(), VisualDisplayPalette::fromPalette(harness.view().palette()),
                              harness.surface().appliedFontSize());
}

// The replacement start counts from the caret and may be negative: with the caret at 5, a start of
// -5 and a length of 5 address {0, 5}. With the defaults nothing extra is replaced. `sendEvent`
// delivers synchronously, so callers can check the outcome on the next line.
void sendInputMethod(QWidget& view, const QString& preedit, const QString& commit, int replacementStart = 0,
                     int replacementLength = 0)
{
    QInputMethodEvent event(preedit, {});
    event.setCommitString(commit, replacementStart, replacementLength);
    QApplication::sendEvent(&view, &event);
}

QString messageOf(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// The view is shown and focused and its events are processed before the selection is set, so
// start-up events cannot follow the caret the test asked for. Registration and revision get fresh
// identifiers, which the tests of source-edit refusals later remove or alter to simulate a changed
// owner.
std::shared_ptr<VisualSurfaceHarness> shownHarness(const QString& source, TextRange selection)
{
    auto harness = VisualSurfaceHarness::make(source);
    harness->view().show();
    harness->view().setFocus();
    QApplication::processEvents();
    harness->view().setSelectedRange(selection);
    harness->registeredAs = MarkdownEditorContentBoundary::Registration{QUuid::createUuid(), QUuid::createUuid()};
    harness->revision =
        MarkdownWorkspaceEditingState::EditorRevision{QUuid::createUuid(), 3, QUuid::createUuid(), QUuid::createUuid()};
    return harness;
}

// Returns the first display index holding a table, or -1 if there is none. The result is a
// position in the view's text, not in the Markdown source. In `tableDocument` it is 12: ten
// characters of "Para above" and two line breaks come before it.
qsizetype tableIndex(const VisualSurfaceHarness& harness)
{
    for (qsizetype i = 0; i < harness.view().textLength(); ++i) {
        if (harness.surface().isTableAttachment(i))
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------------------
// Every input path of the view, refused: the view keeps its text, its formats and its generation.

struct InputPath {
    const char* name;
    std::function<void(MacVisualWorkspaceTextView&)> act;
};

// One reason for refusing input. `participantIsAsked` tells whether requests may appear in the
// record: when it is false, the input has to stop before the participant hears of it, and the
// record must stay empty.
struct RefusalMode {
    const char* name;
    std::function<void(VisualSurfaceHarness&)> set;
    bool participantIsAsked;
};

// Crosses every refusal mode with every input path, once with a bare caret and once with four
// characters selected. Text alone would not be enough to compare: the generation shows a change
// that was made and then reverted, and the fresh display shows formats that were altered under the
// same text.
TEST(MacVisualTypingRoute, NoInputPathChangesTheViewWhenTheChangeIsRefused)
{
    const QList<InputPath> paths = {
        {"key", [](auto& view) { QTest::keyClick(&view, Qt::Key_X); }},
        {"non-ASCII key",
         [](auto& view) { QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_unknown, QString(QChar(0xE9)), {}); }},
        {"Return", [](auto& view) { QTest::keyClick(&view, Qt::Key_Return); }},
        {"Tab", [](auto& view) { QTest::keyClick(&view, Qt::Key_Tab); }},
        {"Backspace", [](auto& view) { QTest::keyClick(&view, Qt::Key_Backspace); }},
        {"Delete", [](auto& view) { QTest::keyClick(&view, Qt::Key_Delete); }},
        {"word deletion", [](auto& view) { QTest::keyClick(&view, Qt::Key_Backspace, Qt::ControlModifier); }},
        {"input-method commit", [](auto& view) { sendInputMethod(view, "", "x"); }},
        {"input-method replacement", [](auto& view) { sendInputMethod(view, "", "x", -1, 1); }},
        {"composition over the selection",
         [](auto& view) {
             // Two events, because a refusal has to hold twice: the pre-edit must not appear over
             // the selection, and the commit that follows must not slip in as ordinary typing.
             sendInputMethod(view, "ni", "");
             sendInputMethod(view, "", QString::fromUtf8("你"));
         }},
        {"paste key",
         [](auto& view) {
             // The clipboard is filled here so that the paste has something to insert. With an
             // empty clipboard the text would stay unchanged without any refusal.
             QApplication::clipboard()->setText("pasted");
             QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
         }},
        {"cut", [](auto& view) { view.cut(); }},
        {"delete selection", [](auto& view) { view.deleteSelection(); }},
        {"funnel replacement",
         [](auto& view) {
             view.replaceText({0, 2}, "Yo", TextChangeOrigin::Command);
         }},
        {"drop",
         [](auto& view) {
             // Plays the full drag sequence, since a drop normally follows an accepted enter and
             // move. The events go to the viewport, where a scroll area receives its drag events.
             // `data` lives on the stack, which suffices because each `sendEvent` returns before
             // the lambda ends.
             QMimeData data;
             data.setText("dropped");
             const QPoint point(20, 10);
             QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(view.viewport(), &enter);
             QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(view.viewport(), &move);
             QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(view.viewport(), &drop);
         }},
    };
    const QList<RefusalMode> modes = {
        {"participant refuses",
         [](VisualSurfaceHarness& h) {
             // Proposals and compositions are refused through separate settings, so both are
             // needed to cover the composition path. The exception is a plain `runtime_error`,
             // which is not one of the source-edit refusals; that is why no source edit may be
             // recorded in this mode either.
             h.refusesEverything = true;
             h.compositionRefusal = std::make_exception_ptr(std::runtime_error("refused"));
         },
         true},
        {"route input off", [](VisualSurfaceHarness& h) { h.surface().routeInputEnabled = false; }, false},
        {"participant suspended", [](VisualSurfaceHarness& h) { h.suspended = true; }, false},
        {"no participant", [](VisualSurfaceHarness& h) { h.surface().participant.reset(); }, false},
    };
    for (const RefusalMode& mode : modes) {
        for (const InputPath& path : paths) {
            for (const TextRange selection : {TextRange{3, 0}, TextRange{2, 4}}) {
                SCOPED_TRACE(std::string(mode.name) + ", " + path.name + ", selection length " +
                             std::to_string(selection.length));
                auto harness = shownHarness(plainDocument, selection);
                MacVisualWorkspaceTextView& view = harness->view();
                mode.set(*harness);
                // The state is recorded after the mode has been set, so whatever setting the mode
                // does to the surface is not counted as a change made by the input.
                const QString before = view.rawText();
                const quint64 generation = harness->surface().generation();

                path.act(view);

                EXPECT_EQ(view.rawText(), before);
                EXPECT_EQ(view.documentRawText(), before);
                EXPECT_EQ(harness->surface().generation(), generation);
                EXPECT_TRUE(displayMismatches(*view.document(), freshDisplay(*harness)).isEmpty());
                EXPECT_FALSE(view.hasMarkedText());
                EXPECT_EQ(harness->surface().nativeDepth(), 0);
                EXPECT_EQ(harness->appliedEdits, 0);
                if (!mode.participantIsAsked) {
                    EXPECT_TRUE(harness->calls.isEmpty()) << harness->calls.join(" | ").toStdString();
                }
                EXPECT_FALSE(harness->calls.contains("source edit required"));
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// The native mutation bracket

TEST(MacVisualTypingRoute, TypedTextIsSubmittedOnceTheOutermostNativeMutationEnds)
{
    auto harness = shownHarness(plainDocument, {5, 0});
    MacVisualNativeSurface& surface = harness->surface();
    int activity = 0;
    surface.onEditingActivity = [&] { ++activity; };

    ASSERT_TRUE(surface.beginNativeMutation());
    ASSERT_TRUE(surface.beginNativeMutation());
    QTest::keyClick(&harness->view(), Qt::Key_X);
    EXPECT_EQ(harness->calls, QStringList{"propose {5, 0} x"});
    surface.endNativeMutation();
    EXPECT_EQ(harness->calls.size(), 1);
    surface.endNativeMutation();
    EXPECT_EQ(harness->calls, (QStringList{"propose {5, 0} x", "submit visual {5, 0} x"}));
    EXPECT_EQ(activity, 1);
    // An end without a begin leaves the depth at zero.
    surface.endNativeMutation();
    EXPECT_EQ(surface.nativeDepth(), 0);

    // A submission whose acknowledgement failed after the commit: the edit stands and the error is reported.
    harness->deferredError =
        std::make_exception_ptr(ParticipantError(ParticipantError::Case::unexpectedAcknowledgement));
    // The second accepted edit brings `appliedEdits` to 2 even though its acknowledgement fails.
    // The failure shows up in `errors` and does not take the text back.
    QTest::keyClick(&harness->view(), Qt::Key_Y);
    EXPECT_EQ(harness->appliedEdits, 2);
    EXPECT_EQ(harness->errors,
              QStringList{messageOf(ParticipantError(ParticipantError::Case::unexpectedAcknowledgement))});
}

// A refused begin returns false and leaves the depth at zero, for typing and for compositions
// alike. A caller that gets false has opened nothing and so has nothing to end.
TEST(MacVisualTypingRoute, NoNativeMutationBeginsWhileTheViewTakesNoInput)
{
    const QList<std::pair<const char*, std::function<void(VisualSurfaceHarness&)>>> states = {
        {"route input off", [](VisualSurfaceHarness& h) { h.surface().routeInputEnabled = false; }},
        {"participant suspended", [](VisualSurfaceHarness& h) { h.suspended = true; }},
        {"no participant", [](VisualSurfaceHarness& h) { h.surface().participant.reset(); }},
    };
    for (const auto& [name, set] : states) {
        SCOPED_TRACE(name);
        auto harness = shownHarness(plainDocument, {5, 0});
        set(*harness);
        EXPECT_FALSE(harness->surface().beginNativeMutation());
        EXPECT_FALSE(harness->surface().beginNativeComposition());
        EXPECT_EQ(harness->surface().nativeDepth(), 0);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Refusals that send the user to the source

TEST(MacVisualTypingRoute, ASourceEditRefusalIsReportedOnceAfterTheKeyHasBeenHandled)
{
    auto harness = shownHarness(plainDocument, {3, 0});
    harness->proposalRefusal = std::make_exception_ptr(ProjectionError(ProjectionError::Case::crossesSyntaxBoundary));
    QList<int> depthWhenReported;
    harness->surface().onSourceEditRequired = [&] { depthWhenReported.append(harness->surface().nativeDepth()); };

    QTest::keyClick(&harness->view(), Qt::Key_X);
    EXPECT_EQ(depthWhenReported, QList<int>{0});
    EXPECT_TRUE(harness->errors.isEmpty());
    EXPECT_EQ(harness->view().rawText(), harness->surface().displayBaseline());

    // Each of the three source-edit refusals; any other refusal is an error.
    depthWhenReported.clear();
    harness->proposalRefusal =
        std::make_exception_ptr(ProjectionError(ProjectionError::Case::structuralEditRequiresSource));
    QTest::keyClick(&harness->view(), Qt::Key_Backspace);
    harness->proposalRefusal =
        std::make_exception_ptr(ParticipantError(ParticipantError::Case::unsupportedDisplayChange));
    sendInputMethod(harness->view(), "", "y");
    EXPECT_EQ(depthWhenReported, (QList<int>{0, 0}));
    // `invalidRange` comes from the same error type as two of the source-edit refusals, so the
    // choice depends on the case and not on the type. The depth list stays at two entries and the
    // message goes to `errors`.
    harness->proposalRefusal = std::make_exception_ptr(ProjectionError(ProjectionError::Case::invalidRange));
    QTest::keyClick(&harness->view(), Qt::Key_X);
    EXPECT_EQ(depthWhenReported.size(), 2);
    EXPECT_EQ(harness->errors, QStringList{messageOf(ProjectionError(ProjectionError::Case::invalidRange))});

    // Without a registration the refusal cannot be vouched for: it is an error too.
    harness->errors.clear();
    harness->registeredAs.reset();
    harness->proposalRefusal = std::make_exception_ptr(ProjectionError(ProjectionError::Case::crossesSyntaxBoundary));
    QTest::keyClick(&harness->view(), Qt::Key_X);
    EXPECT_EQ(depthWhenReported.size(), 2);
    EXPECT_EQ(harness->errors, QStringList{messageOf(ProjectionError(ProjectionError::Case::crossesSyntaxBoundary))});
}

// A refusal met inside an open mutation is held until the end and then checked against the state
// it was raised in. A changed registration, text or selection turns it into `unconfirmedInput`; a
// changed revision or pending owner changes turn it into `ownerChanged`. Sending the user to the
// source for a state that no longer exists would be misleading, so the source-edit report is
// dropped in those cases.
TEST(MacVisualTypingRoute, ARefusalInsideAnOpenMutationIsReportedWhenItEndsUnlessSomethingMovedMeanwhile)
{
    struct Case {
        const char* name;
        std::function<void(VisualSurfaceHarness&)> meanwhile;
        QString error; // empty: the source edit is required
    };
    const QString unconfirmed = messageOf(ParticipantError(ParticipantError::Case::unconfirmedInput));
    const QString ownerChanged = messageOf(ParticipantError(ParticipantError::Case::ownerChanged));
    const QList<Case> cases = {
        {"nothing", [](VisualSurfaceHarness&) {}, {}},
        {"registration", [](VisualSurfaceHarness& h) { h.registeredAs->id = QUuid::createUuid(); }, unconfirmed},
        {"text",
         [](VisualSurfaceHarness& h) {
             // Puts the "J" over the "H" in the view directly, without a proposal, so the
             // displayed text differs from what it was when the key was refused.
             h.view().installReplacement({0, 1}, "J");
         },
         unconfirmed},
        {"selection",
         [](VisualSurfaceHarness& h) {
             h.view().setSelectedRange({1, 0});
         },
         unconfirmed},
        {"revision", [](VisualSurfaceHarness& h) { ++h.revision.revision; }, ownerChanged},
        {"owner's pending changes", [](VisualSurfaceHarness& h) { h.confirmed.hasPendingChanges = true; },
         ownerChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto harness = shownHarness(plainDocument, {3, 0});
        harness->proposalRefusal =
            std::make_exception_ptr(ProjectionError(ProjectionError::Case::crossesSyntaxBoundary));
        ASSERT_TRUE(harness->surface().beginNativeMutation());
        QTest::keyClick(&harness->view(), Qt::Key_X);
        EXPECT_FALSE(harness->calls.contains("source edit required"));
        c.meanwhile(*harness);
        harness->surface().endNativeMutation();
        if (c.error.isEmpty()) {
            EXPECT_EQ(harness->calls.count("source edit required"), 1);
            EXPECT_TRUE(harness->errors.isEmpty());
        } else {
            EXPECT_FALSE(harness->calls.contains("source edit required"));
            EXPECT_EQ(harness->errors, QStringList{c.error});
        }
        // Reported or dropped, the refusal is gone.
        harness->surface().endNativeMutation();
        // One bound serves all cases: the unchanged case has reported once and the others not at
        // all. A refusal still held after the first end would raise the count here.
        EXPECT_LE(harness->calls.count("source edit required"), 1);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Tables

TEST(MacVisualTypingRoute, BackspaceBesideATableSelectsTheTableInsteadOfDeletingIntoIt)
{
    auto harness = shownHarness(tableDocument, {});
    MacVisualWorkspaceTextView& view = harness->view();
    const qsizetype table = tableIndex(*harness);
    ASSERT_GT(table, 0);
    // The offsets below rest on this layout: the table takes one display character and two line
    // breaks follow it. So table + 1 is directly after the table and table + 2 is the blank line.
    ASSERT_EQ(view.rawText().mid(table + 1, 2), "\n\n");

    // The caret just after the table: the table is selected, nothing is proposed.
    view.setSelectedRange({table + 1, 0});
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(view.selectedRange(), (TextRange{table, 1}));
    EXPECT_TRUE(harness->calls.isEmpty());
    // With the table selected, the next Backspace is an ordinary deletion offered to the participant.
    harness->refusesEverything = true;
    // The proposal's replacement text is empty, hence the trailing space in the expected string.
    // With the table at 12 the record reads "propose {12, 1} ".
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(harness->calls, QStringList{QStringLiteral("propose {%1, 1} ").arg(table)});
    harness->refusesEverything = false;

    // The line break after the table, refused as a source edit: the table is selected, nothing is reported.
    harness->calls.clear();
    harness->errors.clear();
    harness->proposalRefusal =
        std::make_exception_ptr(ProjectionError(ProjectionError::Case::structuralEditRequiresSource));
    // From the blank line, Backspace aims at the break at table + 1. Here the participant is asked
    // first and its refusal leads to the selection, whereas directly after the table the selection
    // comes without asking.
    view.setSelectedRange({table + 2, 0});
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(view.selectedRange(), (TextRange{table, 1}));
    EXPECT_EQ(harness->calls, QStringList{QStringLiteral("propose {%1, 1} ").arg(table + 1)});
    EXPECT_TRUE(harness->errors.isEmpty());
    EXPECT_EQ(view.rawText(), harness->surface().displayBaseline());
}

// Line breaks are added so that typed text does not share a line with the table. With the table at
// 12 and the caret at 13, "x" is proposed as "\n\nx" at 13 and the caret ends at 16. On the blank
// line one break is already there, so "\nx" is enough. Before the table the break follows the
// text: "x\n" at 12, with the caret at 13.
TEST(MacVisualTypingRoute, TextTypedBesideATableGoesIntoItsOwnParagraph)
{
    struct Case {
        const char* name;
        qsizetype caretFromTable;
        bool selectsTable;
        // Empty means that no entry side is recorded. The cases show that a selected table then
        // takes text below it, just as when it was reached from below.
        std::optional<bool> enteredFromAbove;
        qsizetype proposedFromTable; // where the text is proposed, counted from the table
        QString proposed;
        qsizetype caretAfterFromTable;
    };
    const QList<Case> cases = {
        {"directly after", 1, false, std::nullopt, 1, "\n\nx", 4},
        {"directly before", 0, false, std::nullopt, 0, "x\n", 1},
        {"on the blank line below", 2, false, std::nullopt, 2, "\nx", 4},
        {"selected, reached from above", 0, true, true, 0, "x\n", 1},
        {"selected, reached from below", 0, true, false, 1, "\n\nx", 4},
        {"selected by a click", 0, true, std::nullopt, 1, "\n\nx", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto harness = shownHarness(tableDocument, {});
        MacVisualWorkspaceTextView& view = harness->view();
        const qsizetype table = tableIndex(*harness);
        ASSERT_GT(table, 0);
        view.setSelectedRange({table + c.caretFromTable, c.selectsTable ? 1 : 0});
        // Tests whether a side is given, not its value: the case reached from below carries
        // `false` and must still set the side.
        if (c.enteredFromAbove)
            harness->surface().tableEntrySide = MacVisualNativeSurface::TableEntrySide{table, *c.enteredFromAbove};

        QTest::keyClick(&view, Qt::Key_X);

        ASSERT_FALSE(harness->calls.isEmpty());
        EXPECT_EQ(harness->calls.first(),
                  QStringLiteral("propose {%1, 0} %2").arg(table + c.proposedFromTable).arg(c.proposed));
        EXPECT_EQ(harness->surface().nativeDepth(), 0);
        // Acknowledged, the caret is after the inserted text, or between the text and the line break added after it.
        EXPECT_EQ(harness->appliedEdits, 1);
        EXPECT_EQ(view.selectedRange(), (TextRange{table + c.caretAfterFromTable, 0}));
    }
}

// Holding the submission exposes the step before acknowledgement. "x\n" is two characters long, so
// the caret stands at table + 2 for now; once acknowledged, it moves back to table + 1, before the
// added break, as the "directly before" case above shows.
TEST(MacVisualTypingRoute, BeforeATableTheCaretStaysAfterTheInsertionWhileTheEditIsPending)
{
    auto harness = shownHarness(tableDocument, {});
    const qsizetype table = tableIndex(*harness);
    harness->holdsSubmissions = true;
    harness->view().setSelectedRange({table, 0});
    QTest::keyClick(&harness->view(), Qt::Key_X);
    EXPECT_TRUE(harness->hasPendingEdit());
    EXPECT_EQ(harness->view().selectedRange(), (TextRange{table + 2, 0}));
}

TEST(MacVisualTypingRoute, TextReplacingAnotherRangeThanTheSelectionSkipsTheTableRules)
{
    auto harness = shownHarness(tableDocument, {});
    const qsizetype table = tableIndex(*harness);
    // The caret on the blank line below the table; the input method replaces the empty range just before it.
    harness->view().setSelectedRange({table + 2, 0});
    // A start of -1 with length 0 names the empty range at table + 1 while the caret is at table +
    // 2. The text is proposed there as a bare "x", without the line breaks that typing at the
    // caret would bring.
    sendInputMethod(harness->view(), "", "x", -1, 0);
    ASSERT_FALSE(harness->calls.isEmpty());
    EXPECT_EQ(harness->calls.first(), QStringLiteral("propose {%1, 0} x").arg(table + 1));
}

// The same outcome is required for a key press and for a line break committed by an input method.
// The opened range is in source coordinates, so it is checked against the source text, where the
// table starts with "| a", and not against the display.
TEST(MacVisualTypingRoute, ReturnOnASelectedTableOpensItAndTypesNothing)
{
    for (const bool committed : {false, true}) {
        SCOPED_TRACE(committed ? "committed \"\\r\\n\"" : "Return key");
        auto harness = shownHarness(tableDocument, {});
        MacVisualWorkspaceTextView& view = harness->view();
        const qsizetype table = tableIndex(*harness);
        QList<DocumentTextRange> opened;
        harness->surface().onOpenTable = [&](DocumentTextRange range) { opened.append(range); };
        view.setSelectedRange({table, 1});
        if (committed)
            sendInputMethod(view, "", "\r\n");
        else
            QTest::keyClick(&view, Qt::Key_Return);
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(harness->projection().source.flat().sliced(opened[0].location, 3), "| a");
        EXPECT_TRUE(harness->calls.isEmpty());
        EXPECT_EQ(view.rawText(), harness->surface().displayBaseline());
    }
}

// ---------------------------------------------------------------------------------------------------------
// Input methods: what the participant is asked, event by event

struct InputMethodStep {
    QString preedit;
    QString commit;
    int replacementStart = 0;
    int replacementLength = 0;
};

// `calls` is the complete expected record, in order, so an extra request fails the test as surely
// as a missing one. `textAfter` covers the first line only, where all the edits fall.
struct InputMethodSequence {
    const char* name;
    TextRange selection;
    QList<InputMethodStep> steps;
    QStringList calls;
    QString textAfter;
};

// A composition stays open as long as events carry a pre-edit. In the first Hangul sequence the
// commit of "하" arrives with the next pre-edit "ㄴ", so both go out together as one edit at {5, 0}.
// In the second nothing is composed yet: "하" is submitted as typed text, and the composition
// begins after it, at {6, 0}.
TEST(MacVisualTypingRoute, InputMethodSequencesGiveTheParticipantExactlyOneEditPerComposition)
{
    const QList<InputMethodSequence> sequences = {
        {"pinyin",
         {5, 0},
         {{"n", ""}, {"ni", ""}, {"", "你"}},
         {"begin {5, 0}", "submit inputMethod {5, 0} 你"},
         "Hello你 world"},
        {"Japanese, converting typed text through the replacement range",
         {5, 0},
         {{"へろ", "", -5, 5}, {"減ろ", ""}, {"", "減ろ"}},
         {"begin {0, 5}", "submit inputMethod {0, 5} 減ろ"},
         "減ろ world"},
        {"Hangul, a commit and the next pre-edit in one event",
         {5, 0},
         {{"ㅎ", ""}, {"하", ""}, {"ㄴ", "하"}, {"", "ㄴ"}},
         {"begin {5, 0}", "submit inputMethod {5, 0} 하ㄴ"},
         "Hello하ㄴ world"},
        {"Hangul starting with a commit while nothing is composed",
         {5, 0},
         {{"ㄴ", "하"}, {"", "ㄴ"}},
         {"propose {5, 0} 하", "submit visual {5, 0} 하", "begin {6, 0}", "submit inputMethod {6, 0} ㄴ"},
         "Hello하ㄴ world"},
        {"cancelled", {5, 0}, {{"n", ""}, {"ni", ""}, {"", ""}}, {"begin {5, 0}", "submit nothing"}, "Hello world"},
        {"over a selection",
         {0, 5},
         {{"ni", ""}, {"", "你"}},
         {"begin {0, 5}", "submit inputMethod {0, 5} 你"},
         "你 world"},
        {"a commit without a pre-edit",
         {5, 0},
         {{"", "x"}},
         {"propose {5, 0} x", "submit visual {5, 0} x"},
         "Hellox world"},
    };
    for (const InputMethodSequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        auto harness = shownHarness(plainDocument, sequence.selection);
        harness->composes = true;
        MacVisualWorkspaceTextView& view = harness->view();
        for (const InputMethodStep& step : sequence.steps) {
            sendInputMethod(view, step.preedit, step.commit, step.replacementStart, step.replacementLength);
            // The composition spans several events, but the native mutation does not: its depth is
            // back at zero after each one. Marked text follows the pre-edit, so it remains when an
            // event both commits and goes on composing.
            EXPECT_EQ(harness->surface().nativeDepth(), 0);
            EXPECT_EQ(view.hasMarkedText(), !step.preedit.isEmpty());
        }
        EXPECT_EQ(harness->calls, sequence.calls);
        EXPECT_TRUE(harness->errors.isEmpty()) << harness->errors.join(", ").toStdString();
        EXPECT_FALSE(harness->hasComposition());
        EXPECT_FALSE(harness->hasPendingEdit());
        EXPECT_EQ(view.rawText().section('\n', 0, 0), sequence.textAfter);
        // Besides the first line, the whole view has to equal the projection's display text, which
        // shows that no pre-edit remains and that both sides agree after the edit.
        EXPECT_EQ(view.rawText(), harness->projection().displayText.flat());
    }
}

// The refusal is one that sends a typed change to the source, yet for a composition it is reported
// as an error, and "begin" stays the only recorded call. The selected "Hello" must survive, since
// nothing was replaced.
TEST(MacVisualTypingRoute, ARefusedCompositionShowsNoPreeditAndLeavesTheTextAlone)
{
    auto harness = shownHarness(plainDocument, {0, 5});
    harness->composes = true;
    harness->compositionRefusal =
        std::make_exception_ptr(ProjectionError(ProjectionError::Case::structuralEditRequiresSource));
    sendInputMethod(harness->view(), "ni", "");
    EXPECT_EQ(harness->calls, QStringList{"begin {0, 5}"});
    EXPECT_EQ(harness->errors,
              QStringList{messageOf(ProjectionError(ProjectionError::Case::structuralEditRequiresSource))});
    EXPECT_FALSE(harness->view().hasMarkedText());
    EXPECT_EQ(harness->view().rawText(), harness->surface().displayBaseline());
    EXPECT_EQ(harness->view().selectedRange(), (TextRange{0, 5}));
    EXPECT_EQ(harness->surface().nativeDepth(), 0);
}

// Checks the view's interaction flags instead of clicking: without `LinksAccessibleByMouse`, Qt
// does not activate links by mouse.
TEST(MacVisualTypingRoute, AClickOnALinkNeverOpensIt)
{
    auto harness = shownHarness(QStringLiteral("See [the site](https://example.org) now\n"), {});
    EXPECT_FALSE(harness->view().textInteractionFlags() & Qt::LinksAccessibleByMouse);
}

// ---------------------------------------------------------------------------------------------------------
// A change behind the funnel

TEST(MacVisualTypingRoute, AChangeBehindTheFunnelIsReportedAndTheNextKeyIsRefused)
{
    auto harness = shownHarness(plainDocument, {3, 0});
    MacVisualWorkspaceTextView& view = harness->view();
    // QTextEdit's own slot, reached through a base pointer, bypasses the view's funnel.
    static_cast<QTextEdit&>(view).insertPlainText("zz");
    EXPECT_TRUE(harness->surface().makeSurfaceContentSnapshot().hasUnknownMutation);
    const QString shown = view.rawText();

    QTest::keyClick(&view, Qt::Key_X);
    EXPECT_EQ(view.rawText(), shown);
    EXPECT_EQ(harness->appliedEdits, 0);
    EXPECT_EQ(harness->errors, QStringList{messageOf(ParticipantError(ParticipantError::Case::unconfirmedInput))});
    EXPECT_TRUE(harness->surface().makeSurfaceContentSnapshot().hasUnknownMutation);
}

} // namespace
} // namespace lumaroo
