/*
 * Follows visual input that outlived its editor until it is saved or given back. detach() leaves
 * such input in the boundary and yields a review; restoreDetachedProjectedInput() writes a record
 * for it first and lets the review go only if the return then succeeds. Earlier observations take
 * a second path: persistProjectedRecoveryRecords() stores them, and
 * discardRetainedProjectedInput() dismisses one once its record is there. Both paths share one
 * busy flag, and the tests check after each outcome that the flag is down and that input and
 * record are where they should be.
 */
#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "platform/localization/Localization.h"
#include "support/HeldThreadPool.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/recovery/ProjectedRecoveryFixture.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacEditorRouteControllerFixture.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

using test::FakeProvider;
using test::finish;
using BoundaryError = MarkdownEditorContentBoundaryError;
using Review = MarkdownEditorContentBoundary::DetachedInputReview;
using Store = MarkdownProjectedInputRecoveryStore;

// A workspace with its own store, and the visual input an editor of `document` left behind when it detached.
struct DetachedSetup {
    // Holds the whole state of one case, so that a test with a table can make a new one for each
    // row.
    test::WorkspaceFixture w;
    // A new identifier that belongs to no tab, so a test that leaves it alone works on a closed
    // document. To work on an open one, assign the result of openTab() before calling detach(),
    // which reads it.
    QUuid document = QUuid::createUuid();

    // An untitled tab showing `text`; its identifier is the document's.
    QUuid openTab(const QString& text)
    {
        w.documentOperations().newDocument();
        // The new document becomes the active tab, which is how its identifier is found.
        const QUuid id = *w.tabs().activeSessionID();
        // A copy of the list: the change to the tab reaches the workspace only with setSessions()
        // below.
        QList<DocumentSession> tabs = w.tabs().sessions();
        DocumentSession& tab = tabs[*indexOfSession(tabs, id)];
        tab.editingState.replaceMaterializedText(text, {0, 0}, DocumentEditOrigin::source);
        w.tabs().setSessions(tabs);
        return id;
    }
    // Edits the tab as the user would, giving it a new revision.
    void edit(const QUuid& id)
    {
        QList<DocumentSession> tabs = w.tabs().sessions();
        DocumentSession& tab = tabs[*indexOfSession(tabs, id)];
        // Turns "source" into "sourcemore", so the text no longer matches what the detached editor
        // started from.
        tab.editingState.replaceMaterializedText(tab.text() + QStringLiteral("more"), {0, 0},
                                                 DocumentEditOrigin::source);
        w.tabs().setSessions(tabs);
    }
    Review detach(const QString& source, const QString& display)
    {
        test::detachVisualEditor(w, document, source, display);
        const QList<Review> reviews = w.projectedRecovery().detachedProjectedInputReviews();
        // Expects one detachment per setup. If there is no review, value(0) answers an empty one,
        // so the test fails on its checks instead of reading past the list.
        EXPECT_EQ(reviews.size(), 1);
        return reviews.value(0);
    }

    std::optional<QString> message() { return w.launchRestore().projectedRecoveryMessage(); }
    QString failure(BoundaryError::Case errorCase) const
    {
        // Puts the error's own text into the localized sentence, so the tests name the expected
        // error case and not its wording.
        return w.localization.localizedFormat(QStringLiteral("visual.recovery.message15"),
                                              {QString::fromUtf8(BoundaryError(errorCase).what())});
    }
    // True while the boundary still accepts the review, that is, while the detached input has not
    // been settled.
    bool holds(const Review& review) { return w.editorContentBoundary().isDetachedInputReviewValid(review); }
};

// Inheriting the setup brings `w`, `document` and the helpers into the scope of each test body.
struct DetachedProjectedInput : ::testing::Test, DetachedSetup {};

