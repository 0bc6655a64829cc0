/*
 * Takes unconfirmed input in a visual editor back to the source editor of its tab and checks what
 * reaches the store, the editor and the user at each point where that can stop. ScriptedLiveEditor
 * stands behind the access callbacks that the workspace calls, and LiveReturnSetup registers it
 * with a workspace fixture under a provider ID. A test first makes a review of the live input and
 * then restores it. A full return validates the review, writes a record, discards the input into
 * the source editor and stages the source. Tests script a refusal or change the editor between
 * those steps, then read the message, the logged calls, the pending writes and the stored records.
 */
#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "platform/localization/Localization.h"
#include "support/HeldThreadPool.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/recovery/MacLiveProjectedInputReview.h"
#include "workspace/recovery/ProjectedRecoveryFixture.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

using test::finish;
using BoundaryError = MarkdownEditorContentBoundaryError;
using Registration = MarkdownEditorContentBoundary::Registration;
using Revision = MarkdownWorkspaceEditingState::EditorRevision;
using Store = MarkdownProjectedInputRecoveryStore;

// A live visual editor as the recovery sheet reaches it: the input it shows, the source editor of its tab, and
// what the workspace asked of it. Refusals are scripted per call.
struct ScriptedLiveEditor {
    // Empty stands for an editor with no unconfirmed input. The review callback reads through it
    // unchecked, so it must be set whenever a review is asked for.
    std::optional<MacProjectedRecoveryObservation> shown;
    std::optional<Registration> source;
    // liveEditor() puts the setup's document ID in here. The random IDs make the later comparison
    // with stagedAt meaningful, because an equal value must have travelled through the review.
    Revision ownerRevision{QUuid(), 4, QUuid::createUuid(), QUuid::createUuid()};
    std::optional<BoundaryError::Case> reviewRefusal;
    std::optional<BoundaryError::Case> validateRefusal;
    std::optional<BoundaryError::Case> discardRefusal;
    std::optional<BoundaryError::Case> stageRefusal;
    // Makes the review carry a fresh registration ID while its evidence still matches what is
    // shown, so the registration is the one thing that differs.
    bool reviewsAnotherRegistration = false;
    // Holds validate, discard and stage in call order. A call is logged before its refusal is
    // thrown, so a refused step appears here too; observing and reviewing leave no entry.
    QStringList calls;
    // Set on a discard that was not refused, as stagedAt is for staging, so an empty value means
    // the step had no effect.
    std::optional<Registration> discardedInto;
    std::optional<Revision> stagedAt;
};

// The callbacks share ownership of the editor, which keeps it alive as long as the workspace holds
// them. They read its fields at call time, so a test can change the script after registration and
// even while a return is running.
MacProjectedInputRecoveryAccess accessTo(const std::shared_ptr<ScriptedLiveEditor>& editor)
{
    using DiscardReview = MacProjectedInputRecoveryAccess::DiscardReview;
    MacProjectedInputRecoveryAccess access;
    access.observe = [editor] { return editor->shown; };
    access.review = [editor] {
        if (editor->reviewRefusal)
            throw BoundaryError(*editor->reviewRefusal);
        DiscardReview review;
        review.registration = editor->shown->registration;
        if (editor->reviewsAnotherRegistration)
            review.registration.id = QUuid::createUuid();
        review.sourceOwner.revision = editor->ownerRevision;
        review.sourceOwner.source = editor->shown->evidence.confirmedSource;
        review.evidence = editor->shown->evidence;
        return review;
    };
    access.validate = [editor](const DiscardReview&) {
        editor->calls.append(QStringLiteral("validate"));
        if (editor->validateRefusal)
            throw BoundaryError(*editor->validateRefusal);
    };
    // A refusal leaves the input on show, so the same editor can be returned again. Success
    // empties it, and from then on observe reports nothing.
    access.discard = [editor](const DiscardReview&, const Registration& source) {
        editor->calls.append(QStringLiteral("discard"));
        if (editor->discardRefusal)
            throw BoundaryError(*editor->discardRefusal);
        editor->discardedInto = source;
        editor->shown.reset();
    };
    access.sourceRegistration = [editor] { return editor->source; };
    access.stageSource = [editor](const Revision& revision) {
        editor->calls.append(QStringLiteral("stage"));
        if (editor->stageRefusal)
            throw BoundaryError(*editor->stageRefusal);
        editor->stagedAt = revision;
    };
    return access;
}

// One workspace with its own store; a table's cases each make their own.
struct LiveReturnSetup {
    test::WorkspaceFixture w;
    QUuid document = QUuid::createUuid();

