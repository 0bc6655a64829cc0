/*
 * Drives the controller's operations beyond plain switching: navigation that falls back to the
 * source editor, link commands, recovery, settledness, review and invalidation. Most tests begin
 * in VisualTab, with the visual surface mounted, and tables of cases each disturb one condition
 * before the same call is made. A refusal is checked from several sides: the answer or exception,
 * the owner's reports, and the route, mounts and input switches that must stay in place.
 * Navigation has two steps, a review and its completion, and the cases change something between
 * them.
 */
#include "workspace/visual/MacEditorRouteController.h"

#include "MacEditorRouteControllerFixture.h"

#include <gtest/gtest.h>

namespace lumaroo::test {
namespace {

const QString unconfirmed = QStringLiteral("editor.content.unconfirmed");
const QString fallback = QStringLiteral("editor.navigation.sourceFallback");

// Starts on the visual route with the mount's own calls cleared from the log. The constructor uses
// EXPECT because a fatal ASSERT returns from its function, which a constructor does not allow.
struct VisualTab : RouteControllerFixture {
    VisualTab()
    {
        EXPECT_TRUE(showVisual());
        owner.calls.clear();
    }
};

TEST(MacEditorRouteControllerNavigation, FallsBackToTheSourceEditorWhenNothingMoved)
{
    VisualTab f;
    // The reading position of the visual editor, which the source editor must be told to hold
    // after the switch.
    f.visualSurface->anchor = 6;
    const MacEditorRouteController::SourceNavigationReview review = f.controller->routeMakeSourceNavigationReview();
    // The review records which route and which source registration it was made for; completion
    // compares them with those it finds.
    EXPECT_EQ(review.routeIdentity, f.controller->routeIdentity);
    EXPECT_EQ(review.sourceRegistration, *f.sourceSurface->registration);
    EXPECT_TRUE(f.controller->routeCompleteSourceNavigation(review));
    EXPECT_EQ(f.controller->effectiveRoute(), Route::source);
    EXPECT_EQ(f.owner.reports, QStringList{fallback});
    EXPECT_TRUE(f.sourceSurface->inputOn);
    EXPECT_EQ(f.sourceSurface->heldPositions, QList<qint64>{6});
}

TEST(MacEditorRouteControllerNavigation, ReviewIsRefusedOutsideTheVisualRoute)
{
    RouteControllerFixture onSource;
    // The tab still shows the source editor here, so there is no visual route to fall back from.
    EXPECT_THROW(onSource.controller->routeMakeSourceNavigationReview(), MacEditorRouteError);
    VisualTab unregistered;
    unregistered.sourceSurface->registration.reset();
    EXPECT_THROW(unregistered.controller->routeMakeSourceNavigationReview(), MacEditorRouteError);
}

TEST(MacEditorRouteControllerNavigation, ChangeBetweenReviewAndCompletionIsRefused)
{
    struct Case {
        const char* what;
        // Receives the review as well, so a case can alter either the tab or the review itself.
        std::function<void(VisualTab&, MacEditorRouteController::SourceNavigationReview&)> arrange;
    };
    const Case cases[] = {
        {"another revision", [](VisualTab& f, auto&) { f.owner.advance(); }},
        {"another source registration",
         [](VisualTab& f, auto&) {
             // The document is the same but the registration's ID is new, as if the editor had
             // been replaced since the review.
             f.sourceSurface->registration =
                 MarkdownEditorContentBoundary::Registration{QUuid::createUuid(), f.documentID};
         }},
        {"another route's review", [](VisualTab&, auto& review) { review.routeIdentity = QUuid::createUuid(); }},
        {"navigation not ready", [](VisualTab& f, auto&) { f.owner.ready = false; }},
        {"source editor gone", [](VisualTab& f, auto&) { f.controller->source.reset(); }},
        {"route invalidated", [](VisualTab& f, auto&) { f.controller->setInvalidated(true); }},
        // Found after the switch: the tab is already on the source editor, but the navigation is not performed.
        {"navigation stops being ready during the switch",
         [](VisualTab& f, auto&) {
             int asked = 0;
             // Answers true the first time and false from then on, so the check before the switch
             // passes and the one after it fails.
             f.controller->navigationIsReady = [asked](const MarkdownVisualOwnerRead&) mutable { return ++asked == 1; };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VisualTab f;
        MacEditorRouteController::SourceNavigationReview review = f.controller->routeMakeSourceNavigationReview();
        c.arrange(f, review);
        EXPECT_FALSE(f.controller->routeCompleteSourceNavigation(review));
        // One report for each refusal, and none of the fallback, which is reported when the
        // navigation succeeds.
        EXPECT_EQ(f.owner.reports, QStringList{unconfirmed});
        // That case fails after the switch has been made, so the route is already source; the
        // others must fail before it.
        if (std::string(c.what) != "navigation stops being ready during the switch") {
            EXPECT_EQ(f.controller->effectiveRoute(), Route::visual);
        }
    }
}

TEST(MacEditorRouteControllerLink, OpensTheLinkEditorOnceAndIgnoresANestedCommand)
{
    VisualTab f;
    // Sends a second link command from inside the first. Without the controller's guard it would
    // open the editor again, and each opening would run this hook once more.
    f.visualSurface->onLinkEdit = [&f] { f.controller->routeHandleLinkCommand(std::nullopt); };
    f.controller->routeHandleLinkCommand(f.owner.selection);
    EXPECT_EQ(f.visualSurface->linkEdits, 1);
    // The guard has to be released afterwards, which the second command below confirms by getting
    // through.
    EXPECT_FALSE(f.controller->isHandlingLinkCommand);
    EXPECT_TRUE(f.owner.reports.isEmpty());
    f.visualSurface->onLinkEdit = nullptr;
    f.controller->routeHandleLinkCommand(std::nullopt);
    EXPECT_EQ(f.visualSurface->linkEdits, 2);
}

TEST(MacEditorRouteControllerLink, RefusedCommandsAreReportedAndOpenNothing)
{
    struct Case {
        const char* what;
        std::function<void(VisualTab&)> arrange;
        // The selection the command was issued for. When empty there is nothing to compare; when
        // given it must equal the owner's, which is {8, 0} here and not {0, 3}.
        std::optional<DocumentTextRange> expected;
    };
    const Case cases[] = {
        {"selection no longer the document's", [](VisualTab&) {}, DocumentTextRange{0, 3}},
        {"source route shown", [](VisualTab& f) { ASSERT_TRUE(f.controller->routeTransition(Route::source)); },
         std::nullopt},
        {"invalidated", [](VisualTab& f) { f.controller->setInvalidated(true); }, std::nullopt},
        {"source editor gone", [](VisualTab& f) { f.controller->source.reset(); }, std::nullopt},
        {"visual editor without a participant", [](VisualTab& f) { f.visualSurface->registration.reset(); },
         std::nullopt},
        {"visual editor holds unconfirmed input", [](VisualTab& f) { f.visualSurface->type(QStringLiteral("x")); },
         std::nullopt},
        {"visual selection differs",
         [](VisualTab& f) {
             // The owner's selection stays at {8, 0}, so the two sides disagree about what the
             // link would be applied to.
             f.visualSurface->selection = {0, 1};
         },
         std::nullopt},
        {"navigation not ready", [](VisualTab& f) { f.owner.ready = false; }, std::nullopt},
        {"document moves on during the checks",
         [](VisualTab& f) {
             // The hook is set after the mount, so the count begins with the command's own reads.
             // The owner advances just before the third is answered, which makes that read differ
             // from the two before it.
             int reads = 0;
             f.owner.onRead = [&f, reads]() mutable {
                 if (++reads == 3)
                     f.owner.advance();
             };
         },
         std::nullopt},
        {"visual editor replaced during the checks",
         [](VisualTab& f) {
             // Runs while the controller is asking for the confirmed snapshot, so the registration
             // changes in the middle of the checks.
             f.visualSurface->onConfirm = [&f] { f.visualSurface->registration->id = QUuid::createUuid(); };
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VisualTab f;
        c.arrange(f);
        // Arranging a case can drive the controller too, as the switch to the source route does,
        // so earlier reports are dropped and only those of the command count.
        f.owner.reports.clear();
        f.controller->routeHandleLinkCommand(c.expected);
        EXPECT_EQ(f.visualSurface->linkEdits, 0);
        EXPECT_EQ(f.owner.reports, QStringList{unconfirmed});
        // A refusal must release the guard as well, or every later link command would be ignored.
        EXPECT_FALSE(f.controller->isHandlingLinkCommand);
    }
}

TEST(MacEditorRouteControllerLink, VisualSurfaceWithoutLinkEditingIsRefused)
{
    RouteControllerFixture f;
    ASSERT_TRUE(f.controller->routeTransition(Route::visual));
    // A source surface mounted in the visual place: it completes the mount but does not offer link
    // editing.
    const auto plain = std::make_shared<FakeSourceSurface>(f.documentID, f.owner.source);
    ASSERT_TRUE(f.complete(plain, *f.controller->visualMountID()));
    f.controller->routeHandleLinkCommand(std::nullopt);
    EXPECT_EQ(f.owner.reports, QStringList{unconfirmed});
}

TEST(MacEditorRouteControllerSourceRegistration, AnswersOnlyForTheTabsOwnPlainInput)
{
    struct Case {
        const char* what;
        std::function<void(RouteControllerFixture&)> arrange;
        // Whether a registration is expected. Just the case of plain typing, with nothing else
        // disturbed, gets one.
        bool answers;
    };
    const Case cases[] = {
        {"pending typing", [](RouteControllerFixture& f) { f.sourceSurface->type(QStringLiteral("x")); }, true},
        {"nothing pending", [](RouteControllerFixture&) {}, false},
        {"projected input",
         [](RouteControllerFixture& f) {
             f.sourceSurface->type(QStringLiteral("x"));
             // Typing is pending here too, so the projected evidence alone accounts for the
             // refusal.
             f.sourceSurface->projected = MarkdownProjectedInputEvidence{};
         },
         false},
        {"another document",
         [](RouteControllerFixture& f) {
             f.sourceSurface->type(QStringLiteral("x"));
             // Changes the document named in the snapshot, while the registration still names the
             // tab's own.
             f.sourceSurface->documentID = QUuid::createUuid();
         },
         false},
        {"no registration",
         [](RouteControllerFixture& f) {
             f.sourceSurface->type(QStringLiteral("x"));
             f.sourceSurface->registration.reset();
         },
         false},
        {"no source editor", [](RouteControllerFixture& f) { f.controller->source.reset(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RouteControllerFixture f;
        c.arrange(f);
        const std::optional<MacEditorRouteController::SourceRegistration> answer =
            f.controller->routeSourceRegistration();
        ASSERT_EQ(answer.has_value(), c.answers);
        if (answer) {
            // The answer pairs the registration with a snapshot that includes the unconfirmed
            // typing.
            EXPECT_EQ(answer->registration, *f.sourceSurface->registration);
            EXPECT_EQ(answer->snapshot.text, f.sourceSurface->text);
        }
    }
}

TEST(MacEditorRouteControllerRecovery, ReturnToSourceStagesAReadOnlySourceUntilItIsConfirmed)
{
    VisualTab f;
    // With the flush failing, the return to source cannot finish at once and stops at the staged
    // state.
    f.owner.flushSucceeds = false;
    f.controller->routeReturnToSource(f.owner.revision);
    EXPECT_EQ(f.controller->effectiveRoute(), Route::source);
    EXPECT_FALSE(f.controller->visualMountID());
    EXPECT_TRUE(f.controller->visual.expired());
    // The visual editor is detached and its input is off although the flush failed; recovery does
    // not wait for it.
    EXPECT_EQ(f.visualSurface->detachCount, 1);
    EXPECT_FALSE(f.visualSurface->inputOn);
    EXPECT_TRUE(f.controller->isReviewedRecoverySourceStaged);
    // Until its text is confirmed, typing in the staged editor would build on a state the owner
    // may not share, so input stays off.
    EXPECT_FALSE(f.sourceSurface->inputOn);

    // While staged nothing turns the source editor's input back on, and the source review refuses.
    f.controller->routeRestoreSurfaceInput();
    EXPECT_FALSE(f.sourceSurface->inputOn);
    EXPECT_FALSE(f.controller->routeReviewSourceRegistration());

    int confirms = 0;
    // Accepts the first confirmation and refuses the second, which shows that the source is asked
    // about more than once before it is released.
    const auto confirm = [&](const MarkdownVisualOwnerRead&) { return ++confirms != 2; };
    EXPECT_FALSE(f.controller->flushStagedRecoverySource(confirm)) << "refused on the second confirmation";
    EXPECT_FALSE(f.sourceSurface->inputOn);
    EXPECT_TRUE(f.controller->isReviewedRecoverySourceStaged);

    // The owner's flush is still set to fail, so the release rests on the confirmation passed in
    // here. The refused attempt above did not use up the staged state.
    EXPECT_TRUE(f.controller->flushStagedRecoverySource([](const MarkdownVisualOwnerRead&) { return true; }));
    EXPECT_TRUE(f.sourceSurface->inputOn);
    EXPECT_FALSE(f.controller->isReviewedRecoverySourceStaged);
    EXPECT_TRUE(f.owner.reports.isEmpty());
}

TEST(MacEditorRouteControllerRecovery, ReturnToSourceReleasesAtOnceWhenTheFlushConfirms)
{
    VisualTab f;
    // A return to source is also the way back from invalidation: it clears the mark, and because
    // the flush succeeds nothing is left staged.
    f.controller->setInvalidated(true);
    f.controller->routeReturnToSource(f.owner.revision);
    EXPECT_FALSE(f.controller->isInvalidated());
    EXPECT_FALSE(f.controller->isReviewedRecoverySourceStaged);
    EXPECT_TRUE(f.sourceSurface->inputOn);
}

TEST(MacEditorRouteControllerRecovery, ReturnToSourceRefusesWhenAnythingMoved)
{
    struct Case {
        const char* what;
        std::function<void(VisualTab&)> arrange;
    };
    const Case cases[] = {
        {"another revision", [](VisualTab& f) { f.owner.advance(); }},
        {"no source editor", [](VisualTab& f) { f.controller->source.reset(); }},
        {"source editor without registration", [](VisualTab& f) { f.sourceSurface->registration.reset(); }},
        {"switching", [](VisualTab& f) { f.controller->isTransitioning = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VisualTab f;
        // Taken before the case is arranged, so in the first case it is stale by the time it is
        // used.
        const MarkdownWorkspaceEditingState::EditorRevision revision = f.owner.revision;
        c.arrange(f);
        // Taken after arranging, so the comparison covers what the refused call changed and not
        // what the case set up.
        const RouteControllerFixture::State before = f.state();
        EXPECT_THROW(f.controller->routeReturnToSource(revision), MacEditorRouteError);
        EXPECT_EQ(f.state(), before);
        EXPECT_FALSE(f.controller->isReviewedRecoverySourceStaged);
        // The refusal must come before any surface is detached, as the visual editor could not go
        // on from a detached state.
        EXPECT_EQ(f.visualSurface->detachCount, 0);
    }
}

TEST(MacEditorRouteControllerSettledness, EachConditionAloneUnsettles)
{
    struct Case {
        const char* what;
        std::function<void(VisualTab&)> arrange;
        // True in the first case only, which proves that the fixture itself is settled and that
        // each later case fails through its own change.
        bool settled;
    };
    const Case cases[] = {
        {"settled", [](VisualTab&) {}, true},
        {"source typing the flush commits", [](VisualTab& f) { f.sourceSurface->type(QStringLiteral("x")); }, false},
        {"switching", [](VisualTab& f) { f.controller->isTransitioning = true; }, false},
        {"owner unreadable", [](VisualTab& f) { f.owner.readRefusal = MacEditorRouteError(RouteCase::unavailable); },
         false},
        {"flush fails", [](VisualTab& f) { f.owner.flushSucceeds = false; }, false},
        {"visual editor holds input", [](VisualTab& f) { f.visualSurface->type(QStringLiteral("x")); }, false},
        {"source editor shows other text", [](VisualTab& f) { f.sourceSurface->text = QStringLiteral("x"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VisualTab f;
        c.arrange(f);
        // For the typing case the flush moves the x into the owner and advances the revision,
        // while the visual surface still shows the earlier text.
        EXPECT_EQ(f.controller->routeSurfacesAreSettled(), c.settled);
        // Asking whether the surfaces are settled is a question, not a command, so a negative
        // answer is not reported as a failure.
        EXPECT_TRUE(f.owner.reports.isEmpty());
    }
}

TEST(MacEditorRouteControllerReview, BringsTheTabToASettledSourceEditor)
{
    VisualTab f;
    EXPECT_TRUE(f.controller->routeReviewSourceRegistration());
    EXPECT_EQ(f.controller->effectiveRoute(), Route::source);
    EXPECT_TRUE(f.sourceSurface->inputOn);

    VisualTab unsettled;
    // The flush commits source typing only, so this stays pending and the review stops before the
    // route changes, without a report.
    unsettled.visualSurface->type(QStringLiteral("x"));
    EXPECT_FALSE(unsettled.controller->routeReviewSourceRegistration());
    EXPECT_EQ(unsettled.controller->effectiveRoute(), Route::visual);
    EXPECT_TRUE(unsettled.owner.reports.isEmpty());

    VisualTab replaced;
    // Exchanges the source registration while the group is being ended, after the review has
    // begun. The switch is under way by then, so unlike the unsettled case this one is reported.
    replaced.owner.onEndGroup = [&replaced] {
        replaced.sourceSurface->registration =
            MarkdownEditorContentBoundary::Registration{QUuid::createUuid(), replaced.documentID};
    };
    EXPECT_FALSE(replaced.controller->routeReviewSourceRegistration());
    EXPECT_EQ(replaced.owner.reports, QStringList{unconfirmed});
}

TEST(MacEditorRouteControllerInvalidation, DetachesBothEditorsAndDrivesNothingAfterwards)
{
    VisualTab f;
    ASSERT_TRUE(f.controller->returnToSourceAndInvalidate());
    EXPECT_TRUE(f.controller->isInvalidated());
    EXPECT_EQ(f.controller->effectiveRoute(), Route::visual) << "the route is left as it was";
    EXPECT_FALSE(f.controller->visualMountID());
    // The fixture still owns both surfaces, so an expired pointer means that the controller let go
    // of them, not that they were destroyed.
    EXPECT_TRUE(f.controller->source.expired());
    EXPECT_TRUE(f.controller->visual.expired());
    EXPECT_EQ(f.visualSurface->detachCount, 1);
    EXPECT_EQ(f.sourceSurface->detachCount, 1);
    EXPECT_FALSE(f.sourceSurface->inputOn);
    EXPECT_FALSE(f.visualSurface->inputOn);

    // Attaches both surfaces again, so that the refusals below come from the invalidation and not
    // from missing editors.
    f.controller->source = f.sourceSurface;
    f.controller->visual = f.visualSurface;
    // Compares the number of input switches, because a repeated switch to off would not show in
    // inputOn.
    const int activations = f.sourceSurface->activations.size() + f.visualSurface->activations.size();
    EXPECT_FALSE(f.controller->routeTransition(Route::source));
    f.controller->routeHandleLinkCommand(std::nullopt);
    f.controller->routeRestoreSurfaceInput();
    EXPECT_FALSE(f.controller->routeReviewSourceRegistration());
    EXPECT_EQ(f.sourceSurface->activations.size() + f.visualSurface->activations.size(), activations);
    EXPECT_EQ(f.visualSurface->linkEdits, 0);
}

TEST(MacEditorRouteControllerInvalidation, UnconfirmedVisualInputKeepsBothEditorsInPlace)
{
    VisualTab f;
    // Typed after the settledness check's flush: only the second look sees it.
    int confirms = 0;
    // Typing happens inside the second confirmation, before its snapshot is built. The first look
    // finds both editors settled, and the second finds pending input and must stop the
    // invalidation.
    f.visualSurface->onConfirm = [&] {
        if (++confirms == 2)
            f.visualSurface->type(QStringLiteral("x"));
    };
    EXPECT_FALSE(f.controller->returnToSourceAndInvalidate());
    EXPECT_FALSE(f.controller->isInvalidated());
    EXPECT_EQ(f.controller->visual.lock(), f.visualSurface);
    EXPECT_EQ(f.controller->source.lock(), f.sourceSurface);
    EXPECT_TRUE(f.visualSurface->inputOn);
    // Off because the visual route is still the one shown; the refused invalidation leaves input
    // where it was.
    EXPECT_FALSE(f.sourceSurface->inputOn);
    EXPECT_EQ(f.visualSurface->detachCount + f.sourceSurface->detachCount, 0);
    EXPECT_TRUE(f.owner.reports.isEmpty());

    VisualTab pending;
    // Here the typing is there from the start, so the first check already refuses.
    pending.visualSurface->type(QStringLiteral("x"));
    EXPECT_FALSE(pending.controller->returnToSourceAndInvalidate());
    EXPECT_TRUE(pending.visualSurface->inputOn);
}

} // namespace
} // namespace lumaroo::test
