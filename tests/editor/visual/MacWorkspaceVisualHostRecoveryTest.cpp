/*
 * Checks what becomes of typed input that the visual editor shows but the document's owner has not
 * accepted. The fixture puts an endpoint that refuses on request under the editor, so a test can
 * make display and document differ and then follow the input onward. From the participant's
 * evidence it goes to the workspace's retained list and to an access object through which it can
 * be observed, reviewed and discarded, and closing the host hands it to the parent. A discard
 * follows a fixed order: review, validate, discard, then stage the source route for the current
 * revision. Input that was confirmed, or is still being composed, must leave nothing retained.
 */
#include "editor/visual/MacWorkspaceVisualHost.h"

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "editor/source/MarkdownTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/RefusingOwnerEndpoint.h"
#include "editor/visual/VisualHostFixture.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/MacProjectedInputRecoveryAccess.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/MacWorkspaceVisualOwnerEndpoint.h"
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Route = MacExperimentalEditorRoute;
using RouteCase = MacEditorRouteError::Case;
using BoundaryError = MarkdownEditorContentBoundaryError;

// One tab of a real workspace in a shown window, its source editor on the tab's route and a visual host mounted
// beside it, as the route host mounts one, over an owner endpoint that refuses on request.
struct RecoveryFixture : VisualHostFixture {
    // The same object as the base fixture's owner, kept under its own type so that tests can reach
    // the refusal flags.
    std::shared_ptr<test::RefusingOwnerEndpoint> refusingOwner;

    explicit RecoveryFixture(const QString& text) : VisualHostFixture(text)
    {
        // Installed before the switch to visual, so the editor works over the refusing endpoint
        // from the start.
        refusingOwner = std::make_shared<test::RefusingOwnerEndpoint>(ownerComponents(), documentID);
        owner = refusingOwner;
        switchToVisual();
        EXPECT_EQ(route->effectiveRoute(), Route::visual);
    }

    MacWorkspaceVisualHostCoordinator& coordinator() const { return host->coordinator(); }
    MacVisualWorkspaceTextView& view() const { return *host->textView(); }
    // Refers to the workspace's own list, so each call shows its present state and elements must
    // not be used after the list changes.
    const QList<MacRetainedProjectedInput>& retained() const
    {
        return w.launchRestore().retainedProjectedInputs();
    }
    qsizetype providerCount() const { return w.launchRestore().projectedInputProviders().size(); }
    // Returned by value, so a test can keep the access after the editor is gone. With no provider,
    // value(0) yields a default pair instead of reading past the end, and the expectation reports
    // the wrong count.
    MacProjectedInputRecoveryAccess access() const
    {
        EXPECT_EQ(providerCount(), 1);
        return w.launchRestore().projectedInputProviders().value(0).second;
    }