TEST_F(DetachedProjectedInput, InputOfAClosedDocumentIsSavedThenDiscarded)
{
    const Review review = detach(QStringLiteral("source"), QStringLiteral("source typed"));
    // Two retained inputs for the same document: one equal to the review's snapshot, one with
    // another display text. They show that the return clears by content and not by document.
    w.editorContent().retainProjectedInput(review.snapshot);
    w.editorContent().retainProjectedInput(
        test::retainedSnapshot(document, QStringLiteral("source"), QStringLiteral("other")));
    // Noted before the return, because the list is shorter afterwards and this entry moves to the
    // front.
    const QUuid otherID = w.launchRestore().retainedProjectedInputs().at(1).id;

    // No tab has this document, so there is no editor to give the text to. A stored record is
    // enough for the return to succeed.
    EXPECT_TRUE(finish(w.projectedRecovery().restoreDetachedProjectedInput(review)));
    EXPECT_EQ(message(), localizedString(QStringLiteral("visual.recovery.message14")));
    EXPECT_FALSE(holds(review));
    EXPECT_FALSE(w.projectedRecovery().isPersistingProjectedRecovery());
    ASSERT_EQ(w.projectedRecovery().detachedProjectedWrites().size(), 1);
    // Copied out, because the record is used again after further calls into the workspace.
    const std::optional<Store::Record> record = w.projectedRecovery().detachedProjectedWrites().front().record;
    ASSERT_TRUE(record);
    EXPECT_EQ(record->payload.displayText, QStringLiteral("source typed"));
    EXPECT_EQ(test::storedRecordCount(w), 1) << "the record stays among the saved records";
    ASSERT_EQ(w.launchRestore().retainedProjectedInputs().size(), 1) << "only the equal retained copy goes";
    EXPECT_EQ(w.launchRestore().retainedProjectedInputs().front().id, otherID);
    // With the review settled, nothing in memory depends on the record any more, so the user may
    // remove it.
    EXPECT_TRUE(w.projectedRecovery().canRemoveProjectedRecoveryRecord(*record));
}

TEST_F(DetachedProjectedInput, AnOpenDocumentWithoutASourceEditorIsBroughtForwardAndKeepsItsInput)
{
    document = openTab(QStringLiteral("source"));
    const Review review = detach(QStringLiteral("source"), QStringLiteral("source typed"));
    // Moves the first tab into the background, so that the check on the active tab below can show
    // that it was brought forward.
    w.documentOperations().newDocument();
    ASSERT_NE(w.tabs().activeSessionID(), document);

    // The record is written before the missing source editor ends the attempt. The return fails,
    // but nothing is lost: the tab is active, the review is still valid and the record is stored.
    EXPECT_FALSE(finish(w.projectedRecovery().restoreDetachedProjectedInput(review)));
    EXPECT_EQ(message(), failure(BoundaryError::Case::editorUnavailable));
    EXPECT_EQ(w.tabs().activeSessionID(), document);
    EXPECT_TRUE(holds(review));
    EXPECT_EQ(test::storedRecordCount(w), 1);
    EXPECT_FALSE(w.projectedRecovery().isPersistingProjectedRecovery());

    // A second attempt writes under the same evidence: the record is found, not written again.
    const QUuid evidenceID = w.projectedRecovery().detachedProjectedWrites().front().evidenceID;
    // Must fail in the same way as before. The evidence identifier kept from the first attempt
    // leads to the existing record, so a user who tries repeatedly does not pile up copies.
    EXPECT_FALSE(finish(w.projectedRecovery().restoreDetachedProjectedInput(review)));
    ASSERT_EQ(w.projectedRecovery().detachedProjectedWrites().size(), 1);
    EXPECT_EQ(w.projectedRecovery().detachedProjectedWrites().front().evidenceID, evidenceID);
    EXPECT_EQ(w.projectedRecovery().detachedProjectedWrites().front().record->payload.evidenceID, evidenceID);
    EXPECT_EQ(test::storedRecordCount(w), 1);
    // The opposite of the closed document's case: there the review was settled and the record
    // could be removed, here it still stands.
    EXPECT_FALSE(w.projectedRecovery().canRemoveProjectedRecoveryRecord(
        *w.projectedRecovery().detachedProjectedWrites().front().record))
        << "the review still stands behind its record";
}