    // A live editor over "source" showing `display`, with a source editor of its own.
    std::pair<QUuid, std::shared_ptr<ScriptedLiveEditor>> liveEditor(const QString& display)
    {
        auto editor = std::make_shared<ScriptedLiveEditor>();
        editor->shown = test::observationOf(test::visualEvidence(document, QStringLiteral("source"), display));
        editor->source = Registration{QUuid::createUuid(), document};
        editor->ownerRevision.documentID = document;
        // The ID addresses the editor in workspace calls and pending writes; the pointer lets the
        // test script it and read its log.
        return {w.editorContent().registerProjectedInputProvider(accessTo(editor)), editor};
    }

    std::optional<QString> message() { return w.launchRestore().projectedRecoveryMessage(); }
    // Wraps a description as a failed return reports it. A failed review shows the bare
    // description instead, so the test of review making does not use this helper.
    QString failure(const QString& description) const
    {
        return w.localization.localizedFormat(QStringLiteral("visual.recovery.message12"), {description});
    }
    QString failure(BoundaryError::Case errorCase) const
    {
        return failure(QString::fromUtf8(BoundaryError(errorCase).what()));
    }
    // Uses EXPECT because ASSERT needs a function that returns void. After a failure it hands back
    // an empty review, so the test goes on without reading an empty optional.
    MacLiveProjectedInputReview reviewOf(const QUuid& providerID)
    {
        const std::optional<MacLiveProjectedInputReview> review =
            w.projectedRecovery().makeLiveProjectedInputReview(providerID);
        EXPECT_TRUE(review);
        return review ? *review : MacLiveProjectedInputReview{};
    }
};

// Single-case tests use the inherited setup directly. Tables build a LiveReturnSetup per case
// instead, so busy flags, messages and records left by one case cannot decide the next.
struct LiveProjectedInputReturn : ::testing::Test, LiveReturnSetup {};

TEST_F(LiveProjectedInputReturn, ReturnSavesTheInputDiscardsItAndGivesTheTabBackToTheSource)
{
    const auto [providerID, editor] = liveEditor(QStringLiteral("source typed"));
    // An earlier look at the same input, and one at other input of the same document.
    w.editorContent().retainProjectedInput(editor->shown->snapshot);
    // Same document and source, different display text: matching on the document or source alone
    // would wrongly take this copy along with the equal one.
    w.editorContent().retainProjectedInput(
        test::retainedSnapshot(document, QStringLiteral("source"), QStringLiteral("other")));
    const QList<MacRetainedProjectedInput> retained = w.launchRestore().retainedProjectedInputs();
    ASSERT_EQ(retained.size(), 2);

    const MacLiveProjectedInputReview review = reviewOf(providerID);
    // The copy retained first equals the live input and is named in the review; the one showing
    // "other" is not.
    EXPECT_EQ(review.retainedIDs, QList<QUuid>{retained[0].id});
    EXPECT_EQ(review.source, *editor->source);

    EXPECT_TRUE(finish(w.projectedRecovery().restoreLiveProjectedInput(review)));
    EXPECT_EQ(message(), localizedString(QStringLiteral("visual.recovery.message11")));
    // The order protects the input: validation comes before anything is written, and the discard
    // has to wait until the record exists. Staging is last because it gives the tab to a source
    // that has already received the discard.
    EXPECT_EQ(editor->calls, (QStringList{"validate", "discard", "stage"}));
    EXPECT_EQ(editor->discardedInto, *editor->source);
    // The owner revision taken at review time must arrive at staging unchanged.
    EXPECT_EQ(editor->stagedAt, editor->ownerRevision);
    EXPECT_FALSE(w.projectedRecovery().isPersistingProjectedRecovery());

    // The input is safe in the store and listed; the equal retained copy is gone, the other one stays.
    ASSERT_EQ(w.launchRestore().projectedRecoveryRecords().size(), 1);
    const Store::Record record = w.launchRestore().projectedRecoveryRecords().front();
    EXPECT_EQ(record.payload.displayText, QStringLiteral("source typed"));
    // The pending write is keyed by provider ID and shares its evidence ID with the stored record,
    // which ties a live editor to its record.
    EXPECT_EQ(record.payload.evidenceID, w.projectedRecovery().projectedPendingWrites().value(providerID).evidenceID);
    ASSERT_EQ(w.launchRestore().retainedProjectedInputs().size(), 1);
    EXPECT_EQ(w.launchRestore().retainedProjectedInputs().front().id, retained[1].id);
    // The entry kept under the retained ID has to go together with the copy it belonged to.
    EXPECT_FALSE(w.projectedRecovery().retainedProjectedRecords().contains(retained[0].id));
    EXPECT_TRUE(w.projectedRecovery().canRemoveProjectedRecoveryRecord(record)) << "nothing holds the input any more";
}

