/*
 * Follows the text an editor still held when it was unregistered from the boundary: kept as
 * detached input, listed in reviews, then restored, cleared, discarded or resolved as missing. The
 * tests register fake editors, put them into a state and unregister them with a discard flag,
 * which often comes from the fake itself. A review taken afterwards is the key for the settling
 * call, and it goes stale as soon as the kept input changes. The fixture counts recovery
 * callbacks, and the registration generation shows whether a step changed the registry.
 */
#include "document/editing/MarkdownEditorContentBoundary.h"

#include "document/editing/EditorContentParticipantFakes.h"

#include <gtest/gtest.h>

#include <memory>

using namespace lumaroo;
using namespace lumaroo::test;

namespace {

using Boundary = MarkdownEditorContentBoundary;

// A UUID whose text starts with the given hexadecimal digit, so that tests can fix an order.
QUuid uuidStartingWith(char digit)
{
    // Tries random UUIDs until the first digit fits, on average after sixteen attempts. The text
    // is converted to upper case before the comparison, so a letter must be passed in upper case:
    // 'E' ends the loop, while 'e' would keep it running forever.
    while (true) {
        const QUuid uuid = QUuid::createUuid();
        if (uuid.toString(QUuid::WithoutBraces).toUpper().front() == QLatin1Char(digit))
            return uuid;
    }
}

// GoogleTest builds a new fixture object for every test, so the boundary starts without
// registrations, the generation at 0 and the counter at 0. The totals expected in the tests rely
// on that.
class DetachedInputTest : public ::testing::Test {
protected:
    Boundary boundary;
    const QUuid documentID = QUuid::createUuid();
    int recoveryChanges = 0;
    // Filled by the editors that are handed a pointer to it. The editors made in the two helpers
    // below get none, so a call list compared in a test begins with the editors registered after
    // the detaching.
    CallLog log;

    void SetUp() override
    {
        boundary.setOnRecoveryChange([this] { ++recoveryChanges; });
    }

    // An editor of the document whose view shows typed text, torn down as its coordinator does it.
    Boundary::DetachedInputReview detachTypedEditor(const QUuid& document, const QString& text, const QString& typed)
    {
        // The boundary does not keep an editor alive, so this local pointer has to last until
        // unregistering is done. If it went earlier, the boundary could no longer read the typed
        // text and would record missing input instead.
        const auto editor = std::make_shared<FakeSourceEditor>("closing", document, text);
        // Puts the caret at the end so that typing appends: "Draft" with the caret at 5 and "
        // text" typed gives "Draft text".
        editor->selection = {text.size(), 0};
        const Boundary::Registration registration = boundary.registerParticipant(editor, document);
        editor->type(typed);
        // An editor with unacknowledged typing must not ask to be discarded. If it did, the flag
        // passed to the next call would be true and there would be no input to look for.
        EXPECT_FALSE(editor->discardsOnTeardown());
        boundary.unregisterParticipant(registration, editor->discardsOnTeardown());
        // Unregistering returns no review, so it is looked up by the registration it came from.
        // Taking the first entry would not do, because the list may already hold input of earlier
        // editors or other documents.
        for (const Boundary::DetachedInputReview& review : boundary.detachedInputReviews())
            if (review.originRegistration == registration)
                return review;
        // ADD_FAILURE records the failure without leaving the function. The ASSERT macros cannot
        // be used here, since they return without a value and this function returns a review.
        ADD_FAILURE() << "no detached input was kept";
        return {};
    }

    void detachGoneEditor(const QUuid& document)
    {
        // The object stays alive through the unregistering, but its view is gone, so it has no
        // text to give. This leads to missing input rather than to a detached snapshot.
        const auto editor = std::make_shared<FakeSourceEditor>("gone", document, QString());
        editor->viewExists = false;
        // C++ does not fix whether the registration or the discard flag is evaluated first, which
        // is why the editor's state has to be complete before this statement.
        boundary.unregisterParticipant(boundary.registerParticipant(editor, document), editor->discardsOnTeardown());
    }
};

} // namespace