TEST_F(DetachedProjectedInput, WithASourceEditorTheTabGetsItsTextBackInTheSourceRoute)
{
    document = openTab(QStringLiteral("source"));
    const Review review = detach(QStringLiteral("source"), QStringLiteral("source typed"));
    // The source editor the tab's pane shows, registered with the boundary and on the tab's route.
    const auto editor = std::make_shared<test::FakeSourceEditor>("source", document, QStringLiteral("source"));
    // The registration ties the editor to the document in the boundary; the surface carries the
    // same registration, and the route gets the surface. All three parts are set up before the
    // return starts.
    const MarkdownEditorContentBoundary::Registration registration =
        w.editorContentBoundary().registerParticipant(editor, document);
    const auto surface = std::make_shared<test::FakeSourceSurface>(document, QStringLiteral("source"));
    surface->registration = registration;
    const std::shared_ptr<MacEditorRouteController> route = w.editorRoutes().makeEditorRouteController(document);
    route->source = surface;

    EXPECT_TRUE(finish(w.projectedRecovery().restoreDetachedProjectedInput(review)));
    EXPECT_EQ(message(), localizedString(QStringLiteral("visual.recovery.message14")));
    EXPECT_FALSE(holds(review));
    // The editor shows the document's confirmed source, not "source typed". The typed text is kept
    // in the stored record and is not written into the document.
    EXPECT_EQ(editor->viewText, QStringLiteral("source"));
    // The tab ends in the source route, whose text is the one just confirmed.
    EXPECT_EQ(route->effectiveRoute(), MacExperimentalEditorRoute::source);
    EXPECT_TRUE(surface->inputOn) << "the confirmed source takes input again";
    EXPECT_EQ(test::storedRecordCount(w), 1);
    EXPECT_FALSE(w.projectedRecovery().isPersistingProjectedRecovery());
}

TEST_F(DetachedProjectedInput, AChangeWhileTheRecordIsWrittenKeepsTheInputAndTheRecord)
{
    struct Case {
        const char* what;
        std::function<void(DetachedSetup&)> change;
    };
    // Three unrelated changes, each made after the return has started and before its record is
    // written. All three have to end in the same workspaceChanged error.
    const QList<Case> cases = {
        {"the user edits the document", [](DetachedSetup& t) { t.edit(t.document); }},
        {"a visual editor takes input",
         [](DetachedSetup& t) {
             // Another visual editor of the same document, now showing "live". Its input is newer
             // than the detached one.
             auto provider = std::make_shared<FakeProvider>();
             provider->shown = test::observationOf(
                 test::visualEvidence(t.document, QStringLiteral("source"), QStringLiteral("live")));
             test::registerProvider(t.w, provider);
         }},
        {"a file recovery action started", [](DetachedSetup& t) { t.w.fileOperations().setIsFileRecoveryBusy(true); }},
    };
    for (const Case& c : cases) {
        // A new workspace for each row, so that a busy flag or provider from one row cannot decide
        // the next.
        DetachedSetup t;
        t.document = t.openTab(QStringLiteral("source"));
        const Review review = t.detach(QStringLiteral("source"), QStringLiteral("source typed"));
        // Held, so that the change comes while the return still waits for its record.
        test::HeldThreadPool held;
        // The coroutine runs at once up to its first wait, so the busy flag is already up when the
        // call returns. From here until finish() the return is suspended.
        QCoro::Task<bool> returning = t.w.projectedRecovery().restoreDetachedProjectedInput(review);
        EXPECT_TRUE(t.w.projectedRecovery().isPersistingProjectedRecovery()) << c.what;
        c.change(t);
        // Has to come before finish(), which would otherwise wait for a record that cannot be
        // written.
        held.release();
        // The task can be moved but not copied, hence std::move.
        EXPECT_FALSE(finish(std::move(returning))) << c.what;
        EXPECT_EQ(t.message(), t.failure(BoundaryError::Case::workspaceChanged)) << c.what;
        EXPECT_TRUE(t.holds(review)) << c.what;
        // The write was already under way, so its record is kept even though the return was given
        // up.
        EXPECT_EQ(test::storedRecordCount(t.w), 1) << c.what;
        EXPECT_FALSE(t.w.projectedRecovery().isPersistingProjectedRecovery()) << c.what;
    }
}