// The review is made before the obstacle is set up, so the refusal comes from the return itself
// and not from making the review.
TEST_F(LiveProjectedInputReturn, RefusedUpFrontWithoutAMessageOrAWrite)
{
    struct Case {
        const char* what;
        std::function<void(LiveReturnSetup&, const QUuid&)> arrange;
    };
    const QList<Case> cases = {
        {"the editor went away",
         [](auto& t, const QUuid& id) { t.w.editorContent().removeProjectedInputProvider(id); }},
        {"a file recovery action runs",
         [](auto& t, const QUuid&) { t.w.fileOperations().setIsFileRecoveryBusy(true); }},
        {"another recovery action holds the store",
         [](auto& t, const QUuid&) { t.w.projectedRecovery().setIsPersistingProjectedRecovery(true); }},
        {"no store", [](auto& t, const QUuid&) { t.w.launchRestore().setProjectedRecoveryStore(nullptr); }},
    };
    for (const Case& c : cases) {
        LiveReturnSetup t;
        const auto [providerID, editor] = t.liveEditor(QStringLiteral("source typed"));
        const MacLiveProjectedInputReview review = t.reviewOf(providerID);
        // Cleared so that a message found afterwards can only come from the steps below.
        t.w.projectedRecovery().setProjectedRecoveryMessage(std::nullopt);
        c.arrange(t, providerID);
        EXPECT_FALSE(finish(t.w.projectedRecovery().restoreLiveProjectedInput(review))) << c.what;
        EXPECT_FALSE(t.message()) << c.what;
        // Not even validation is reached, and with no pending write no evidence ID has been
        // assigned either.
        EXPECT_TRUE(editor->calls.isEmpty()) << c.what;
        EXPECT_TRUE(editor->shown) << c.what;
        EXPECT_TRUE(t.w.projectedRecovery().projectedPendingWrites().isEmpty()) << c.what;
    }

    // A persistence run in progress holds the return back too.
    const auto [providerID, editor] = liveEditor(QStringLiteral("source typed"));
    const MacLiveProjectedInputReview review = reviewOf(providerID);
    // The task starts running when called and is kept unfinished in a variable, so the return
    // below meets a run already under way.
    QCoro::Task<bool> running = w.projectedRecovery().persistProjectedRecoveryRecords();
    w.projectedRecovery().setProjectedRecoveryMessage(std::nullopt);
    EXPECT_FALSE(finish(w.projectedRecovery().restoreLiveProjectedInput(review)));
    EXPECT_TRUE(editor->calls.isEmpty());
    // The refused return must not disturb the run it met, which still completes successfully.
    EXPECT_TRUE(finish(std::move(running)));
}

TEST_F(LiveProjectedInputReturn, AReviewTheEditorNoLongerAcceptsWritesNothing)
{
    const auto [providerID, editor] = liveEditor(QStringLiteral("source typed"));
    const MacLiveProjectedInputReview review = reviewOf(providerID);
    // Set after the review was made, so the review itself succeeds and the return is the first to
    // meet the refusal.
    editor->validateRefusal = BoundaryError::Case::unconfirmedNativeText;
    EXPECT_FALSE(finish(w.projectedRecovery().restoreLiveProjectedInput(review)));
    // Unlike the refusals up front, this one is reported, because the return had already begun.
    // The busy flag must be cleared on this path as well, or later recovery actions would be held
    // back.
    EXPECT_EQ(message(), failure(BoundaryError::Case::unconfirmedNativeText));
    EXPECT_FALSE(w.projectedRecovery().isPersistingProjectedRecovery());
    EXPECT_TRUE(w.projectedRecovery().projectedPendingWrites().isEmpty());
    EXPECT_EQ(test::storedRecordCount(w), 0);
}