TEST_F(DetachedInputTest, AnEditorThatClosesWithNothingUnconfirmedLeavesNothing)
{
    const auto editor = std::make_shared<FakeSourceEditor>("source", documentID, QStringLiteral("text"));
    const Boundary::Registration registration = boundary.registerParticipant(editor, documentID);
    // Read after registering, so the value already includes that step. The expected increase of
    // one therefore belongs to the unregistering alone, and the second call further down must not
    // add another.
    const quint64 before = boundary.registrationContext(documentID).generation;
    boundary.unregisterParticipant(registration, editor->discardsOnTeardown());
    EXPECT_TRUE(boundary.detachedInput().isEmpty());
    EXPECT_FALSE(boundary.hasUnsettledEditorInput(documentID));
    // The recovery callback reports changes of the kept input. An editor that leaves nothing
    // behind changes the generation but does not trigger the callback.
    EXPECT_EQ(recoveryChanges, 0);
    EXPECT_EQ(boundary.registrationContext(documentID).generation, before + 1);
    // Unregistering twice changes nothing.
    boundary.unregisterParticipant(registration, false);
    EXPECT_EQ(boundary.registrationContext(documentID).generation, before + 1);
    EXPECT_TRUE(boundary.detachedInput().isEmpty());
}

TEST_F(DetachedInputTest, TypedInputIsKeptReviewedAndRestoredIntoTheNextEditor)
{
    const Boundary::DetachedInputReview review =
        detachTypedEditor(documentID, QStringLiteral("Draft"), QStringLiteral(" text"));
    EXPECT_EQ(recoveryChanges, 1);
    EXPECT_EQ(review.documentID, documentID);
    EXPECT_EQ(review.snapshot.text, QStringLiteral("Draft text"));
    EXPECT_EQ(review.snapshot.acknowledgedText, QStringLiteral("Draft"));
    EXPECT_TRUE(review.snapshot.hasPendingChanges);
    EXPECT_TRUE(boundary.isDetachedInputReviewValid(review));
    EXPECT_TRUE(boundary.hasUnsettledEditorInput(documentID));
    // This list names documents with an editor whose input could not be read. Here the snapshot
    // was read in full, so the document is unsettled without being listed as unknown.
    EXPECT_FALSE(boundary.unknownDetachedDocumentIDs().contains(documentID));

    // A new editor opens on the workspace's text; the document refuses everything until settled.
    const auto next = std::make_shared<FakeSourceEditor>("next", documentID, QStringLiteral("Draft"), &log);
    const Boundary::Registration target = boundary.registerParticipant(next, documentID);
    // The new editor shows exactly this text and has nothing pending, yet the answer is false: the
    // detached input alone blocks the document.
    EXPECT_FALSE(boundary.editorsConfirmText(documentID, QStringLiteral("Draft")));

    int validations = 0;
    // No source registration is given, so the text comes from the review. The caret {10, 0} is the
    // end of "Draft text", which has ten units.
    boundary.applyDetachedInputReview(std::nullopt, review, target, review.snapshot.text, {10, 0},
                                      [&] { ++validations; });
    EXPECT_EQ(next->viewText, QStringLiteral("Draft text"));
    EXPECT_EQ(next->acknowledgedText, QStringLiteral("Draft text"));
    EXPECT_EQ(next->selection, (DocumentTextRange{10, 0}));
    // Before the first pass, before each install, before each check, and at the end.
    EXPECT_EQ(validations, 4);
    // With a single editor the three passes show up as three calls: read the state, install the
    // text, read it back. That also explains the four validations above: one at the start, one for
    // the install, one for the check and one at the end.
    EXPECT_EQ(log.calls,
              (QStringList{"next.snapshotBeforeRestore", "next.applyReplacement", "next.confirmedSnapshot"}));
    // The input the review describes has been used up, so the same review cannot restore its text
    // a second time.
    EXPECT_FALSE(boundary.isDetachedInputReviewValid(review));
    EXPECT_TRUE(boundary.detachedInput().isEmpty());
    // One call came from keeping the input and one from settling it.
    EXPECT_EQ(recoveryChanges, 2);
    EXPECT_TRUE(boundary.editorsConfirmText(documentID, QStringLiteral("Draft text")));
}