TEST_F(DetachedProjectedInput, RefusedUpFrontWithoutAMessageOrAWrite)
{
    struct Case {
        const char* what;
        std::function<void(DetachedSetup&)> arrange;
    };
    // The conditions are in place before the call, unlike in the test above. A file recovery that
    // is already running refuses silently, while one that starts during the write produces a
    // message.
    const QList<Case> cases = {
        {"a file recovery action runs", [](DetachedSetup& t) { t.w.fileOperations().setIsFileRecoveryBusy(true); }},
        {"another recovery action holds the store",
         [](DetachedSetup& t) { t.w.projectedRecovery().setIsPersistingProjectedRecovery(true); }},
        {"the review was settled",
         [](DetachedSetup& t) { t.w.editorContentBoundary().clearDetachedInput(std::nullopt); }},
        {"no store", [](DetachedSetup& t) { t.w.launchRestore().setProjectedRecoveryStore(nullptr); }},
    };
    for (const Case& c : cases) {
        DetachedSetup t;
        const Review review = t.detach(QStringLiteral("source"), QStringLiteral("source typed"));
        // Cleared after detach(), so that a message found later can only have come after this
        // point.
        t.w.projectedRecovery().setProjectedRecoveryMessage(std::nullopt);
        c.arrange(t);
        EXPECT_FALSE(finish(t.w.projectedRecovery().restoreDetachedProjectedInput(review))) << c.what;
        EXPECT_FALSE(t.message()) << c.what;
        // An empty list means that the refusal came before an attempt was even noted, and so
        // before any write.
        EXPECT_TRUE(t.w.projectedRecovery().detachedProjectedWrites().isEmpty()) << c.what;
    }
}

TEST_F(DetachedProjectedInput, AnEarlierObservationIsDismissedOnlyOnceItsRecordReadsBack)
{
    const MarkdownEditorContentSnapshot snapshot =
        test::retainedSnapshot(document, QStringLiteral("source"), QStringLiteral("earlier"));
    w.editorContent().retainProjectedInput(snapshot);
    // A copy, since the successful dismissal further down removes the entry from the list.
    const MacRetainedProjectedInput input = w.launchRestore().retainedProjectedInputs().front();

    // No record yet: nothing happens.
    w.projectedRecovery().setProjectedRecoveryMessage(std::nullopt);
    finish(w.projectedRecovery().discardRetainedProjectedInput(input));
    EXPECT_EQ(w.launchRestore().retainedProjectedInputs().size(), 1);
    EXPECT_FALSE(message());

    ASSERT_TRUE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    // Records are found by the retained input's identifier; this entry is what the dismissal looks
    // for.
    ASSERT_TRUE(w.projectedRecovery().retainedProjectedRecords().contains(input.id));
    // Not while another recovery action holds the store.
    w.projectedRecovery().setProjectedRecoveryMessage(std::nullopt);
    w.projectedRecovery().setIsPersistingProjectedRecovery(true);
    finish(w.projectedRecovery().discardRetainedProjectedInput(input));
    EXPECT_EQ(w.launchRestore().retainedProjectedInputs().size(), 1);
    EXPECT_FALSE(message());
    // Raised by the test, so lowered by the test: the refused call leaves the flag as it found it.
    w.projectedRecovery().setIsPersistingProjectedRecovery(false);

    finish(w.projectedRecovery().discardRetainedProjectedInput(input));
    EXPECT_EQ(message(), localizedString(QStringLiteral("visual.recovery.message16")));
    EXPECT_TRUE(w.launchRestore().retainedProjectedInputs().isEmpty());
    // The link from the input to its record is dropped together with the input, while the stored
    // record itself remains for the list of saved records.
    EXPECT_FALSE(w.projectedRecovery().retainedProjectedRecords().contains(input.id));
    EXPECT_EQ(test::storedRecordCount(w), 1) << "the record stays";
    EXPECT_FALSE(w.projectedRecovery().isPersistingProjectedRecovery());
}