// The return suspends while its record is written, and the workspace can change in that time. What
// was reviewed must therefore still hold afterwards, before the editor's input is discarded.
TEST_F(LiveProjectedInputReturn, AChangeWhileTheRecordIsWrittenKeepsTheInputAndTheRecord)
{
    struct Case {
        const char* what;
        std::function<void(LiveReturnSetup&, ScriptedLiveEditor&)> change;
    };
    const QList<Case> cases = {
        {"the user types on",
         [](auto& t, ScriptedLiveEditor& editor) {
             // Same document and source, but the display text goes from "source typed" to "source
             // typed more", so the record being written no longer covers what the editor shows.
             editor.shown = test::observationOf(
                 test::visualEvidence(t.document, QStringLiteral("source"), QStringLiteral("source typed more")));
         }},
        {"another visual editor takes input",
         [](auto& t, ScriptedLiveEditor&) { t.liveEditor(QStringLiteral("else")); }},
        {"the tab got another source editor",
         [](auto& t, ScriptedLiveEditor& editor) {
             // The document stays the same and the registration ID is new, so it no longer equals
             // the source named in the review.
             editor.source = Registration{QUuid::createUuid(), t.document};
         }},
        {"a file recovery action started",
         [](auto& t, ScriptedLiveEditor&) { t.w.fileOperations().setIsFileRecoveryBusy(true); }},
    };
    for (const Case& c : cases) {
        LiveReturnSetup t;
        const auto [providerID, editor] = t.liveEditor(QStringLiteral("source typed"));
        const MacLiveProjectedInputReview review = t.reviewOf(providerID);
        // Held, so that the change comes while the return still waits for its record.
        test::HeldThreadPool held;
        QCoro::Task<bool> returning = t.w.projectedRecovery().restoreLiveProjectedInput(review);
        // The flag is already up when the call hands back its unfinished task, which is what holds
        // off other recovery actions during the write.
        EXPECT_TRUE(t.w.projectedRecovery().isPersistingProjectedRecovery()) << c.what;
        c.change(t, *editor);
        held.release();
        EXPECT_FALSE(finish(std::move(returning))) << c.what;
        EXPECT_EQ(t.message(), t.failure(BoundaryError::Case::workspaceChanged)) << c.what;
        // A single validate entry shows that the change is noticed without asking the editor to
        // validate again, and that neither discard nor stage was tried.
        EXPECT_EQ(editor->calls, QStringList{"validate"}) << c.what << ": the editor keeps its input";
        EXPECT_FALSE(t.w.projectedRecovery().isPersistingProjectedRecovery()) << c.what;
        // The write is not undone: the input now exists both in the editor and in the store.
        EXPECT_EQ(test::storedRecordCount(t.w), 1) << c.what;
        // The pending write keeps its record, so a later return of unchanged input can find it
        // again.
        EXPECT_TRUE(t.w.projectedRecovery().projectedPendingWrites().value(providerID).record) << c.what;
    }
}

// The evidence ID identifies the input, not the attempt. Repeating an attempt with equal input
// must not pile up records, and different input must not pass for one already stored.
TEST_F(LiveProjectedInputReturn, TheSameInputKeepsItsEvidenceAndChangedInputGetsNewEvidence)
{
    const auto [providerID, editor] = liveEditor(QStringLiteral("source typed"));
    ASSERT_TRUE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    const QUuid earlier = w.projectedRecovery().projectedPendingWrites().value(providerID).evidenceID;

    // Unchanged input: the return finds the record the persistence run wrote.
    editor->discardRefusal = BoundaryError::Case::editorUnavailable;
    EXPECT_FALSE(finish(w.projectedRecovery().restoreLiveProjectedInput(reviewOf(providerID))));
    EXPECT_EQ(message(), failure(BoundaryError::Case::editorUnavailable));
    EXPECT_EQ(w.projectedRecovery().projectedPendingWrites().value(providerID).evidenceID, earlier);
    // Still one record: the return took over the one from the persistence run instead of writing
    // its own.
    EXPECT_EQ(test::storedRecordCount(w), 1);

    // Changed input is other input: a new identifier and a second record.
    editor->discardRefusal.reset();
    // Replaces the input under the same provider, so a pending write looked up by provider ID
    // alone would still point at the record for "source typed".
    editor->shown =
        test::observationOf(test::visualEvidence(document, QStringLiteral("source"), QStringLiteral("new")));
    EXPECT_TRUE(finish(w.projectedRecovery().restoreLiveProjectedInput(reviewOf(providerID))));
    const MacProjectedRecoveryPendingWrite now = w.projectedRecovery().projectedPendingWrites().value(providerID);
    EXPECT_NE(now.evidenceID, earlier);
    ASSERT_TRUE(now.record);
    EXPECT_EQ(now.record->payload.evidenceID, now.evidenceID);
    // One record for "source typed" and one for "new". The pending write moved on to the new
    // evidence, but the earlier record stays in the store.
    EXPECT_EQ(test::storedRecordCount(w), 2);
}