TEST_F(DetachedInputTest, RestoringVisitsTheEditorsInRegistrationOrderAndChecksBetweenSteps)
{
    const Boundary::DetachedInputReview review =
        detachTypedEditor(documentID, QStringLiteral("a"), QStringLiteral("b"));
    // Owns the editors for the length of the test. Without an owner they would be destroyed at
    // once and their registrations would point to nothing.
    std::vector<std::shared_ptr<FakeSourceEditor>> editors;
    std::vector<Boundary::Registration> registrations;
    for (const char* name : {"one", "two", "three"}) {
        editors.push_back(std::make_shared<FakeSourceEditor>(name, documentID, QStringLiteral("a"), &log));
        registrations.push_back(boundary.registerParticipant(editors.back(), documentID));
    }
    // The second editor is named as the target, but the text goes to all three, since they show
    // the same document. Being the target gives it no earlier place in the order.
    boundary.applyDetachedInputReview(std::nullopt, review, registrations[1], QStringLiteral("ab"), {2, 0}, [] {});
    // Registration order means the order of the registration ids as text, not the order in which
    // the editors were added. The ids are random, so the expected sequence differs from run to run
    // and has to be computed from them.
    std::vector<size_t> order{0, 1, 2};
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return registrations[a].id.toString(QUuid::WithoutBraces).toUpper() <
               registrations[b].id.toString(QUuid::WithoutBraces).toUpper();
    });
    QStringList expected;
    // The pass is the outer loop: all editors finish one step before the first begins the next.
    // With the order 2, 0, 1 the list starts with three, one, two for snapshotBeforeRestore, then
    // repeats these names for applyReplacement, nine entries in all.
    for (const char* call : {"snapshotBeforeRestore", "applyReplacement", "confirmedSnapshot"})
        for (size_t index : order)
            expected.append(editors[index]->name + QLatin1Char('.') + QLatin1String(call));
    EXPECT_EQ(log.calls, expected);
    for (const auto& editor : editors)
        EXPECT_EQ(editor->viewText, QStringLiteral("ab"));
}