    // Puts the caret at a display offset and sends one key click per character. The character
    // travels as the event's text, so no key code has to be found for it; " typed" makes six
    // separate edits.
    void type(qsizetype at, const QString& text)
    {
        view().setSelectedRange(TextRange{at, 0});
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, &view(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // Types text the owner refuses: the view shows it, the document does not.
    void typeRefused(qsizetype at, const QString& text)
    {
        // The refusal lasts only for these keystrokes, so later edits and the closing of the host
        // meet an owner that accepts again.
        refusingOwner->refusesCommits = true;
        type(at, text);
        refusingOwner->refusesCommits = false;
    }
};

// Errors are wrapped as exception pointers because that is what the surface's error callback
// takes, which lets a test report one without provoking it.
std::exception_ptr inputInProgress()
{
    return std::make_exception_ptr(BoundaryError(BoundaryError::Case::inputInProgress));
}

// Gives the case of a route error the call throws, or nothing if it returns normally. Other
// exception types are not caught here and fail the test.
template <typename Call> std::optional<RouteCase> routeRefusal(Call call)
{
    try {
        call();
    } catch (const MacEditorRouteError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

TEST(MacWorkspaceVisualHostRecovery, ACompositionErrorIsOnlyAMessageAndKeepsNothing)
{
    RecoveryFixture f(QStringLiteral("Text\n"));
    // Created before the error is reported, since a spy counts only signals emitted after it
    // exists.
    QSignalSpy recoveryChanges(&f.w.announcements(), &WorkspaceAnnouncements::recoveryChanged);
    f.view().setSelectedRange(TextRange{4, 0});
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(&f.view(), &preedit);
    ASSERT_TRUE(f.coordinator().participant()->hasComposition());

    // The same error is handled differently by state: during a composition it becomes a status
    // message only, while with everything confirmed it goes to the parent, as a later test shows.
    f.coordinator().surface()->onError(inputInProgress());
    EXPECT_EQ(f.w.status().statusMessage(), localizedString(QStringLiteral("editor.content.inputInProgress")));
    EXPECT_TRUE(f.hostErrors.isEmpty());
    EXPECT_TRUE(f.retained().isEmpty());
    EXPECT_EQ(recoveryChanges.count(), 0);

    // The editor still offers the composition to a look, marked as one still being typed.
    const std::optional<MacProjectedRecoveryObservation> composing = f.access().observe();
    ASSERT_TRUE(composing);
    EXPECT_TRUE(composing->isActiveComposition);

    // Finished, it is the document's: nothing left to offer.
    QInputMethodEvent commit(QString(), {});
    // The commit replaces the preedit "ni", so an "s" at offset 4 turns "Text" into "Texts".
    commit.setCommitString(QStringLiteral("s"));
    QApplication::sendEvent(&f.view(), &commit);
    EXPECT_EQ(f.documentText(), QStringLiteral("Texts\n"));
    EXPECT_FALSE(f.access().observe());
    EXPECT_TRUE(f.w.editorContent().liveProjectedInputSnapshots().isEmpty());
}

TEST(MacWorkspaceVisualHostRecovery, InputTheOwnerRefusedIsRetainedOnceAndReachesTheParent)
{
    RecoveryFixture f(QStringLiteral("Hello world\n"));
    // Read before the refused typing, to show later that the retained input is tied to the
    // revision and raw text the owner had at that time.
    const MarkdownVisualOwnerRead before = f.w.editorRoutes().visualOwnerRead(f.documentID);
    EXPECT_TRUE(f.w.editorContent().liveProjectedInputSnapshots().isEmpty()) << "nothing unconfirmed yet";

    // The X goes in at offset 5, so the display reads "HelloX world" with the caret at 6 while the
    // document keeps "Hello world".
    f.typeRefused(5, QStringLiteral("X"));
    EXPECT_EQ(f.view().rawText(), QStringLiteral("HelloX world\n"));
    EXPECT_EQ(f.documentText(), QStringLiteral("Hello world\n"));
    ASSERT_EQ(f.hostErrors.size(), 1);
    ASSERT_TRUE(f.coordinator().participant()->holdsRecoveryEvidence());
    ASSERT_EQ(f.retained().size(), 1);

    // What is kept stands for the confirmed text, with the refused display beside it.
    const MarkdownEditorContentSnapshot& kept = f.retained().first().snapshot;
    EXPECT_EQ(kept.documentID, f.documentID);
    EXPECT_EQ(kept.text, QStringLiteral("Hello world\n"));
    EXPECT_EQ(kept.acknowledgedText, QStringLiteral("Hello world\n"));
    // This selection belongs to the confirmed text and stays at the start; the caret at 6 is
    // recorded with the projected input, because it counts characters of the refused display.
    EXPECT_EQ(kept.selection, (DocumentTextRange{0, 0}));
    // Pending although text and acknowledged text are equal: the difference lies only in the
    // projected input, so comparing the two texts would miss it.
    EXPECT_TRUE(kept.hasPendingChanges);
    ASSERT_TRUE(kept.projectedInput);
    EXPECT_EQ(kept.projectedInput->displayText, QStringLiteral("HelloX world\n"));
    EXPECT_EQ(kept.projectedInput->displaySelection, (DocumentTextRange{6, 0}));
    EXPECT_EQ(kept.projectedInput->sourceRevision, before.revision.revision);
    ASSERT_TRUE(kept.projectedInput->confirmedRawSnapshot);
    EXPECT_TRUE(*kept.projectedInput->confirmedRawSnapshot == before.rawSnapshot);

    // Asks the live editor for its own view of the same input; it must agree with the retained
    // copy, down to an exact snapshot match.
    const std::optional<MacProjectedRecoveryObservation> observed = f.coordinator().observeProjectedInput();
    ASSERT_TRUE(observed);
    EXPECT_EQ(observed->registration, *f.coordinator().contentRegistration());
    EXPECT_EQ(observed->ownerRevision, f.w.editorRoutes().visualOwnerRead(f.documentID).revision);
    EXPECT_FALSE(observed->isActiveComposition);
    EXPECT_EQ(observed->evidence.confirmedSource, f.coordinator().participant()->recoveryEvidence()->confirmedSource);
    EXPECT_EQ(observed->evidence.candidateDisplay, QStringLiteral("HelloX world\n"));
    EXPECT_EQ(observed->evidence.confirmedDisplay, QStringLiteral("Hello world\n"));
    EXPECT_TRUE(observed->snapshot.matchesExactly(kept));
    EXPECT_EQ(f.w.editorContent().liveProjectedInputSnapshots().size(), 1);

    // Another error over the same input keeps no second copy, but the parent hears of it.
    f.coordinator().surface()->onError(std::make_exception_ptr(MacEditorRouteError(RouteCase::ownerChanged)));
    // The count rises from one to two because the parent is told of every error here, while the
    // retained list is keyed to the input and stays at one.
    EXPECT_EQ(f.hostErrors.size(), 2);
    EXPECT_EQ(f.retained().size(), 1);

    // Closing the tab hands the evidence on; the kept input outlives the editor, its provider does not.
    f.closeHost();
    ASSERT_EQ(f.recoveries.size(), 1);
    EXPECT_EQ(f.recoveries.first().candidateDisplay, QStringLiteral("HelloX world\n"));
    EXPECT_EQ(f.recoveries.first().confirmedSource, QStringLiteral("Hello world\n"));
    EXPECT_EQ(f.providerCount(), 0);
    EXPECT_TRUE(f.w.editorContent().liveProjectedInputSnapshots().isEmpty());
    EXPECT_EQ(f.retained().size(), 1);
    // Lets queued work run, to show that nothing scheduled by the close removes the retained input
    // afterwards.
    QApplication::processEvents();
    EXPECT_EQ(f.retained().size(), 1);
}

// Nothing may be retained in two situations: there is no unconfirmed input, or there is some but
// the owner cannot be read to tie it to a confirmed state.
TEST(MacWorkspaceVisualHostRecovery, AnErrorWithNothingToRecoverOnlyReachesTheParent)
{
    struct Case {
        const char* name;
        std::function<void(RecoveryFixture&)> arrange;
        std::exception_ptr error;
    };
    const QList<Case> cases = {
        {"everything confirmed", [](RecoveryFixture& f) { f.type(4, QStringLiteral("s")); }, inputInProgress()},
        {"another error, everything confirmed", [](RecoveryFixture&) {},
         std::make_exception_ptr(MacEditorRouteError(RouteCase::ownerChanged))},
        {"the owner cannot be read",
         [](RecoveryFixture& f) {
             f.typeRefused(4, QStringLiteral("s"));
             // The refused typing has already retained a copy and reported an error. Both are
             // wiped before reads are refused, so the checks below count only what the reported
             // error adds.
             f.w.launchRestore().setRetainedProjectedInputs({});
             f.hostErrors.clear();
             f.refusingOwner->refusesReads = true;
         },
         inputInProgress()},
    };
    for (const Case& c : cases) {
        RecoveryFixture f(QStringLiteral("Text\n"));
        c.arrange(f);
        f.coordinator().surface()->onError(c.error);
        EXPECT_EQ(f.hostErrors.size(), 1) << c.name;
        EXPECT_TRUE(f.retained().isEmpty()) << c.name;
        // Reads are allowed again before the fixture is torn down at the end of the iteration.
        f.refusingOwner->refusesReads = false;
    }
}

// The counterpart of the refused input: a provider is registered as long as the host lives, but
// with all typing accepted it has nothing to show, and the close passes on no evidence and
// announces no recovery change.
TEST(MacWorkspaceVisualHostRecovery, ASettledHostOffersNothingAndLeavesNothingBehind)
{
    RecoveryFixture f(QStringLiteral("Text\n"));
    QSignalSpy recoveryChanges(&f.w.announcements(), &WorkspaceAnnouncements::recoveryChanged);
    ASSERT_TRUE(f.coordinator().providerID());
    EXPECT_EQ(f.providerCount(), 1);
    f.type(4, QStringLiteral(" typed"));
    EXPECT_EQ(f.documentText(), QStringLiteral("Text typed\n"));
    EXPECT_FALSE(f.access().observe());
    EXPECT_TRUE(f.w.editorContent().liveProjectedInputSnapshots().isEmpty());

    f.closeHost();
    QApplication::processEvents();
    EXPECT_TRUE(f.recoveries.isEmpty());
    EXPECT_TRUE(f.retained().isEmpty());
    EXPECT_EQ(f.providerCount(), 0);
    EXPECT_EQ(recoveryChanges.count(), 0);
    // With the host closed, no leftover visual registration may stand in the way of confirming the
    // tab's content.
    EXPECT_TRUE(f.w.editorContent().confirmEditorContent(f.documentID, false));
}

TEST(MacWorkspaceVisualHostRecovery, ADiscardThroughTheAccessGivesTheTabBackToTheOwnersText)
{
    RecoveryFixture f(QStringLiteral("Hello world\n"));
    f.typeRefused(5, QStringLiteral("X"));
    ASSERT_TRUE(f.coordinator().participant()->holdsRecoveryEvidence());
    // Taken while the visual editor is live and used through the whole discard, including after
    // the editor has been retired.
    const MacProjectedInputRecoveryAccess access = f.access();
    const std::optional<MarkdownEditorContentBoundary::Registration> sourceRegistration = access.sourceRegistration();
    ASSERT_TRUE(sourceRegistration);
    EXPECT_EQ(sourceRegistration, f.source->coordinator()->contentRegistration());

    // The review pairs the refused display with the owner's text at this moment. Validate and
    // discard both receive it, so they act on what was reviewed.
    const MarkdownVisualEditorContentParticipant::DiscardReview review = access.review();
    EXPECT_EQ(review.evidence.candidateDisplay, QStringLiteral("HelloX world\n"));
    EXPECT_EQ(review.sourceOwner.source, QStringLiteral("Hello world\n"));
    access.validate(review);
    // Also needs the source editor's registration, since that editor is the one left to answer for
    // the document afterwards.
    access.discard(review, *sourceRegistration);

    // The discard retires the visual editor but does not move the tab: the route stays visual
    // until the source is staged below.
    EXPECT_TRUE(f.coordinator().participant()->isSuspended());
    EXPECT_FALSE(f.coordinator().contentRegistration());
    EXPECT_FALSE(access.observe()) << "a retired editor offers nothing";
    EXPECT_TRUE(f.w.editorContent().liveProjectedInputSnapshots().isEmpty());
    EXPECT_EQ(f.source->textView().rawText(), QStringLiteral("Hello world\n"));
    EXPECT_EQ(f.documentText(), QStringLiteral("Hello world\n"));
    // No dead visual entry: the source editor alone vouches for the document.
    EXPECT_TRUE(f.w.editorContentBoundary().editorsConfirmText(f.documentID, QStringLiteral("Hello world\n")));

    // Staging for a revision the tab is no longer at changes nothing; the current one returns the tab to source.
    MarkdownWorkspaceEditingState::EditorRevision stale =
        f.w.editorRoutes().visualOwnerRead(f.documentID).revision;
    // One past the current revision is enough to make it a mismatch, and the refusal must leave
    // the route untouched.
    ++stale.revision;
    EXPECT_EQ(routeRefusal([&] { access.stageSource(stale); }), RouteCase::ownerChanged);
    EXPECT_EQ(f.route->effectiveRoute(), Route::visual);
    access.stageSource(f.w.editorRoutes().visualOwnerRead(f.documentID).revision);
    EXPECT_EQ(f.route->effectiveRoute(), Route::source);
    // The successful staging detaches the host and removes its provider, and the discarded "HelloX
    // world" is not handed to the parent.
    EXPECT_TRUE(f.coordinator().didDetach());
    EXPECT_EQ(f.providerCount(), 0);
    EXPECT_TRUE(f.recoveries.isEmpty()) << "the discarded input is no evidence";
}

TEST(MacWorkspaceVisualHostRecovery, TheAccessOfAGoneEditorAnswersUnavailable)
{
    RecoveryFixture f(QStringLiteral("Hello world\n"));
    f.typeRefused(5, QStringLiteral("X"));
    const MacProjectedInputRecoveryAccess access = f.access();
    const MarkdownVisualEditorContentParticipant::DiscardReview review = access.review();
    // The registration, the review and the revision are all collected while the editor lives. The
    // calls after the close therefore get well-formed arguments, and their refusal comes from the
    // missing editor.
    const MarkdownEditorContentBoundary::Registration sourceRegistration = *access.sourceRegistration();
    const MarkdownWorkspaceEditingState::EditorRevision revision =
        f.w.editorRoutes().visualOwnerRead(f.documentID).revision;

    f.closeHost();
    // The two queries answer with an empty optional, while the four calls below throw the
    // unavailable case, so callers have to handle both forms.
    EXPECT_FALSE(access.observe());
    EXPECT_FALSE(access.sourceRegistration());
    EXPECT_EQ(routeRefusal([&] { access.review(); }), RouteCase::unavailable);
    EXPECT_EQ(routeRefusal([&] { access.validate(review); }), RouteCase::unavailable);
    EXPECT_EQ(routeRefusal([&] { access.discard(review, sourceRegistration); }), RouteCase::unavailable);
    EXPECT_EQ(routeRefusal([&] { access.stageSource(revision); }), RouteCase::unavailable);
    EXPECT_EQ(f.source->textView().rawText(), QStringLiteral("Hello world\n"));
}

} // namespace
} // namespace lumaroo