TEST_F(DetachedProjectedInput, AnEarlierObservationStillShownElsewhereIsNotDismissed)
{
    // Covers input that is still visible or still held by someone: dismissing the observation
    // would then hide something that is not settled.
    struct Case {
        const char* what;
        // Shows input elsewhere and answers its snapshot, which is then also retained.
        std::function<MarkdownEditorContentSnapshot(DetachedSetup&)> showElsewhere;
    };
    const QList<Case> cases = {
        {"a live editor shows it",
         [](DetachedSetup& t) {
             auto provider = std::make_shared<FakeProvider>();
             provider->shown = test::observationOf(
                 test::visualEvidence(t.document, QStringLiteral("source"), QStringLiteral("earlier")));
             test::registerProvider(t.w, provider);
             // The provider lives as long as the workspace's copy of its access.
             return provider->shown->snapshot;
         }},
        {"a detached review holds it",
         [](DetachedSetup& t) { return t.detach(QStringLiteral("source"), QStringLiteral("earlier")).snapshot; }},
    };
    for (const Case& c : cases) {
        DetachedSetup t;
        // Retains the very snapshot that is shown elsewhere, so the two are equal and the
        // dismissal has to notice it.
        t.w.editorContent().retainProjectedInput(c.showElsewhere(t));
        const MacRetainedProjectedInput input = t.w.launchRestore().retainedProjectedInputs().front();
        // The record is stored first. With it in place, the other holder is the one reason left
        // for refusing.
        ASSERT_TRUE(finish(t.w.projectedRecovery().persistProjectedRecoveryRecords())) << c.what;
        ASSERT_TRUE(t.w.projectedRecovery().retainedProjectedRecords().contains(input.id)) << c.what;
        t.w.projectedRecovery().setProjectedRecoveryMessage(std::nullopt);
        finish(t.w.projectedRecovery().discardRetainedProjectedInput(input));
        EXPECT_EQ(t.w.launchRestore().retainedProjectedInputs().size(), 1) << c.what;
        // The refusal is silent; the observation simply stays in the list.
        EXPECT_FALSE(t.message()) << c.what;
    }
}

TEST_F(DetachedProjectedInput, AnEarlierObservationWhoseRecordVanishedStays)
{
    w.editorContent().retainProjectedInput(
        test::retainedSnapshot(document, QStringLiteral("source"), QStringLiteral("earlier")));
    const MacRetainedProjectedInput input = w.launchRestore().retainedProjectedInputs().front();
    ASSERT_TRUE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    const Store::Record record = w.projectedRecovery().retainedProjectedRecords().value(input.id);
    // Removes the file without telling the workspace, which had noted the record as stored. The
    // dismissal therefore has to read the record back and may not rely on that note.
    ASSERT_TRUE(QFile::remove(QDir(test::projectedRecoveryFolder()).filePath(record.backing.fileName)));

    finish(w.projectedRecovery().discardRetainedProjectedInput(input));
    EXPECT_EQ(w.launchRestore().retainedProjectedInputs().size(), 1);
    // Unlike the silent refusals, this failure is reported. The test requires some text other than
    // the success message and leaves the wording open. The ASSERT protects the dereference on the
    // next line.
    ASSERT_TRUE(message());
    EXPECT_FALSE(message()->isEmpty());
    EXPECT_NE(message(), localizedString(QStringLiteral("visual.recovery.message16")));
}

} // namespace
} // namespace lumaroo