TEST_F(DetachedInputTest, RestoringIsRefusedWhenItsStandingIsWrong)
{
    const Boundary::DetachedInputReview review =
        detachTypedEditor(documentID, QStringLiteral("a"), QStringLiteral("b"));
    const auto editor = std::make_shared<FakeSourceEditor>("editor", documentID, QStringLiteral("a"));
    const Boundary::Registration target = boundary.registerParticipant(editor, documentID);
    const auto other = std::make_shared<FakeSourceEditor>("other", documentID, QStringLiteral("a"));
    const Boundary::Registration source = boundary.registerParticipant(other, documentID);
    // Runs one attempt and returns the error case it ended with. The text handed over is "ab" each
    // time, so the default caret {2, 0} is valid and a refusal comes from the one argument that
    // was varied.
    const auto apply = [&](
                           std::optional<Boundary::Registration> from, std::optional<Boundary::DetachedInputReview> r,
                           Boundary::Registration to, DocumentTextRange selection = {2, 0},
                           std::function<void()> validate = [] {}) {
        return boundaryError(
            [&] { boundary.applyDetachedInputReview(from, r, to, QStringLiteral("ab"), selection, validate); });
    };

    // Exactly one origin has to be given. The first attempt names neither a source editor nor a
    // review and the second names both; the third uses the target as its own source.
    EXPECT_EQ(apply(std::nullopt, std::nullopt, target), BoundaryCase::detachedUnconfirmedInput);
    EXPECT_EQ(apply(source, review, target), BoundaryCase::detachedUnconfirmedInput);
    EXPECT_EQ(apply(target, std::nullopt, target), BoundaryCase::editorUnavailable);
    // A source of another document, or unknown to the boundary.
    EXPECT_EQ(apply(Boundary::Registration{source.id, QUuid::createUuid()}, std::nullopt, target),
              BoundaryCase::editorUnavailable);
    // A source hands back text only to a document without detached input.
    EXPECT_EQ(apply(source, std::nullopt, target), BoundaryCase::detachedUnconfirmedInput);
    // A review has to match the kept input in full. This copy differs from it by one added
    // character, the next one by the id of its origin.
    Boundary::DetachedInputReview altered = review;
    altered.snapshot.text += QLatin1Char('!');
    EXPECT_EQ(apply(std::nullopt, altered, target), BoundaryCase::detachedUnconfirmedInput);
    Boundary::DetachedInputReview otherOrigin = review;
    otherOrigin.originRegistration.id = QUuid::createUuid();
    EXPECT_EQ(apply(std::nullopt, otherOrigin, target), BoundaryCase::detachedUnconfirmedInput);
    EXPECT_EQ(apply(std::nullopt, review, Boundary::Registration{QUuid::createUuid(), documentID}),
              BoundaryCase::editorUnavailable);
    // "ab" has two units, so a caret at 3 lies past the end.
    EXPECT_EQ(apply(std::nullopt, review, target, {3, 0}), BoundaryCase::invalidSelection);
    // The caller's check is passed on as it is.
    EXPECT_THROW(boundary.applyDetachedInputReview(std::nullopt, review, target, QStringLiteral("ab"), {2, 0},
                                                   [] { throw std::runtime_error("the tab changed"); }),
                 std::runtime_error);
    // An editor with typed input of its own.
    other->type(QStringLiteral("x"));
    // The editor with typed input is neither source nor target, but it shows the same document and
    // would lose its text in the install. The refusal comes in the first pass, so the target still
    // holds "a".
    EXPECT_EQ(apply(std::nullopt, review, target), BoundaryCase::unconfirmedNativeText);
    EXPECT_EQ(editor->viewText, QStringLiteral("a"));

    // The review settled by someone else half-way: the registry changed, and the next standing check
    // refuses.
    other->pendingChanges = false;
    other->viewText = QStringLiteral("a");
    other->selection = {};
    int calls = 0;
    EXPECT_EQ(apply(std::nullopt, review, target, {2, 0},
                    [&] {
                        // The first validation comes before the first pass and the second before
                        // the first install. Clearing the input at that moment changes the
                        // registry between two steps of the running operation.
                        if (++calls == 2)
                            boundary.clearDetachedInput(std::nullopt);
                    }),
              BoundaryCase::editorUnavailable);
    EXPECT_TRUE(boundary.detachedInput().isEmpty());
    // Counts the detaching and the clearing inside the callback. The refused attempts did not add
    // to it.
    EXPECT_EQ(recoveryChanges, 2);
}

TEST_F(DetachedInputTest, AVisualEditorHandsTheOwnersTextBackAndLeaves)
{
    const auto source = std::make_shared<FakeSourceEditor>("source", documentID, QStringLiteral("old"));
    const auto visual = std::make_shared<FakeVisualEditor>("visual", documentID, QStringLiteral("old"));
    const Boundary::Registration sourceRegistration = boundary.registerParticipant(source, documentID);
    const Boundary::Registration visualRegistration = boundary.registerParticipant(visual, documentID);
    const quint64 generation = boundary.registrationContext(documentID).generation;

    // Here the text comes from a registered editor instead of a review, so the source registration
    // is given and the review left empty. The source leaves the registry as part of the operation,
    // which accounts for the single step of the generation.
    boundary.applyDetachedInputReview(visualRegistration, std::nullopt, sourceRegistration, QStringLiteral("owner"),
                                      {5, 0}, [] {});
    EXPECT_EQ(source->viewText, QStringLiteral("owner"));
    EXPECT_EQ(visual->projectionSource, QStringLiteral("old")) << "nothing is asked of the source";
    EXPECT_EQ(boundary.registrationContext(documentID).generation, generation + 1);
    // No detached input existed before or after, so there was nothing to report to recovery.
    EXPECT_EQ(recoveryChanges, 0);
    // The visual editor is gone from the registry: unregistering it later records nothing.
    boundary.unregisterParticipant(visualRegistration, false);
    EXPECT_TRUE(boundary.detachedInput().isEmpty());
    EXPECT_TRUE(boundary.editorsConfirmText(documentID, QStringLiteral("owner")));
}