// Once the discard has succeeded the editor no longer shows the input, so the record must survive
// a failure in the last step.
TEST_F(LiveProjectedInputReturn, AFailedStageLeavesTheDiscardedInputInItsRecord)
{
    const auto [providerID, editor] = liveEditor(QStringLiteral("source typed"));
    w.editorContent().retainProjectedInput(editor->shown->snapshot);
    // Read before the return, because the retained copy is gone afterwards and its ID could not be
    // looked up.
    const QUuid retainedID = w.launchRestore().retainedProjectedInputs().front().id;
    editor->stageRefusal = BoundaryError::Case::editorUnavailable;
    EXPECT_FALSE(finish(w.projectedRecovery().restoreLiveProjectedInput(reviewOf(providerID))));
    EXPECT_EQ(message(), failure(BoundaryError::Case::editorUnavailable));
    EXPECT_EQ(editor->calls, (QStringList{"validate", "discard", "stage"}));
    EXPECT_FALSE(w.projectedRecovery().isPersistingProjectedRecovery());
    EXPECT_EQ(test::storedRecordCount(w), 1);
    // The equal retained copy is cleaned up even though the return reports failure, since the
    // record already holds that input.
    EXPECT_TRUE(w.launchRestore().retainedProjectedInputs().isEmpty());
    EXPECT_FALSE(w.projectedRecovery().retainedProjectedRecords().contains(retainedID));
}

TEST_F(LiveProjectedInputReturn, AReviewIsMadeOnlyOfLiveInputWithASourceEditor)
{
    struct Case {
        const char* what;
        std::function<void(LiveReturnSetup&, const QUuid&, ScriptedLiveEditor&)> arrange;
        // Empty means the request is turned down silently. Unmet preconditions do that; a review
        // that was attempted and failed leaves a message.
        std::optional<BoundaryError::Case> message;
    };
    const QList<Case> cases = {
        {"busy", [](auto& t, auto&, auto&) { t.w.fileOperations().setIsFileRecoveryBusy(true); }, std::nullopt},
        {"persisting", [](auto& t, auto&, auto&) { t.w.projectedRecovery().setIsPersistingProjectedRecovery(true); },
         std::nullopt},
        {"unknown provider",
         [](auto& t, const QUuid& id, auto&) { t.w.editorContent().removeProjectedInputProvider(id); }, std::nullopt},
        {"nothing unconfirmed", [](auto&, auto&, ScriptedLiveEditor& e) { e.shown.reset(); }, std::nullopt},
        {"no source editor", [](auto&, auto&, ScriptedLiveEditor& e) { e.source.reset(); }, std::nullopt},
        {"the review fails",
         [](auto&, auto&, ScriptedLiveEditor& e) { e.reviewRefusal = BoundaryError::Case::inputInProgress; },
         BoundaryError::Case::inputInProgress},
        {"the review is of another registration",
         [](auto&, auto&, ScriptedLiveEditor& e) { e.reviewsAnotherRegistration = true; },
         BoundaryError::Case::workspaceChanged},
    };
    for (const Case& c : cases) {
        LiveReturnSetup t;
        const auto [providerID, editor] = t.liveEditor(QStringLiteral("source typed"));
        c.arrange(t, providerID, *editor);
        EXPECT_FALSE(t.w.projectedRecovery().makeLiveProjectedInputReview(providerID)) << c.what;
        if (c.message) {
            // The bare error text, without the wrapper that a failed return puts around it.
            EXPECT_EQ(t.message(), QString::fromUtf8(BoundaryError(*c.message).what())) << c.what;
        } else {
            EXPECT_FALSE(t.message()) << c.what;
        }
    }
}

TEST_F(LiveProjectedInputReturn, AnOpenCompositionAloneIsNoPendingInput)
{
    const auto [providerID, editor] = liveEditor(QStringLiteral("source typed"));
    // Changes just this flag and leaves the evidence in place, so the different answers below come
    // from the flag alone: true gives no pending input, false gives pending input.
    editor->shown->isActiveComposition = true;
    EXPECT_FALSE(w.projectedRecovery().hasPendingRecoveryInput());
    EXPECT_EQ(w.projectedRecovery().liveProjectedInputObservations().size(), 1) << "the sheet still lists it";
    editor->shown->isActiveComposition = false;
    EXPECT_TRUE(w.projectedRecovery().hasPendingRecoveryInput());
    // With nothing observed there is no pending input either, whatever the flag said before.
    editor->shown.reset();
    EXPECT_FALSE(w.projectedRecovery().hasPendingRecoveryInput());
}

} // namespace
} // namespace lumaroo
