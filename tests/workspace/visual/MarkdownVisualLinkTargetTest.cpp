/*
 * Covers changing or creating a link's destination from the visual editor in two steps:
 * makeLinkTargetReview captures the link or selection, and applyLinkTarget later commits a new
 * destination for it. The participant remembers one active review by its id, and an apply is
 * refused if that review was replaced, ended or spent, or if the text, selection or owner has
 * moved since. A rejected destination leaves the review open, while a commit, an unchanged
 * destination or a failed submission uses it up. Helpers turn the link errors and the shared
 * participant errors into strings, so one table can expect either kind.
 */
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/VisualParticipantFixture.h"

#include "document/editing/EditorContentParticipantFakes.h"

namespace lumaroo::test {
namespace {

using LinkCase = MarkdownVisualProjection::LinkTargetEditError::Case;
using Outcome = MarkdownVisualSubmission::Outcome;

// The prefix keeps a link error recognisable beside the strings made for other errors, whose case
// numbers may be the same.
std::string linkNamed(LinkCase c)
{
    return "link:" + std::to_string(int(c));
}

// As describe(), knowing the link edits' own error too.
template <typename Action> std::string linkRefusal(Action&& action)
{
    // The link error must be caught ahead of the catch-all, which would otherwise take it and hand
    // it to describe(). An empty result means that the action threw nothing.
    try {
        action();
    } catch (const MarkdownVisualProjection::LinkTargetEditError& e) {
        return linkNamed(e.errorCase());
    } catch (...) {
        return describe(std::current_exception());
    }
    return {};
}

// The label starts at offset 5 in the source and at 4 in the display, because the opening bracket
// is hidden. Offsets given to the view count displayed characters, so {5, 0} is a caret between
// "d" and "ocs".
const QString linked = QStringLiteral("see [docs](a.md) now\n"); // shows "see docs now"

// Nothing of the editor moved and it is ready for the next edit.
void expectIdleAndUsable(VisualParticipantFixture& f)
{
    EXPECT_FALSE(f.participant->hasPendingEdit());
    EXPECT_FALSE(f.participant->holdsRecoveryEvidence());
    EXPECT_FALSE(f.participant->isSubmitting());
    // Opening a review succeeds only on an idle, confirmed view, which makes it a good last probe.
    // It also leaves a new review active, so call this helper after any check of
    // activeLinkReviewID.
    EXPECT_EQ(linkRefusal([&] { f.participant->makeLinkTargetReview(true); }), "");
}

TEST(MarkdownVisualLinkTarget, ANewDestinationIsOneFormattingEditOfTheLinkAndSpendsTheReview)
{
    VisualParticipantFixture f(linked, 5);
    const Participant::LinkTargetReview review = f.participant->makeLinkTargetReview(true);
    EXPECT_EQ(review.destination, QStringLiteral("a.md"));
    EXPECT_FALSE(review.isCreating);
    EXPECT_FALSE(review.creationRegistry);
    // The participant keeps the id and the caller keeps the review; applying compares the two,
    // which is how a review can be used up or overtaken by a later one.
    EXPECT_EQ(f.participant->activeLinkReviewID, review.id);
    const quint64 before = f.revision();
    // A destination is never displayed, so the view's text has to be the same before and after the
    // commit although the source changes.
    const QString display = f.surface->view.displayText;

    int checks = 0;
    const MarkdownVisualSubmission outcome = f.participant->applyLinkTarget(
        review, QStringLiteral("b.md"), [&] { ++checks; }, f.uptime += 1);

    EXPECT_EQ(outcome.outcome, Outcome::committed);
    EXPECT_FALSE(outcome.deferredError);
    EXPECT_EQ(f.source(), QStringLiteral("see [docs](b.md) now\n"));
    EXPECT_EQ(f.revision(), before + 1);
    // The callback lets the caller object at several points, the last of them inside the commit.
    // The failure tests further down rely on the fourth call being that one, so a change in this
    // count affects them too.
    EXPECT_EQ(checks, 4) << "three checks before staging and one inside the commit";
    EXPECT_EQ(f.surface->view.displayText, display) << "the label stays as it was";
    ASSERT_FALSE(f.surface->installs.isEmpty());
    // The projection has been rebuilt from the committed source; a stale one would map later edits
    // with the old destination.
    EXPECT_EQ(f.participant->projection().source, f.source());
    EXPECT_FALSE(f.participant->activeLinkReviewID);
    // Display offset 5 lies one character into the label, and the label begins at source offset 5,
    // so the stored selection is 5 + 1 = 6.
    EXPECT_EQ(f.tab(f.id).editingState.session.selection, (DocumentTextRange{6, 0})) << "the caret inside the label";
    // The commit has spent the review, so a second apply must fail before it can touch the
    // document. The empty callback here stands for a caller with no check to make.
    EXPECT_EQ(linkRefusal([&] { f.participant->applyLinkTarget(review, QStringLiteral("c.md"), {}, 1); }),
              linkNamed(LinkCase::staleReview));
    EXPECT_EQ(f.source(), QStringLiteral("see [docs](b.md) now\n"));
    expectIdleAndUsable(f);
}

TEST(MarkdownVisualLinkTarget, TheSameDestinationSubmitsNothingAndEndsTheReview)
{
    VisualParticipantFixture f(linked, 5);
    const Participant::LinkTargetReview review = f.participant->makeLinkTargetReview(true);
    const quint64 before = f.revision();
    // The count of installs shows whether the view was rebuilt. An unchanged destination must
    // cause neither a new revision nor a fresh install, yet it still closes the review like a real
    // edit.
    const qsizetype installs = f.surface->installs.size();

    const MarkdownVisualSubmission outcome = f.participant->applyLinkTarget(review, QStringLiteral("a.md"), {}, 1);

    EXPECT_EQ(outcome.outcome, Outcome::nothingToSubmit);
    EXPECT_EQ(f.revision(), before);
    EXPECT_EQ(f.surface->installs.size(), installs);
    EXPECT_FALSE(f.participant->activeLinkReviewID);
    EXPECT_EQ(linkRefusal([&] { f.participant->applyLinkTarget(review, QStringLiteral("a.md"), {}, 1); }),
              linkNamed(LinkCase::staleReview));
    expectIdleAndUsable(f);
}

TEST(MarkdownVisualLinkTarget, ASelectedPlainRangeBecomesALink)
{
    VisualParticipantFixture f(QStringLiteral("hello world\n"));
    // Offset 6 with length 5 covers "world". There is no link under the selection, so the review
    // is one for creation and its destination is empty.
    f.surface->select({6, 5});
    const Participant::LinkTargetReview review = f.participant->makeLinkTargetReview(true);
    EXPECT_TRUE(review.isCreating);
    EXPECT_EQ(review.destination, QString());
    ASSERT_TRUE(review.creationRegistry);
    // A creation review also records the registration context it was opened under. An editor that
    // registers later changes that context, and the review then counts as stale.
    EXPECT_EQ(*review.creationRegistry, f.registry().registrationContext(f.id));

    const MarkdownVisualSubmission outcome =
        f.participant->applyLinkTarget(review, QStringLiteral("./guide.md"), {}, 1);

    EXPECT_EQ(outcome.outcome, Outcome::committed);
    EXPECT_EQ(f.source(), QStringLiteral("hello [world](./guide.md)\n"));
    EXPECT_EQ(f.surface->view.displayText, QStringLiteral("hello world\n"));
    // The brackets and the destination are hidden, so "world" keeps its display range {6, 5}
    // although the source around it has grown.
    EXPECT_EQ(f.surface->view.selection, (DocumentTextRange{6, 5}));
    // The created link is now one the next review edits.
    const Participant::LinkTargetReview again = f.participant->makeLinkTargetReview(true);
    EXPECT_FALSE(again.isCreating);
    EXPECT_EQ(again.destination, QStringLiteral("./guide.md"));
}

// Each case must be refused at opening, either because the selection does not name one link or
// usable plain range, or because the editor is busy, out of step or suspended. The expected error
// differs by cause, so a caller can tell them apart.
TEST(MarkdownVisualLinkTarget, OpeningAReviewRefusesWhatItCannotEdit)
{
    struct Case {
        const char* what;
        QString text;
        DocumentTextRange selection;
        bool allowsCreation;
        std::function<void(VisualParticipantFixture&)> arrange;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"plain text without creation",
         QStringLiteral("hello world\n"),
         {1, 3},
         false,
         {},
         linkNamed(LinkCase::noSingleSupportedLink)},
        {"a caret in plain text",
         QStringLiteral("hello world\n"),
         {2, 0},
         true,
         {},
         linkNamed(LinkCase::noSingleSupportedLink)},
        {"a selection over the link and plain text",
         linked,
         {2, 4},
         true,
         {},
         linkNamed(LinkCase::noSingleSupportedLink)},
        {"a composition",
         linked,
         {5, 0},
         true,
         [](VisualParticipantFixture& f) {
             // The composition is begun on the participant, while the next case only sets the
             // view's flag. Either one alone is enough for a refusal.
             f.participant->beginComposition({5, 0});
         },
         named(BoundaryCase::inputInProgress)},
        {"marked text in the view",
         linked,
         {5, 0},
         true,
         [](VisualParticipantFixture& f) { f.surface->view.hasMarkedText = true; },
         named(BoundaryCase::inputInProgress)},
        {"a staged edit",
         linked,
         {5, 0},
         true,
         [](VisualParticipantFixture& f) {
             // The proposal is left without a submission, so the refusal names the edit already
             // under way instead of an unconfirmed view.
             f.propose({0, 0}, "x");
         },
         named(ParticipantCase::submissionAlreadyInProgress)},
        {"a view the editor never confirmed",
         linked,
         {5, 0},
         true,
         [](VisualParticipantFixture& f) {
             // The surface changes with no proposal before it, so the text shown can no longer be
             // explained by the projection.
             f.surface->type({0, 0}, QStringLiteral("x"));
         },
         named(ParticipantCase::unconfirmedInput)},
        {"a suspended editor",
         linked,
         {5, 0},
         true,
         [](VisualParticipantFixture& f) { f.participant->suspend(); },
         named(ParticipantCase::suspended)},
    };
    for (const Case& c : cases) {
        VisualParticipantFixture f(c.text);
        f.surface->select(c.selection);
        // Cases that need no preparation leave the function empty, and calling an empty
        // std::function would throw.
        if (c.arrange)
            c.arrange(f);
        EXPECT_EQ(linkRefusal([&] { f.participant->makeLinkTargetReview(c.allowsCreation); }), c.expected) << c.what;
        // A refused opening must not leave an id behind, or a later apply could be measured
        // against a review nobody received.
        EXPECT_FALSE(f.participant->activeLinkReviewID) << c.what;
    }
}

// Every case opens a valid review, lets one thing move and then applies. What counts is not only
// the error but that the source and revision stay as the move left them.
TEST(MarkdownVisualLinkTarget, ApplyingAfterAnythingMovedEditsNothing)
{
    struct Case {
        const char* what;
        QString text;
        DocumentTextRange selection;
        std::function<void(VisualParticipantFixture&, const Participant::LinkTargetReview&)> move;
        std::string expected;
    };
    // Declared outside the cases so that the second editor is still alive when the apply runs,
    // after the lambda that made it has returned.
    std::shared_ptr<FakeSourceEditor> kept;
    const std::vector<Case> cases = {
        {"a second review opened",
         linked,
         {5, 0},
         [](VisualParticipantFixture& f, const auto&) { f.participant->makeLinkTargetReview(true); },
         linkNamed(LinkCase::staleReview)},
        {"the review was ended",
         linked,
         {5, 0},
         [](VisualParticipantFixture& f, const auto& review) { f.participant->endLinkTargetReview(review); },
         linkNamed(LinkCase::staleReview)},
        {"the editor's text changed",
         linked,
         {5, 0},
         [](VisualParticipantFixture& f, const auto&) {
             // This edit goes through the participant itself and is committed, so the owner and
             // the view agree again; only the review is out of date.
             f.type({0, 0}, QStringLiteral("x"));
         },
         linkNamed(LinkCase::staleReview)},
        {"the view's selection moved",
         linked,
         {5, 0},
         [](VisualParticipantFixture& f, const auto&) {
             // Offsets 5 and 6 both lie inside the same label, yet the move is enough to make the
             // review stale. The selection must match exactly, not merely touch the same link.
             f.surface->select({6, 0});
         },
         linkNamed(LinkCase::staleReview)},
        {"the document changed elsewhere",
         linked,
         {5, 0},
         [](VisualParticipantFixture& f, const auto&) {
             // Here the owner changes without the participant knowing, which is reported as a
             // changed owner and not as a stale review.
             QList<DocumentSession> sessions = f.w.tabs().sessions();
             sessions[0].editingState.replaceMaterializedText(QStringLiteral("other\n"), {0, 0},
                                                              DocumentEditOrigin::source);
             f.w.tabs().setSessions(sessions);
         },
         named(ParticipantCase::ownerChanged)},
        {"another editor registered while a new link was reviewed",
         QStringLiteral("hello world\n"),
         {6, 5},
         [&kept](VisualParticipantFixture& f, const auto&) {
             // The review in this case creates a link, so it carries the registration context that
             // this registration replaces.
             kept = std::make_shared<FakeSourceEditor>("source", f.id, f.source());
             f.registry().registerParticipant(kept, f.id);
         },
         linkNamed(LinkCase::staleReview)},
        {"an input method began composing",
         linked,
         {5, 0},
         [](VisualParticipantFixture& f, const auto&) { f.surface->view.hasMarkedText = true; },
         named(BoundaryCase::inputInProgress)},
    };
    for (const Case& c : cases) {
        VisualParticipantFixture f(c.text);
        f.surface->select(c.selection);
        const Participant::LinkTargetReview review = f.participant->makeLinkTargetReview(true);
        c.move(f, review);
        // Read after the move, since some moves change the document themselves; only a change made
        // by the apply should make the comparisons fail.
        const QString source = f.source();
        const quint64 revision = f.revision();
        EXPECT_EQ(linkRefusal([&] { f.participant->applyLinkTarget(review, QStringLiteral("https://x.org"), {}, 1); }),
                  c.expected)
            << c.what;
        EXPECT_EQ(f.source(), source) << c.what;
        EXPECT_EQ(f.revision(), revision) << c.what;
        EXPECT_FALSE(f.participant->hasPendingEdit()) << c.what;
    }
}

TEST(MarkdownVisualLinkTarget, AnInvalidDestinationKeepsTheReviewForAnotherTry)
{
    VisualParticipantFixture f(linked, 5);
    const Participant::LinkTargetReview review = f.participant->makeLinkTargetReview(true);
    // An empty text, a space, a quotation mark and a leading double slash are each rejected. All
    // four attempts use the same review, which shows that a rejection does not spend it.
    for (const QString& bad : {QString(), QStringLiteral("a b"), QStringLiteral("a\"b"), QStringLiteral("//host")}) {
        EXPECT_EQ(linkRefusal([&] { f.participant->applyLinkTarget(review, bad, {}, 1); }),
                  linkNamed(LinkCase::invalidDestination))
            << bad.toStdString();
    }
    EXPECT_EQ(f.source(), linked);
    EXPECT_EQ(f.participant->applyLinkTarget(review, QStringLiteral("ok.md"), {}, 1).outcome, Outcome::committed);
    EXPECT_EQ(f.source(), QStringLiteral("see [docs](ok.md) now\n"));
}

TEST(MarkdownVisualLinkTarget, AFailedSubmissionWithNothingMovedLeavesTheEditorUsable)
{
    struct Case {
        const char* what;
        // The second argument lets a case choose which call of the check throws, while the other
        // case arms the owner's fault instead.
        std::function<void(VisualParticipantFixture&, int&)> arm;
    };
    const std::vector<Case> cases = {
        {"the owner refuses the commit",
         [](VisualParticipantFixture& f, int&) { f.owner->failing = FaultingOwnerEndpoint::Call::commit; }},
        // The fourth check is the one inside the commit.
        {"the caller's check fails inside the commit", [](VisualParticipantFixture&, int& failAt) { failAt = 4; }},
    };
    for (const Case& c : cases) {
        VisualParticipantFixture f(linked, 5);
        const Participant::LinkTargetReview review = f.participant->makeLinkTargetReview(true);
        // Calls are counted from 1, so 0 never matches and the check stays silent in the case
        // where the owner is the one to fail.
        int failAt = 0;
        int calls = 0;
        c.arm(f, failAt);
        const auto check = [&] {
            if (++calls == failAt)
                throw std::runtime_error("check failed");
        };
        EXPECT_FALSE(
            linkRefusal([&] { f.participant->applyLinkTarget(review, QStringLiteral("b.md"), check, 1); }).empty())
            << c.what;
        // The fault stays armed until it is reset, and the typing at the end needs a working
        // commit.
        f.owner->failing = FaultingOwnerEndpoint::Call::none;
        EXPECT_EQ(f.source(), linked) << c.what;
        EXPECT_FALSE(f.participant->hasPendingEdit()) << c.what;
        EXPECT_FALSE(f.participant->holdsRecoveryEvidence()) << c.what;
        // The submission had already begun, so the review is gone even though nothing was changed.
        // Trying again takes a new review, unlike after a rejected destination.
        EXPECT_EQ(linkRefusal([&] { f.participant->applyLinkTarget(review, QStringLiteral("b.md"), {}, 1); }),
                  linkNamed(LinkCase::staleReview))
            << c.what << ": the review is spent";
        // Typing still reaches the document.
        EXPECT_EQ(f.type({0, 0}, QStringLiteral("x")).outcome, Outcome::committed) << c.what;
        EXPECT_EQ(f.source(), QStringLiteral("xsee [docs](a.md) now\n")) << c.what;
    }
}

// The counterpart of the failure above: the view changed during the commit, so the participant
// cannot simply return to its old state. It keeps what the view shows as evidence and refuses a
// new review until that is dealt with.
TEST(MarkdownVisualLinkTarget, AFailedSubmissionAfterTheViewMovedKeepsItsEvidence)
{
    VisualParticipantFixture f(linked, 5);
    const Participant::LinkTargetReview review = f.participant->makeLinkTargetReview(true);
    int calls = 0;
    // Inside the commit the view gains a character nobody accounted for, and the check refuses.
    const auto check = [&] {
        // The view has to change before the throw, so that the failed submission finds a text that
        // differs from the one it started with.
        if (++calls == 4) {
            f.surface->type({0, 0}, QStringLiteral("z"));
            throw std::runtime_error("check failed");
        }
    };
    EXPECT_FALSE(
        linkRefusal([&] { f.participant->applyLinkTarget(review, QStringLiteral("b.md"), check, 1); }).empty());
    EXPECT_EQ(f.source(), linked);
    EXPECT_TRUE(f.participant->holdsRecoveryEvidence());
    EXPECT_EQ(linkRefusal([&] { f.participant->makeLinkTargetReview(true); }),
              named(ParticipantCase::unconfirmedInput));
}

} // namespace
} // namespace lumaroo::test