TEST_F(DetachedInputTest, AnEditorThatCannotTellWhatItHeldLeavesMissingInput)
{
    detachGoneEditor(documentID);
    EXPECT_EQ(recoveryChanges, 1);
    // value() also returns an empty list for a document that has no entry, so this line does not
    // prove that one exists. The contains() check further down does.
    EXPECT_TRUE(boundary.detachedInput().value(documentID).isEmpty());
    EXPECT_TRUE(boundary.detachedInputReviews().isEmpty());
    EXPECT_TRUE(boundary.unknownDetachedDocumentIDs().contains(documentID));
    EXPECT_TRUE(boundary.hasUnsettledEditorInput(documentID));
    const QList<Boundary::MissingInputReview> reviews = boundary.missingInputReviews();
    ASSERT_EQ(reviews.size(), 1);
    EXPECT_EQ(reviews.first().documentID, documentID);
    EXPECT_TRUE(boundary.isMissingInputReviewValid(reviews.first()));
    EXPECT_FALSE(boundary.editorsConfirmText(documentID, QString()));
    // clearDetachedInput leaves an empty list alone.
    EXPECT_TRUE(boundary.clearDetachedInput(std::nullopt).isEmpty());
    EXPECT_TRUE(boundary.detachedInput().contains(documentID));

    // A second unknown detachment: the earlier review is no longer valid.
    detachGoneEditor(documentID);
    EXPECT_FALSE(boundary.isMissingInputReviewValid(reviews.first()));
    EXPECT_EQ(boundaryError([&] { boundary.resolveMissingInputReview(reviews.first()); }),
              BoundaryCase::detachedUnconfirmedInput);
    // A review made by another boundary is never valid.
    Boundary::MissingInputReview foreign = boundary.missingInputReviews().first();
    foreign.boundaryID = QUuid::createUuid();
    EXPECT_FALSE(boundary.isMissingInputReviewValid(foreign));

    const quint64 generation = boundary.registrationContext(documentID).generation;
    const int changes = recoveryChanges;
    // Two editors were detached without readable input, yet one review covers the document, and
    // resolving it settles both at once.
    boundary.resolveMissingInputReview(boundary.missingInputReviews().first());
    EXPECT_TRUE(boundary.missingInputReviews().isEmpty());
    EXPECT_FALSE(boundary.detachedInput().contains(documentID));
    EXPECT_FALSE(boundary.hasUnsettledEditorInput(documentID));
    // Settling counts as a registry change like registering does, so an operation in progress for
    // the document can notice it.
    EXPECT_EQ(boundary.registrationContext(documentID).generation, generation + 1);
    EXPECT_EQ(recoveryChanges, changes + 1);
    EXPECT_TRUE(boundary.editorsConfirmText(documentID, QString()));
}

TEST_F(DetachedInputTest, ResolvingMissingInputLeavesTheDocumentsDetachedSnapshots)
{
    // The document ends up with both kinds of leftovers: the snapshot "ab" from the first editor
    // and the mark for unreadable input from the second. Each has to be settled separately, which
    // is why the text is still refused at the end.
    const Boundary::DetachedInputReview review =
        detachTypedEditor(documentID, QStringLiteral("a"), QStringLiteral("b"));
    detachGoneEditor(documentID);
    boundary.resolveMissingInputReview(boundary.missingInputReviews().first());
    EXPECT_FALSE(boundary.unknownDetachedDocumentIDs().contains(documentID));
    EXPECT_TRUE(boundary.isDetachedInputReviewValid(review));
    EXPECT_FALSE(boundary.editorsConfirmText(documentID, QStringLiteral("a")));
}

