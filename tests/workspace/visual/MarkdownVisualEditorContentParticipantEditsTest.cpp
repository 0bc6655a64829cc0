/*
 * Drives a visual participant through staging, showing and submitting an edit, and checks what
 * reaches the document. propose stages one source edit from a display range and the typed text,
 * the scripted surface then shows the change, and submitPendingEdit compares the view with the
 * staged result before it commits through the owner. An input method edit skips propose:
 * beginComposition records the range, and the submission works out the edit from the view. Where
 * the view has changed but cannot be confirmed or acknowledged, recovery evidence keeps its text
 * and blocks further input. Each table row builds its own fixture, so no document state passes
 * from one row to the next.
 */
#include "workspace/visual/VisualParticipantFixture.h"

#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

namespace lumaroo {
namespace {

using namespace test;
using Outcome = MarkdownVisualSubmission::Outcome;

// The newest committed transaction of the tab.
DocumentEditTransaction lastTransaction(VisualParticipantFixture& f)
{
    // Takes the last edit of the last undo group. Neither step checks for an empty history, so
    // call this only after a commit.
    return f.tab(f.id).editingState.session.history.undoGroups().last()->value.edits.last()->value.transaction;
}

// Checks each row at three points: what propose staged, what the submission committed, and what
// the participant holds once the owner's result is acknowledged. The staged and the committed
// transaction must agree on origin and selection.
TEST(MarkdownVisualEditorContentParticipantEdits, EachTypedChangeCommitsOneExactSourceEdit)
{
    // Ranges are given in the source and typed at their display place.
    struct Case {
        const char* name;
        QString source;
        DocumentTextRange sourceRange;
        // Empty for a pure deletion; line breaks may still be in their raw form here.
        QString typed;
        QString expectedSource;
        DocumentTextRange expectedSelectionAfter; // in the source
    };
    // The bold row shows why the ranges need converting: source offset 5 in "a **bold** b" lies
    // between b and o, but the display hides the two opening asterisks, so the same place is
    // display offset 3.
    const QList<Case> cases = {
        {"paragraph",
         QStringLiteral("hello world\n"),
         {5, 0},
         QStringLiteral("X"),
         QStringLiteral("helloX world\n"),
         {6, 0}},
        {"inside bold",
         QStringLiteral("a **bold** b\n"),
         {5, 0},
         QStringLiteral("X"),
         QStringLiteral("a **bXold** b\n"),
         {6, 0}},
        {"heading", QStringLiteral("# Title\n"), {7, 0}, QStringLiteral("s"), QStringLiteral("# Titles\n"), {8, 0}},
        {"list item", QStringLiteral("- item\n"), {6, 0}, QStringLiteral("s"), QStringLiteral("- items\n"), {7, 0}},
        {"deletion", QStringLiteral("hello world\n"), {5, 6}, QString(), QStringLiteral("hello\n"), {5, 0}},
        {"replacement",
         QStringLiteral("hello world\n"),
         {0, 5},
         QStringLiteral("howdy"),
         QStringLiteral("howdy world\n"),
         {5, 0}},
        {"carriage return and line feed",
         QStringLiteral("ab\n"),
         {1, 0},
         QStringLiteral("x\r\ny"),
         QStringLiteral("ax\nyb\n"),
         {4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MarkdownVisualProjection projection(c.source);
        // The two ends are converted separately, since markers hidden between them would make the
        // display length differ from the source length.
        const qsizetype start = projection.convertLocation(c.sourceRange.location, false);
        // The flag is true only for a range with a length. For an insertion both ends therefore go
        // through the same conversion as the start, and the display range stays empty.
        const qsizetype end =
            projection.convertLocation(c.sourceRange.location + c.sourceRange.length, c.sourceRange.length > 0);
        const DocumentTextRange displayRange{start, end - start};
        VisualParticipantFixture f(c.source, displayRange.location);
        // Taken before staging, so that the check for one added revision would also catch a commit
        // made by propose itself.
        const quint64 revision = f.revision();

        f.propose(displayRange, c.typed);
        // The lines below dereference the pending edit, so a missing one must end the test here.
        ASSERT_TRUE(f.participant->pending().has_value());
        // Read the staged transaction before submitting, because a successful commit clears the
        // pending edit it belongs to.
        const DocumentEditTransaction& staged = f.participant->pending()->proposal.transaction;
        EXPECT_EQ(staged.origin, DocumentEditOrigin::visual);
        // Carriage returns are dropped when the edit is staged. "x\r\ny" typed at 1 becomes three
        // characters, so the caret lands at 1 + 3 = 4; counting the carriage return would give 5.
        EXPECT_FALSE(staged.patch.replacementText.contains(u'\r'));
        EXPECT_EQ(staged.selectionAfter, c.expectedSelectionAfter);
        // The expected display caret is computed from the normalized text, for the same reason as
        // the source caret.
        const QString typed = normalizedLineBreaks(c.typed);
        EXPECT_EQ(f.participant->pending()->displaySelectionAfter,
                  (DocumentTextRange{displayRange.location + typed.size(), 0}));

        // The surface must show the normalized text, since the submission accepts only a view
        // equal to the staged result.
        f.surface->type(displayRange, typed);
        const MarkdownVisualSubmission submitted = f.participant->submitPendingEdit(7);
        EXPECT_EQ(submitted.outcome, Outcome::committed);
        EXPECT_FALSE(submitted.deferredError);

        EXPECT_EQ(f.source(), c.expectedSource);
        EXPECT_EQ(f.revision(), revision + 1) << "one transaction per change";
        // Read from the tab's history rather than from the participant, which shows that the
        // staged origin and selection arrived in the document unchanged.
        const DocumentEditTransaction committed = lastTransaction(f);
        EXPECT_EQ(committed.origin, DocumentEditOrigin::visual);
        EXPECT_EQ(committed.selectionAfter, c.expectedSelectionAfter);

        // Acknowledged: the next projection was installed whole over the view, scoped to the changed blocks.
        EXPECT_FALSE(f.participant->pending().has_value());
        EXPECT_FALSE(f.participant->isSubmitting());
        EXPECT_FALSE(f.participant->committedRead().has_value());
        EXPECT_FALSE(f.participant->holdsRecoveryEvidence());
        EXPECT_EQ(f.participant->projection().source, c.expectedSource);
        // One install in total also means that staging installed nothing. The check must stop the
        // test on failure because the first entry is read next.
        ASSERT_EQ(f.surface->installs.size(), 1);
        EXPECT_FALSE(f.surface->installs[0].paragraph);
        EXPECT_TRUE(f.surface->installs[0].changedBlocks.has_value());
        // Owner revisions carry a context ID, so the acknowledged revision is compared with the
        // owner's own read and not with the plain count from the fixture.
        EXPECT_EQ(f.participant->acknowledgedRevision(), f.w.editorRoutes().visualOwnerRead(f.id).revision);
        EXPECT_FALSE(f.tab(f.id).hasPendingEditorInput);
        EXPECT_TRUE(f.registry().editorsConfirmText(f.id, c.expectedSource));

        // Nothing is left to submit; the view still shows the acknowledged projection.
        EXPECT_EQ(f.participant->submitPendingEdit(8).outcome, Outcome::nothingToSubmit);
    }
}

// The refusal has to come from propose, before the surface is asked to show anything. That is why
// these rows leave no evidence, unlike a submission that finds a wrong view.
TEST(MarkdownVisualEditorContentParticipantEdits, AChangeThatIsNotOneExactSourceEditIsRefusedBeforeTheViewChanges)
{
    struct Case {
        const char* name;
        QString source;
        DocumentTextRange displayRange;
        QString typed;
        std::string error;
    };
    // The first two rows touch a range that spans hidden syntax: display {1, 3} in "a bold b"
    // covers the space outside the bold text and two letters inside it. The last two are plain
    // insertions at one place, but "# " before "body" would turn the paragraph into a heading, so
    // they fail with a different error.
    const QList<Case> cases = {
        {"across hidden bold markers",
         QStringLiteral("a **bold** b\n"),
         {1, 3},
         QStringLiteral("x"),
         named(ProjectionCase::crossesSyntaxBoundary)},
        {"joining a heading to the next paragraph",
         QStringLiteral("# Title\n\nbody\n"),
         {5, 2},
         QString(),
         named(ProjectionCase::crossesSyntaxBoundary)},
        {"typing a heading marker",
         QStringLiteral("body\n"),
         {0, 0},
         QStringLiteral("# "),
         named(ProjectionCase::structuralEditRequiresSource)},
        {"typing a list marker",
         QStringLiteral("body\n"),
         {0, 0},
         QStringLiteral("- "),
         named(ProjectionCase::structuralEditRequiresSource)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualParticipantFixture f(c.source, c.displayRange.location);
        const quint64 revision = f.revision();
        EXPECT_EQ(refusal([&] { f.propose(c.displayRange, c.typed); }), c.error);
        EXPECT_FALSE(f.participant->pending().has_value());
        EXPECT_FALSE(f.participant->holdsRecoveryEvidence()) << "the view never changed, nothing to keep";
        // Source and revision are checked apart, since a commit that put the same text back would
        // still raise the revision.
        EXPECT_EQ(f.source(), c.source);
        EXPECT_EQ(f.revision(), revision);
        // The participant still takes the next, mappable change.
        f.surface->select({0, 0});
        EXPECT_EQ(f.type({0, 0}, QStringLiteral("Q")).outcome, Outcome::committed);
        EXPECT_EQ(f.revision(), revision + 1);
        // Only the presence of the letter is checked: with hidden markers, as in "# Title",
        // display offset 0 need not be source offset 0.
        EXPECT_TRUE(f.source().contains(u'Q'));
    }
}

// In each row the staged edit is X at 5 in "hello world", which expects "helloX world" with the
// caret at 6. The rows then let the view differ from that in one respect at a time.
TEST(MarkdownVisualEditorContentParticipantEdits, ASubmissionConfirmsOnlyAViewThatChangedToTheStagedResult)
{
    struct Case {
        const char* name;
        // Runs between propose and submitPendingEdit, in place of the surface's normal typing.
        std::function<void(ScriptedVisualSurface&)> change;
        std::string error;
        // Whether the refusal must keep the view's text. A view still in the middle of a change is
        // refused without evidence.
        bool evidence;
    };
    const QList<Case> cases = {
        {"same generation",
         [](ScriptedVisualSurface& s) {
             // Text and caret match the staged result exactly, but the fields are written directly
             // and the generation stays as it was. Without a new generation the submission has no
             // sign that the view took the edit.
             s.view.displayText.insert(5, u'X');
             s.view.selection = {6, 0};
         },
         named(ParticipantCase::unconfirmedInput), true},
        {"other text",
         [](ScriptedVisualSurface& s) {
             // Y has the same length as X, so the caret and the text length are as staged and only
             // the characters differ.
             s.type({5, 0}, QStringLiteral("Y"));
         },
         named(ParticipantCase::unconfirmedInput), true},
        {"other caret",
         [](ScriptedVisualSurface& s) {
             s.type({5, 0}, QStringLiteral("X"));
             // Must follow the typing, which places the caret itself; set earlier, this value
             // would be overwritten.
             s.view.selection = {0, 0};
         },
         named(ParticipantCase::unconfirmedInput), true},
        {"still changing",
         [](ScriptedVisualSurface& s) {
             s.type({5, 0}, QStringLiteral("X"));
             // A depth above zero marks a change that is still running, so the view cannot be
             // judged yet, even though its text already matches.
             s.view.mutationDepth = 1;
         },
         named(BoundaryCase::inputInProgress), false},
        {"unknown change",
         [](ScriptedVisualSurface& s) {
             s.type({5, 0}, QStringLiteral("X"));
             // The flag alone is enough for a refusal: text, caret and generation are those of a
             // confirmed edit.
             s.view.hasUnknownMutation = true;
         },
         named(ParticipantCase::unconfirmedInput), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualParticipantFixture f(QStringLiteral("hello world\n"), 5);
        f.propose({5, 0}, QStringLiteral("X"));
        c.change(*f.surface);
        EXPECT_EQ(refusal([&] { f.participant->submitPendingEdit(3); }), c.error);
        EXPECT_EQ(f.source(), QStringLiteral("hello world\n")) << "nothing committed";
        EXPECT_EQ(f.participant->holdsRecoveryEvidence(), c.evidence);
        if (c.evidence) {
            // The evidence keeps what the view shows, not what was staged. In the row that typed Y
            // it holds "helloY world", though X was proposed.
            EXPECT_EQ(f.participant->recoveryEvidence()->candidateDisplay, f.surface->view.displayText);
        }
    }
}

// No edit is proposed here. The submission compares the view with the text at the start of the
// composition, and whatever replaced the recorded range becomes the edit, as long as the text on
// both sides of it is unchanged.
TEST(MarkdownVisualEditorContentParticipantEdits, AFinishedCompositionCommitsOneInputMethodEdit)
{
    struct Case {
        const char* name;
        DocumentTextRange range;
        QString viewAfter;
        // The view's selection when the composition ends; it has to lie within the composed text,
        // whose end counts as inside.
        DocumentTextRange selectionAfter;
        // Empty when the submission must return without throwing.
        std::string error;
        Outcome outcome;
        QString source; // afterwards
    };
    // For "abc\n" with range {2, 0} and the view "abXYc\n", the kept parts are "ab" and "c\n", so
    // the composed text is XY from 2 to 4. Caret 4 and selection {3, 1} fit within it, while caret
    // 5 does not. "zbXYc\n" breaks the part before the range and "abXY\n" the part after it, so
    // both are refused.
    const QList<Case> cases = {
        {"inserted at (2, 0)",
         {2, 0},
         QStringLiteral("abXYc\n"),
         {4, 0},
         "",
         Outcome::committed,
         QStringLiteral("abXYc\n")},
        {"caret inside the composed text",
         {2, 0},
         QStringLiteral("abXYc\n"),
         {3, 1},
         "",
         Outcome::committed,
         QStringLiteral("abXYc\n")},
        {"replacing a selection",
         {1, 1},
         QStringLiteral("a\u6f22c\n"),
         {2, 0},
         "",
         Outcome::committed,
         QStringLiteral("a\u6f22c\n")},
        {"cancelled", {2, 0}, QStringLiteral("abc\n"), {2, 0}, "", Outcome::nothingToSubmit, QStringLiteral("abc\n")},
        {"caret outside the composed text",
         {2, 0},
         QStringLiteral("abXYc\n"),
         {5, 0},
         named(ParticipantCase::unconfirmedInput),
         Outcome::nothingToSubmit,
         QStringLiteral("abc\n")},
        {"also changed before it",
         {2, 0},
         QStringLiteral("zbXYc\n"),
         {4, 0},
         named(ParticipantCase::unconfirmedInput),
         Outcome::nothingToSubmit,
         QStringLiteral("abc\n")},
        {"also changed after it",
         {2, 0},
         QStringLiteral("abXY\n"),
         {4, 0},
         named(ParticipantCase::unconfirmedInput),
         Outcome::nothingToSubmit,
         QStringLiteral("abc\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualParticipantFixture f(QStringLiteral("abc\n"), c.range.location);
        // Selects the whole range, because the fixture was given only its start and the replacing
        // row needs a selection with a length.
        f.surface->select(c.range);
        const quint64 revision = f.revision();
        f.participant->beginComposition(c.range);
        // Kept as a copy, so that the comparison after the second start would show any change to
        // the recorded range or generation.
        const Participant::Composition begun = *f.participant->composition();
        // The input method's pre-edit comes and goes; a second start changes nothing.
        f.participant->beginComposition({0, 0});
        EXPECT_EQ(*f.participant->composition(), begun);
        EXPECT_EQ(begun.originalGeneration, f.surface->view.generation);

        // A cancelled composition leaves the text as it was, so the generation must not rise
        // either. That row then ends with nothing to submit instead of an empty commit.
        if (c.viewAfter != f.surface->view.displayText) {
            f.surface->view.displayText = c.viewAfter;
            ++f.surface->view.generation;
        }
        f.surface->view.selection = c.selectionAfter;
        // Declared outside the lambda so that it keeps its default value when the submission
        // throws. The refused rows therefore expect nothingToSubmit, which is the default outcome
        // and not a returned one.
        MarkdownVisualSubmission submitted;
        EXPECT_EQ(refusal([&] { submitted = f.participant->submitPendingEdit(4); }), c.error);
        EXPECT_EQ(submitted.outcome, c.outcome);
        EXPECT_EQ(f.source(), c.source);
        // A refused composition stays recorded in the evidence it leaves.
        EXPECT_EQ(f.participant->composition().has_value(), !c.error.empty());
        EXPECT_EQ(f.participant->holdsRecoveryEvidence(), !c.error.empty());
        // Refused rows stop after the evidence checks, since the checks below concern submissions
        // that returned.
        if (!c.error.empty()) {
            EXPECT_EQ(f.participant->recoveryEvidence()->originalCompositionRange, std::optional(c.range));
            EXPECT_EQ(f.participant->recoveryEvidence()->candidateDisplay, c.viewAfter);
            continue;
        }
        if (c.outcome == Outcome::committed) {
            EXPECT_EQ(f.revision(), revision + 1);
            EXPECT_EQ(lastTransaction(f).origin, DocumentEditOrigin::inputMethod);
            // Undo has to return to the range selected when the composition began, not to the
            // caret the input method left behind.
            EXPECT_EQ(lastTransaction(f).selectionBefore, (DocumentTextRange{c.range.location, c.range.length}));
            EXPECT_EQ(f.surface->view.selection, c.selectionAfter) << "the install keeps the view's own caret";
        } else {
            EXPECT_EQ(f.revision(), revision);
        }
    }
}

// A staged edit and a composition exclude each other, and neither lets a confirmed snapshot be
// taken. The snapshot error tells the two apart: unconfirmedNativeText for the staged edit,
// inputInProgress for the composition.
TEST(MarkdownVisualEditorContentParticipantEdits, OneRunAtATime)
{
    VisualParticipantFixture f(QStringLiteral("hello world\n"), 5);
    f.propose({5, 0}, QStringLiteral("X"));
    const std::string busy = named(ParticipantCase::submissionAlreadyInProgress);
    EXPECT_EQ(refusal([&] { f.propose({5, 0}, QStringLiteral("Y")); }), busy);
    EXPECT_EQ(refusal([&] { f.participant->beginComposition({5, 0}); }), busy);
    EXPECT_EQ(refusal([&] { f.participant->confirmedSnapshot(); }), named(BoundaryCase::unconfirmedNativeText));
    f.surface->type({5, 0}, QStringLiteral("X"));
    // The refused calls above must not have disturbed the staged X, so it still commits as usual.
    EXPECT_EQ(f.participant->submitPendingEdit(1).outcome, Outcome::committed);

    // The caret stands at 6 after the inserted X, so the composition starts where typing would go
    // on.
    f.participant->beginComposition({6, 0});
    EXPECT_EQ(refusal([&] { f.propose({6, 0}, QStringLiteral("Y")); }), busy);
    EXPECT_EQ(refusal([&] { f.participant->confirmedSnapshot(); }), named(BoundaryCase::inputInProgress));
}

// Arms one fault per row after the text was typed and then follows the typed X. It must be in the
// source or in the evidence's candidate text, whichever step failed, and the participant must
// refuse more input until that is settled.
TEST(MarkdownVisualEditorContentParticipantEdits, EveryFaultLeavesEachTypedUnitInTheDocumentOrInTheEvidence)
{
    struct Case {
        const char* name;
        // Called after staging and typing, so that the fault strikes the submission and not
        // propose.
        std::function<void(VisualParticipantFixture&)> arm;
        // Whether the document holds the edit although the submission ran into the fault.
        bool committed;
        bool thrown;       // else returned as the deferred error
        bool acknowledged; // the view took the committed edit before the fault
    };
    // Another editor of the document that refuses when told to, registered beside the visual one.
    class OtherEditor final : public MarkdownEditorContentParticipant {
    public:
        MarkdownEditorContentSnapshot current;
        bool refusesSnapshot = false;
        bool refusesReplacement = false;
        MarkdownEditorContentSnapshot confirmedSnapshot() override
        {
            // Same error the participant itself gives while it has an edit staged, so the registry
            // sees an editor whose text is not confirmed.
            if (refusesSnapshot)
                throw MarkdownEditorContentBoundaryError(BoundaryCase::unconfirmedNativeText);
            return current;
        }
        MarkdownEditorContentSnapshot snapshotBeforeReplacement(const QUuid&, const QString&, const QString&,
                                                                DocumentTextRange) override
        {
            return current;
        }
        MarkdownEditorContentSnapshot snapshotBeforeRestore(const QUuid&, const QString&, DocumentTextRange) override
        {
            return current;
        }
        void acknowledge(const MarkdownEditorContentSnapshot&) override {}
        void applyReplacement(const QUuid&, const QString&, const QString& text, DocumentTextRange selection) override
        {
            if (refusesReplacement)
                throw std::runtime_error("other editor refused");
            // Both texts move together, so after following a replacement this editor holds no
            // unacknowledged input of its own.
            current.text = current.acknowledgedText = text;
            current.selection = selection;
        }
        std::optional<MarkdownEditorContentSnapshot> detachedInputSnapshot() override { return std::nullopt; }
    };
    // Held outside the row lambdas so that the registered editor lives on after arm returns and
    // the row can set its refusal flag. Each registration replaces the editor of an earlier row.
    std::shared_ptr<OtherEditor> other;
    const auto registerOther = [&](VisualParticipantFixture& f) {
        other = std::make_shared<OtherEditor>();
        other->current.documentID = f.id;
        // Starts level with the document, so the refusal flag is the only thing that sets this
        // editor apart.
        other->current.text = other->current.acknowledgedText = f.source();
        other->current.selection = f.tab(f.id).editingState.session.selection;
        f.registry().registerParticipant(other, f.id);
    };
    // The rows follow the order of a submission. The first three fail before the owner commits, so
    // the error is thrown and the source stays as it was. The next three fail after the commit but
    // before the view is acknowledged, so the error is returned and the edit stays staged. In the
    // last one the view has already taken the edit when the other editor refuses.
    const QList<Case> cases = {
        {"owner throws before committing",
         [](VisualParticipantFixture& f) { f.owner->failing = FaultingOwnerEndpoint::Call::commit; }, false, true,
         false},
        {"a file move starts", [](VisualParticipantFixture& f) { f.w.fileOperations().setIsFileMoveInProgress(true); },
         false, true, false},
        {"the registry refuses (another editor holds unconfirmed text)",
         [&](VisualParticipantFixture& f) {
             registerOther(f);
             other->refusesSnapshot = true;
         },
         false, true, false},
        {"the acknowledgement's install throws", [](VisualParticipantFixture& f) { f.surface->throwOnInstall = true; },
         true, false, false},
        {"the install's verification fails", [](VisualParticipantFixture& f) { f.surface->failVerification = true; },
         true, false, false},
        {"the committed read is not what the owner holds",
         [](VisualParticipantFixture& f) {
             f.owner->alterCommittedRead = [](MarkdownVisualOwnerRead& read) {
                 // Only the context ID is replaced, by a fresh random one. Text and count still
                 // look right, so the mismatch can be found only by comparing the whole revision.
                 read.revision.contextID = QUuid::createUuid();
             };
         },
         true, false, false},
        {"another editor refuses to follow",
         [&](VisualParticipantFixture& f) {
             registerOther(f);
             other->refusesReplacement = true;
         },
         true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualParticipantFixture f(QStringLiteral("hello world\n"), 5);
        f.propose({5, 0}, QStringLiteral("X"));
        f.surface->type({5, 0}, QStringLiteral("X"));
        c.arm(f);

        MarkdownVisualSubmission submitted;
        const std::string error = refusal([&] { submitted = f.participant->submitPendingEdit(9); });
        EXPECT_EQ(!error.empty(), c.thrown);
        // The error must arrive by exactly one route. After a throw, submitted still has its
        // default value, in which deferredError is null.
        EXPECT_EQ(submitted.deferredError != nullptr, !c.thrown);
        if (!c.thrown) {
            EXPECT_EQ(submitted.outcome, Outcome::committed);
        }
        // Has to hold after a throw too; a flag left set would make the participant look busy for
        // good.
        EXPECT_FALSE(f.participant->isSubmitting());
        // An edit the view did not take stays staged, to be settled from the evidence.
        EXPECT_EQ(f.participant->pending().has_value(), !c.acknowledged);

        const QString typed = QStringLiteral("helloX world\n");
        // The evidence is dereferenced below, so the test cannot go on without it.
        ASSERT_TRUE(f.participant->holdsRecoveryEvidence());
        const MarkdownVisualRecoveryEvidence& evidence = *f.participant->recoveryEvidence();
        EXPECT_EQ(evidence.candidateDisplay, typed);
        EXPECT_EQ(f.source(), c.committed ? QStringLiteral("helloX world\n") : QStringLiteral("hello world\n"));
        if (c.committed) {
            // After a commit both texts of the evidence contain the X. Without one only the
            // candidate does, and the confirmed source still reads "hello world".
            EXPECT_EQ(evidence.confirmedSource, QStringLiteral("helloX world\n")) << "the owner's committed read";
            EXPECT_EQ(evidence.ownerRevision, f.revision());
            EXPECT_TRUE(f.tab(f.id).hasPendingEditorInput) << "the workspace knows an editor did not follow";
        } else {
            EXPECT_EQ(evidence.confirmedSource, QStringLiteral("hello world\n"));
        }
        // Blocked: nothing more is taken until the held input is settled.
        f.w.fileOperations().setIsFileMoveInProgress(false);
        // These faults are lifted first, so that the refusals below come from the held evidence
        // and not from a fault that is still armed.
        f.owner->failing = FaultingOwnerEndpoint::Call::none;
        f.surface->throwOnInstall = false;
        // This also holds for the row whose view took the edit: nothing is pending there, yet the
        // evidence alone blocks new input.
        EXPECT_EQ(refusal([&] { f.propose({0, 0}, QStringLiteral("Z")); }), named(ParticipantCase::unconfirmedInput));
        EXPECT_EQ(refusal([&] { f.participant->submitPendingEdit(10); }), named(ParticipantCase::unconfirmedInput));
    }
}

// The counterpart to the faults during submission: here the fault is armed before propose. The
// view has not changed yet, so there is no typed text to keep and evidence would be wrong.
TEST(MarkdownVisualEditorContentParticipantEdits, AStagingRefusalOfTheOwnerLeavesNothingStaged)
{
    struct Case {
        const char* name;
        std::function<void(VisualParticipantFixture&)> arm;
        std::string error;
    };
    // The errors reach the caller in their own form: a running file move shows up as the session's
    // saveInProgress error, and the owner's own exception passes through with its text.
    const QList<Case> cases = {
        {"file move", [](VisualParticipantFixture& f) { f.w.fileOperations().setIsFileMoveInProgress(true); },
         "session:" + std::to_string(int(MarkdownEditingSessionError::Case::saveInProgress))},
        {"owner read fails", [](VisualParticipantFixture& f) { f.owner->failing = FaultingOwnerEndpoint::Call::read; },
         "owner fault"},
        {"owner validation fails",
         [](VisualParticipantFixture& f) { f.owner->failing = FaultingOwnerEndpoint::Call::validate; }, "owner fault"},
        {"tab closed", [](VisualParticipantFixture& f) { f.w.tabs().setSessions({}); },
         named(BoundaryCase::editorUnavailable)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualParticipantFixture f(QStringLiteral("hello world\n"), 5);
        c.arm(f);
        EXPECT_EQ(refusal([&] { f.propose({5, 0}, QStringLiteral("X")); }), c.error);
        // Only the participant is examined from here on. The row that closes the tab leaves no
        // session from which the source could be read.
        EXPECT_FALSE(f.participant->pending().has_value());
        EXPECT_FALSE(f.participant->holdsRecoveryEvidence());
        f.w.fileOperations().setIsFileMoveInProgress(false);
    }
}

} // namespace
} // namespace lumaroo
