/*
 * Exercises the review that must be taken before a visual editor's unconfirmed input may be thrown
 * away. A review captures the owner's text, the held evidence and any open composition; validating
 * or discarding with it succeeds only while all of that still describes the present state. A
 * successful discard gives the source editor the owner's text and suspends the visual participant
 * for good. The tests cover input the owner refused, a commit the view failed to acknowledge, an
 * open composition, changes made after the review, and discards that arrive at a bad moment.
 */
#include "workspace/visual/VisualParticipantFixture.h"

#include "document/editing/EditorContentParticipantFakes.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"

namespace lumaroo::test {
namespace {

// A visual editor whose typed "X" the owner refused before committing: the view shows it, the document does not,
// and the participant holds the input as evidence, staged edit and all. Beside it, the document's source editor.
struct HeldInputFixture : VisualParticipantFixture {
    std::shared_ptr<FakeSourceEditor> sourceEditor;
    MarkdownEditorContentBoundary::Registration sourceRegistration;

    // The source editor registers while the document is still settled, before the failing edit is
    // typed. The fault is cleared afterwards so that it affects only that one submission and not
    // what a test does next.
    HeldInputFixture() : VisualParticipantFixture(QStringLiteral("hello world\n"), 5)
    {
        sourceEditor = std::make_shared<FakeSourceEditor>("source", id, source());
        sourceRegistration = registry().registerParticipant(sourceEditor, id);
        owner->failing = FaultingOwnerEndpoint::Call::commit;
        EXPECT_FALSE(refusal([&] { type({5, 0}, QStringLiteral("X")); }).empty());
        owner->failing = FaultingOwnerEndpoint::Call::none;
        EXPECT_TRUE(participant->holdsRecoveryEvidence());
        EXPECT_TRUE(participant->hasPendingEdit());
    }
};

TEST(MarkdownVisualDiscardReview, DiscardPutsTheOwnersTextIntoTheEditorsAndRetiresTheParticipant)
{
    HeldInputFixture f;
    // Kept from before the review so the test can show below that making one leaves the
    // participant's evidence as it was.
    const std::optional<MarkdownVisualRecoveryEvidence> heldEvidence = f.participant->recoveryEvidence();
    const Participant::DiscardReview review = f.participant->makeDiscardReview();

    EXPECT_EQ(review.registration, *f.participant->registration());
    EXPECT_EQ(review.sourceOwner.source, QStringLiteral("hello world\n"));
    EXPECT_EQ(review.sourceOwner.selection, (DocumentTextRange{5, 0}));
    // The "X" typed at offset 5 appears only in the candidate display, while the confirmed source
    // still has the text without it. The review carries both, so what would be lost can be
    // compared with what stays.
    EXPECT_EQ(review.evidence.candidateDisplay, QStringLiteral("helloX world\n"));
    EXPECT_EQ(review.evidence.confirmedSource, QStringLiteral("hello world\n"));
    // The staged edit is identified by its transaction id, which ties the review to this
    // particular edit and not just to equal text.
    EXPECT_EQ(review.pendingTransactionID, f.participant->pending()->proposal.transaction.id);
    EXPECT_FALSE(review.compositionRange || review.compositionSelection || review.compositionGeneration);
    EXPECT_EQ(f.participant->recoveryEvidence(), heldEvidence) << "a review stores nothing";
    EXPECT_EQ(refusal([&] { f.participant->validateDiscardReview(review); }), "");

    EXPECT_EQ(refusal([&] { f.participant->discardReviewedInput(review, f.sourceRegistration); }), "");

    // The source editor ends up with the owner's text and the selection recorded in the review,
    // and the document itself is not changed by the discard.
    EXPECT_EQ(f.sourceEditor->viewText, QStringLiteral("hello world\n"));
    EXPECT_EQ(f.sourceEditor->selection, review.sourceOwner.selection);
    EXPECT_EQ(f.source(), QStringLiteral("hello world\n"));
    EXPECT_TRUE(f.participant->isSuspended());
    EXPECT_FALSE(f.participant->registration());
    EXPECT_FALSE(f.participant->holdsRecoveryEvidence() || f.participant->hasPendingEdit() ||
                 f.participant->hasComposition() || f.participant->committedRead());
    // No dead visual entry: the registry vouches for the document with only the source editor asked.
    EXPECT_TRUE(f.registry().editorsConfirmText(f.id, f.source()));
    EXPECT_FALSE(f.registry().hasUnsettledEditorInput(f.id));
    EXPECT_TRUE(f.w.editorContent().confirmEditorContent(f.id, false));

    // Once retired, the participant answers every one of these calls with the same error,
    // including a second discard with the review that has just worked. A review can therefore be
    // used once at most.
    const std::string suspended = named(ParticipantCase::suspended);
    EXPECT_EQ(refusal([&] { f.participant->makeDiscardReview(); }), suspended);
    EXPECT_EQ(refusal([&] { f.participant->validateDiscardReview(review); }), suspended);
    EXPECT_EQ(refusal([&] { f.participant->discardReviewedInput(review, f.sourceRegistration); }), suspended);
    EXPECT_EQ(refusal([&] { f.participant->confirmedSnapshot(); }), suspended);
    EXPECT_EQ(refusal([&] { f.propose({0, 0}, QStringLiteral("Z")); }), suspended);
    EXPECT_FALSE(f.participant->suspend()) << "nothing left to report at teardown";
}

TEST(MarkdownVisualDiscardReview, AReviewAfterAnUnacknowledgedCommitKeepsTheCommittedRead)
{
    VisualParticipantFixture f(QStringLiteral("hello world\n"), 5);
    auto sourceEditor = std::make_shared<FakeSourceEditor>("source", f.id, f.source());
    // This registration is what the discard needs later, since it names the source editor that is
    // to show the owner's text.
    const auto sourceRegistration = f.registry().registerParticipant(sourceEditor, f.id);
    // The owner commits, but the view fails to take the acknowledgement.
    f.surface->throwOnInstall = true;
    const MarkdownVisualSubmission submitted = f.type({5, 0}, QStringLiteral("X"));
    f.surface->throwOnInstall = false;
    // The submission reports the view's failure as a deferred error instead of throwing, because
    // the owner has already committed and that cannot be undone by the view.
    ASSERT_TRUE(submitted.deferredError);
    ASSERT_TRUE(f.participant->committedRead());
    const quint64 committedRevision = f.revision();

    const Participant::DiscardReview review = f.participant->makeDiscardReview();
    const MarkdownVisualOwnerRead committed = *f.participant->committedRead();
    // After the commit the confirmed source is the new text, but the projection source checked
    // below is still the old one, as the view never installed the update. The evidence therefore
    // names the committed revision while the acknowledged revision stays behind it.
    EXPECT_EQ(review.evidence.confirmedSource, QStringLiteral("helloX world\n"));
    EXPECT_EQ(review.evidence.ownerRevision, committedRevision);
    EXPECT_NE(review.evidence.ownerRevision, review.acknowledged.revision);
    ASSERT_TRUE(review.evidence.confirmedRawSnapshot);
    EXPECT_TRUE(*review.evidence.confirmedRawSnapshot == committed.rawSnapshot);
    EXPECT_EQ(review.evidence.projectionSource, QStringLiteral("hello world\n"));
    EXPECT_EQ(review.sourceOwner.source, QStringLiteral("helloX world\n"));
    EXPECT_EQ(review.sourceOwner.revision.revision, committedRevision);

    // The committed edit is what is kept: the discard only drops the view's claim to it.
    EXPECT_EQ(refusal([&] { f.participant->discardReviewedInput(review, sourceRegistration); }), "");
    EXPECT_EQ(sourceEditor->viewText, QStringLiteral("helloX world\n"));
    EXPECT_EQ(f.source(), QStringLiteral("helloX world\n"));
    // An unchanged revision shows that the discard made no further edit to the document, neither a
    // rollback nor a second commit.
    EXPECT_EQ(f.revision(), committedRevision);
    EXPECT_TRUE(f.participant->isSuspended());
    EXPECT_TRUE(f.registry().editorsConfirmText(f.id, f.source()));
}

TEST(MarkdownVisualDiscardReview, AReviewDuringACompositionHoldsOnlyWhileThatCompositionIsOpen)
{
    VisualParticipantFixture f(QStringLiteral("hello world\n"), 5);
    f.participant->beginComposition({5, 0});
    // Read before anything is typed, because the review has to report the generation at which the
    // composition started and not the one the view has reached since.
    const quint64 startGeneration = f.surface->view.generation;
    f.surface->view.hasMarkedText = true;
    f.surface->type({5, 0}, QStringLiteral("\u304B"));

    const Participant::DiscardReview review = f.participant->makeDiscardReview();
    // The range and selection are those from the start of the composition, an empty range at 5,
    // even though the view already shows one more character there.
    EXPECT_EQ(review.compositionRange, (DocumentTextRange{5, 0}));
    EXPECT_EQ(review.compositionSelection, (DocumentTextRange{5, 0}));
    EXPECT_EQ(review.compositionGeneration, startGeneration);
    EXPECT_EQ(review.evidence.originalCompositionRange, (DocumentTextRange{5, 0}));
    // Composed text is not a staged edit yet, so there is no transaction for the review to name.
    EXPECT_FALSE(review.pendingTransactionID);
    EXPECT_EQ(refusal([&] { f.participant->validateDiscardReview(review); }), "");

    // The input method finishes: the composed text is committed, and the review no longer describes anything.
    f.surface->view.hasMarkedText = false;
    ASSERT_EQ(refusal([&] { f.participant->submitPendingEdit(f.uptime += 1); }), "");
    ASSERT_FALSE(f.participant->hasComposition());
    const std::string moved = named(ParticipantCase::unconfirmedInput);
    // Ending the composition normally makes the review stale even though nothing went wrong.
    // Accepting it here would drop a participant whose text has just been committed.
    EXPECT_EQ(refusal([&] { f.participant->validateDiscardReview(review); }), moved);
    auto sourceEditor = std::make_shared<FakeSourceEditor>("source", f.id, f.source());
    const auto sourceRegistration = f.registry().registerParticipant(sourceEditor, f.id);
    EXPECT_EQ(refusal([&] { f.participant->discardReviewedInput(review, sourceRegistration); }), moved);
    EXPECT_FALSE(f.participant->isSuspended());
    EXPECT_EQ(f.source(), QStringLiteral("hello\u304B world\n"));

    // A composition taken mid-change is no state to review.
    f.participant->beginComposition({0, 0});
    // A raised mutation depth means the view is in the middle of a native change, so its text may
    // be half updated. The review is refused instead of capturing that.
    ++f.surface->view.mutationDepth;
    EXPECT_EQ(refusal([&] { f.participant->makeDiscardReview(); }), named(BoundaryCase::inputInProgress));
}

TEST(MarkdownVisualDiscardReview, AnythingThatMovesAfterTheReviewFailsItAndDiscardsNothing)
{
    struct Case {
        const char* name;
        std::function<void(HeldInputFixture&)> move;
        std::string error;
    };
    const std::string unconfirmed = named(ParticipantCase::unconfirmedInput);
    // Each case moves one thing between the review and its use. In the case that types "h" over
    // the "h" at offset 0 and restores the caret, text and selection end up as they were, so a
    // check that compares only those two would let it through.
    const QList<Case> cases = {
        {"a keystroke",
         [](HeldInputFixture& f) {
             f.surface->type({0, 0}, QStringLiteral("Y"));
         },
         unconfirmed},
        {"the same text typed over itself, caret put back",
         [](HeldInputFixture& f) {
             const DocumentTextRange caret = f.surface->view.selection;
             f.surface->type({0, 1}, QStringLiteral("h"));
             f.surface->select(caret);
         },
         unconfirmed},
        {"a caret move",
         [](HeldInputFixture& f) {
             f.surface->select({1, 0});
         },
         unconfirmed},
        {"marked text appears", [](HeldInputFixture& f) { f.surface->view.hasMarkedText = true; }, unconfirmed},
        {"a change nobody accounted for", [](HeldInputFixture& f) { f.surface->view.hasUnknownMutation = true; },
         unconfirmed},
        {"a native change is open", [](HeldInputFixture& f) { ++f.surface->view.mutationDepth; }, unconfirmed},
        {"the owner's selection moves",
         [](HeldInputFixture& f) {
             // The owner's caret goes from offset 5 to offset 1. Only the document side moves
             // here, hence the error about the owner and not the one about unconfirmed input.
             f.w.editing().updateCursorPosition(1, 2, {1, 0}, f.id);
         },
         named(ParticipantCase::ownerChanged)},
        {"the participant leaves", [](HeldInputFixture& f) { f.participant->suspend(); },
         named(ParticipantCase::suspended)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldInputFixture f;
        const Participant::DiscardReview review = f.participant->makeDiscardReview();
        const QString shown = f.surface->view.displayText;
        c.move(f);

        EXPECT_EQ(refusal([&] { f.participant->validateDiscardReview(review); }), c.error);
        // Discarding is tried even though validation has just failed, as it must make the same
        // check itself and not rely on the caller having validated first.
        EXPECT_EQ(refusal([&] { f.participant->discardReviewedInput(review, f.sourceRegistration); }), c.error);
        EXPECT_EQ(f.sourceEditor->viewText, QStringLiteral("hello world\n"));
        EXPECT_EQ(f.source(), QStringLiteral("hello world\n"));
        // A participant that has left is exempt, since it no longer has to keep its registration,
        // evidence and staged edit. In the other cases all three must survive the refused discard.
        if (c.error != named(ParticipantCase::suspended)) {
            EXPECT_TRUE(f.participant->registration());
            EXPECT_TRUE(f.participant->holdsRecoveryEvidence());
            EXPECT_TRUE(f.participant->hasPendingEdit());
        }
    }
}

TEST(MarkdownVisualDiscardReview, DiscardIsRefusedWhileSubmittingOrWhileAnotherEditorLeftInputBehind)
{
    {
        SCOPED_TRACE("submitting");
        // A fresh edit that is being handed to the owner when the discard arrives.
        VisualParticipantFixture g(QStringLiteral("abc\n"), 1);
        auto sourceEditor = std::make_shared<FakeSourceEditor>("source", g.id, g.source());
        const auto sourceRegistration = g.registry().registerParticipant(sourceEditor, g.id);
        // The edit is staged first and then appears in the view, so the participant holds a
        // proposal that matches the text shown when the review is made.
        g.propose({1, 0}, QStringLiteral("X"));
        g.surface->type({1, 0}, QStringLiteral("X"));
        const Participant::DiscardReview review = g.participant->makeDiscardReview();
        std::string duringSubmission;
        std::string reviewDuringSubmission;
        // This hook runs inside submitPendingEdit, which lets the test call back into the
        // participant while its edit is with the owner. The results are stored and checked once
        // the submission has returned.
        g.owner->alterCommittedRead = [&](MarkdownVisualOwnerRead&) {
            duringSubmission = refusal([&] { g.participant->discardReviewedInput(review, sourceRegistration); });
            reviewDuringSubmission = refusal([&] { g.participant->makeDiscardReview(); });
        };
        ASSERT_EQ(refusal([&] { g.participant->submitPendingEdit(g.uptime += 1); }), "");
        // The calls are refused with the suspended error although the participant is not retired,
        // as the next check shows. That error covers a submission in progress too.
        EXPECT_EQ(duringSubmission, named(ParticipantCase::suspended));
        EXPECT_EQ(reviewDuringSubmission, named(ParticipantCase::suspended));
        EXPECT_FALSE(g.participant->isSuspended());
        EXPECT_EQ(g.source(), QStringLiteral("aXbc\n")) << "the submission went through";
    }
    {
        SCOPED_TRACE("another editor's detached input");
        HeldInputFixture f;
        auto leaving = std::make_shared<FakeSourceEditor>("leaving", f.id, f.source());
        const auto leavingRegistration = f.registry().registerParticipant(leaving, f.id);
        leaving->type(QStringLiteral("typed elsewhere "));
        // Leaving with typed text that was never confirmed does not drop the text: the registry
        // keeps it as a detached review, and the document counts as unsettled until that is dealt
        // with.
        f.registry().unregisterParticipant(leavingRegistration, false);
        ASSERT_TRUE(f.registry().hasUnsettledEditorInput(f.id));

        const Participant::DiscardReview review = f.participant->makeDiscardReview();
        // The review itself is valid here. What blocks the discard is the other editor's leftover
        // input, because settling the document now would pass over text that somebody typed.
        EXPECT_EQ(refusal([&] { f.participant->discardReviewedInput(review, f.sourceRegistration); }),
                  named(BoundaryCase::detachedUnconfirmedInput));
        EXPECT_EQ(f.sourceEditor->viewText, QStringLiteral("hello world\n"));
        EXPECT_FALSE(f.participant->isSuspended());
        EXPECT_TRUE(f.participant->holdsRecoveryEvidence());
        // The refusal comes before anything is changed, so the same review still validates and can
        // be used again once the detached input is resolved.
        EXPECT_EQ(refusal([&] { f.participant->validateDiscardReview(review); }), "") << "still reviewable";
        EXPECT_EQ(f.registry().detachedInputReviews().size(), 1);
    }
}

} // namespace
} // namespace lumaroo::test