TEST_F(DetachedInputTest, ASnapshotOfAnotherDocumentIsKeptUnderTheEditorsDocument)
{
    const QUuid otherDocument = QUuid::createUuid();
    // The fake reports otherDocument in its snapshots but is registered under documentID. The
    // registration decides where the input is filed.
    const auto editor = std::make_shared<FakeSourceEditor>("source", otherDocument, QStringLiteral("x"));
    editor->type(QStringLiteral("y"));
    boundary.unregisterParticipant(boundary.registerParticipant(editor, documentID), false);
    ASSERT_EQ(boundary.detachedInput().value(documentID).size(), 1);
    EXPECT_EQ(boundary.detachedInput().value(documentID).first().documentID, otherDocument);
    EXPECT_FALSE(boundary.detachedInput().contains(otherDocument));
    EXPECT_TRUE(boundary.unknownDetachedDocumentIDs().contains(documentID));
    // A snapshot that names the wrong document is kept, but it does not count as a full account of
    // what the editor held. The document therefore gets a detached review and a missing input
    // review at the same time.
    EXPECT_EQ(boundary.missingInputReviews().size(), 1);
    EXPECT_EQ(boundary.detachedInputReviews().size(), 1);
}

TEST_F(DetachedInputTest, ReviewsAreListedByDocumentTextThenInDetachingOrder)
{
    const QUuid early = uuidStartingWith('1');
    const QUuid late = uuidStartingWith('E');
    // The late document is detached first, so a list in plain detaching order would begin with
    // "late 1". Within one document that order does hold: "late 1" comes before "late 2".
    detachTypedEditor(late, QString(), QStringLiteral("late 1"));
    detachTypedEditor(early, QString(), QStringLiteral("early 1"));
    detachTypedEditor(late, QString(), QStringLiteral("late 2"));
    detachGoneEditor(late);
    detachGoneEditor(early);
    QStringList texts;
    for (const Boundary::DetachedInputReview& review : boundary.detachedInputReviews())
        texts.append(review.snapshot.text);
    EXPECT_EQ(texts, (QStringList{"early 1", "late 1", "late 2"}));
    const QList<Boundary::MissingInputReview> missing = boundary.missingInputReviews();
    ASSERT_EQ(missing.size(), 2);
    EXPECT_EQ(missing[0].documentID, early);
    EXPECT_EQ(missing[1].documentID, late);
}

TEST_F(DetachedInputTest, OpeningACopyClearsOnlyTheInputTheCallerHasSeen)
{
    const QUuid second = QUuid::createUuid();
    detachTypedEditor(documentID, QString(), QStringLiteral("kept text"));
    detachTypedEditor(second, QString(), QStringLiteral("other"));
    // A copy of what the caller saw at this moment. clearDetachedInput compares such a copy with
    // what is kept now, so that input arriving later is not cleared unseen.
    const Boundary::DetachedInput seen = boundary.detachedInput();

    // Input that changed by one byte since the caller looked is left alone, and the caller still hears.
    Boundary::DetachedInput stale = seen;
    stale[documentID].first().text = QStringLiteral("kept texT");
    // Leaves only the outdated entry in the argument, so an empty result shows that the mismatch
    // stopped it.
    stale.remove(second);
    int changes = recoveryChanges;
    EXPECT_TRUE(boundary.clearDetachedInput(stale).isEmpty());
    EXPECT_EQ(recoveryChanges, changes + 1);
    EXPECT_EQ(boundary.detachedInputReviews().size(), 2);

    // What the workspace opened as a copy: exactly that document is cleared.
    const quint64 generation = boundary.registrationContext(documentID).generation;
    // Holds one of the two documents, with the list exactly as it was seen. The other document
    // must come through this call untouched.
    Boundary::DetachedInput opened;
    opened.insert(documentID, seen.value(documentID));
    const Boundary::DetachedInput cleared = boundary.clearDetachedInput(opened);
    EXPECT_EQ(cleared.keys(), QList<QUuid>{documentID});
    EXPECT_EQ(cleared.value(documentID).first().text, QStringLiteral("kept text"));
    EXPECT_FALSE(boundary.detachedInput().contains(documentID));
    EXPECT_EQ(boundary.registrationContext(documentID).generation, generation + 1);
    EXPECT_TRUE(boundary.editorsConfirmText(documentID, QString()));

    // Everything, for the rest; an unknown detached document keeps its empty list.
    detachGoneEditor(second);
    boundary.clearDetachedInput(std::nullopt);
    EXPECT_TRUE(boundary.detachedInputReviews().isEmpty());
    EXPECT_TRUE(boundary.detachedInput().value(second).isEmpty());
    EXPECT_TRUE(boundary.detachedInput().contains(second));
    EXPECT_TRUE(boundary.unknownDetachedDocumentIDs().contains(second));
}

TEST_F(DetachedInputTest, ProjectedInputOfAClosedDocumentIsDiscardedOnlyWhenNothingShowsIt)
{
    const auto visual = std::make_shared<FakeVisualEditor>("visual", documentID, QStringLiteral("source"));
    // The caret {13, 0} is the end of "display typed", which has thirteen units.
    visual->evidence = MarkdownProjectedInputEvidence{QStringLiteral("display typed"), {13, 0}, 4, std::nullopt};
    const Boundary::Registration registration = boundary.registerParticipant(visual, documentID);
    // It holds evidence, so its own snapshot is fine but detaching keeps the evidence.
    boundary.unregisterParticipant(registration, false);
    ASSERT_EQ(boundary.detachedInputReviews().size(), 1);
    const Boundary::DetachedInputReview review = boundary.detachedInputReviews().first();
    ASSERT_TRUE(review.snapshot.projectedInput);
    EXPECT_EQ(review.snapshot.projectedInput->displayText, QStringLiteral("display typed"));

    // Typed input without evidence cannot be discarded this way.
    const QUuid plainDocument = QUuid::createUuid();
    // The workspace callback would agree here, so the refusal rests on the review itself: its
    // snapshot carries no projected input.
    const Boundary::DetachedInputReview plain = detachTypedEditor(plainDocument, QString(), QStringLiteral("x"));
    EXPECT_EQ(boundaryError([&] { boundary.discardDetachedInputReview(plain, [] { return true; }); }),
              BoundaryCase::detachedUnconfirmedInput);

    // While any editor of the document is registered, even one that is gone.
    auto reopened = std::make_shared<FakeSourceEditor>("reopened", documentID, QStringLiteral("source"));
    const Boundary::Registration reopenedRegistration = boundary.registerParticipant(reopened, documentID);
    // Destroys the editor but not its registration. The entry alone is enough to refuse, because
    // the check looks at registrations and not at living editors.
    reopened.reset();
    EXPECT_EQ(boundaryError([&] { boundary.discardDetachedInputReview(review, [] { return true; }); }),
              BoundaryCase::detachedUnconfirmedInput);
    boundary.unregisterParticipant(reopenedRegistration, true);

    // A tab of the document is open: the workspace does not confirm.
    EXPECT_EQ(boundaryError([&] { boundary.discardDetachedInputReview(review, [] { return false; }); }),
              BoundaryCase::workspaceChanged);
    // An editor registering while the workspace is asked.
    EXPECT_EQ(boundaryError([&] {
                  boundary.discardDetachedInputReview(review, [&] {
                      // The first editor comes and goes within the callback, and the second stays
                      // registered. The check made before the callback had passed, so the change
                      // is found after it and reported as a changed workspace.
                      boundary.unregisterParticipant(
                          boundary.registerParticipant(
                              std::make_shared<FakeSourceEditor>("brief", documentID, QString()), documentID),
                          true);
                      boundary.registerParticipant(std::make_shared<FakeSourceEditor>("stays", documentID, QString()),
                                                   documentID);
                      return true;
                  });
              }),
              BoundaryCase::workspaceChanged);
    EXPECT_TRUE(boundary.isDetachedInputReviewValid(review));

    // Once nothing shows the document and the workspace confirms, the evidence goes.
    Boundary fresh;
    int changes = 0;
    fresh.setOnRecoveryChange([&] { ++changes; });
    const auto again = std::make_shared<FakeVisualEditor>("visual", documentID, QStringLiteral("source"));
    again->evidence = visual->evidence;
    EXPECT_FALSE(again->discardsOnDetach());
    fresh.unregisterParticipant(fresh.registerParticipant(again, documentID), again->discardsOnDetach());
    ASSERT_EQ(fresh.detachedInputReviews().size(), 1);
    const Boundary::DetachedInputReview freshReview = fresh.detachedInputReviews().first();
    std::optional<BoundaryCase> reentered;
    // The document is held while the workspace is asked, so the same request from inside the
    // callback is refused. The outer call is not disturbed by that and still discards the input.
    fresh.discardDetachedInputReview(freshReview, [&] {
        reentered = boundaryError([&] { fresh.discardDetachedInputReview(freshReview, [] { return true; }); });
        return true;
    });
    EXPECT_EQ(reentered, BoundaryCase::reentrantRequest);
    EXPECT_TRUE(fresh.detachedInput().isEmpty());
    EXPECT_EQ(changes, 2);
    // Registering, unregistering and discarding each raised the generation by one.
    EXPECT_EQ(fresh.registrationContext(documentID).generation, 3u);
}

TEST_F(DetachedInputTest, AVisualEditorWithoutEvidenceAndNothingPendingLeavesNothing)
{
    const auto visual = std::make_shared<FakeVisualEditor>("visual", documentID, QStringLiteral("source"));
    const Boundary::Registration registration = boundary.registerParticipant(visual, documentID);
    EXPECT_TRUE(visual->discardsOnDetach());
    boundary.unregisterParticipant(registration, visual->discardsOnDetach());
    EXPECT_TRUE(boundary.detachedInput().isEmpty());

    // With a prepared edit still open it cannot discard, and having no evidence it leaves missing input.
    const auto busy = std::make_shared<FakeVisualEditor>("busy", documentID, QStringLiteral("source"));
    const Boundary::Registration busyRegistration = boundary.registerParticipant(busy, documentID);
    // The caret {7, 0} is the end of "source!". The open edit is what turns the discard flag false
    // here, although the editor has no evidence to keep.
    busy->prepared = FakeVisualEditor::PreparedEdit{QStringLiteral("source!"), {7, 0}, false};
    EXPECT_FALSE(busy->discardsOnDetach());
    boundary.unregisterParticipant(busyRegistration, busy->discardsOnDetach());
    EXPECT_EQ(boundary.missingInputReviews().size(), 1);
}

TEST_F(DetachedInputTest, SettlingOperationsRefuseReentry)
{
    detachGoneEditor(documentID);
    const Boundary::MissingInputReview review = boundary.missingInputReviews().first();
    std::optional<BoundaryCase> inner;
    // Set after the detaching, so that it first runs when the review is resolved. The test on
    // inner keeps it to one attempt once a refusal has been recorded.
    boundary.setOnRecoveryChange([&] {
        if (!inner)
            inner = boundaryError([&] { boundary.resolveMissingInputReview(review); });
    });
    // The recovery callback runs while the document's operation still holds it.
    boundary.resolveMissingInputReview(review);
    EXPECT_EQ(inner, BoundaryCase::reentrantRequest);
}
