/*
 * Drives a MacEditorRouteController through switches between a source and a visual editor, with a
 * fixture whose owner and surfaces record what reaches them. Entering visual takes two steps:
 * routeTransition flushes, confirms the text, prepares a revision and publishes a mount identity,
 * while the route stays on source; completing that mount then flips the route. Leaving visual
 * finishes within the one call. Most tests put one obstacle in that path and check that route,
 * mount identity, prepared revision and editor input end up consistent, and that the owner
 * received the expected reports.
 */
#include "workspace/visual/MacEditorRouteController.h"

#include "MacEditorRouteControllerFixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <thread>

namespace lumaroo::test {
namespace {

// Keys expected in the owner's reports. The first goes with a switch or mount that failed, the
// second with a selection that blocks entry, and caretMoved with an entry that succeeded.
const QString unconfirmed = QStringLiteral("editor.content.unconfirmed");
const QString selectionUnavailable = QStringLiteral("visual.entry.selectionUnavailable");
const QString caretMoved = QStringLiteral("visual.entry.caretMoved");

TEST(MacEditorRouteController, SwitchToTheShownRouteCallsNothing)
{
    RouteControllerFixture f;
    EXPECT_TRUE(f.controller->routeTransition(Route::source));
    ASSERT_TRUE(f.showVisual());
    // Drops whatever entering visual recorded, so the checks below measure the repeated request
    // alone.
    f.owner.calls.clear();
    EXPECT_TRUE(f.controller->routeTransition(Route::visual));
    EXPECT_TRUE(f.owner.calls.isEmpty());
    EXPECT_TRUE(f.owner.reports.isEmpty());
}

TEST(MacEditorRouteController, SilentRefusalsChangeNothing)
{
    struct Case {
        const char* what;
        // An ASSERT inside one of these lambdas returns from the lambda only; the loop body still
        // carries on with its own checks.
        std::function<void(RouteControllerFixture&)> arrange;
    };
    const Case cases[] = {
        {"invalidated", [](RouteControllerFixture& f) { f.controller->setInvalidated(true); }},
        {"visual mount pending",
         [](RouteControllerFixture& f) { ASSERT_TRUE(f.controller->routeTransition(Route::visual)); }},
        {"already switching", [](RouteControllerFixture& f) { f.controller->isTransitioning = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RouteControllerFixture f;
        c.arrange(f);
        // Taken after arrange, so the state set up by the case is itself the baseline that the two
        // refused requests must leave alone.
        const RouteControllerFixture::State before = f.state();
        f.owner.calls.clear();
        EXPECT_FALSE(f.controller->routeTransition(Route::visual));
        // Source is already the shown route here, and asking for it would normally succeed at
        // once. The false result shows that these refusals are decided before the shortcut for an
        // unchanged route.
        EXPECT_FALSE(f.controller->routeTransition(Route::source));
        EXPECT_TRUE(f.owner.calls.isEmpty());
        EXPECT_TRUE(f.owner.reports.isEmpty());
        EXPECT_EQ(f.state(), before);
    }
}

TEST(MacEditorRouteController, SwitchFromInsideACallbackIsRefused)
{
    RouteControllerFixture f;
    // Starts as true so that the test also fails if the flush callback does not run at all.
    bool nested = true;
    // The flush runs in the middle of the outer switch, so this request arrives while
    // isTransitioning is set. Only the inner request is refused; the outer one still has to
    // succeed and clear the flag.
    f.owner.onFlush = [&] { nested = f.controller->routeTransition(Route::visual); };
    EXPECT_TRUE(f.controller->routeTransition(Route::visual));
    EXPECT_FALSE(nested);
    EXPECT_FALSE(f.controller->isTransitioning);
}

TEST(MacEditorRouteController, MissingSourceSurfaceIsReportedBeforeAnythingChanges)
{
    RouteControllerFixture f;
    // Clears the controller's own weak reference; the fixture still owns the surface. Unlike the
    // silent refusals, this one is reported, but it comes before the flush, so the owner records
    // no call.
    f.controller->source.reset();
    EXPECT_FALSE(f.controller->routeTransition(Route::visual));
    EXPECT_EQ(f.owner.reports, QStringList{unconfirmed});
    EXPECT_TRUE(f.owner.calls.isEmpty());
    EXPECT_FALSE(f.controller->visualMountID());
}

TEST(MacEditorRouteController, FlushCommitsTypingAndTheSwitchPreparesTheNewRevision)
{
    RouteControllerFixture f;
    f.sourceSurface->type(QStringLiteral("more"));
    // Read after typing, so the difference checked below comes from the switch alone: text typed
    // at revision n is committed as n + 1, and n + 1 is also the revision prepared for the mount.
    // A revision captured before the flush would be one behind.
    const quint64 typedAt = f.owner.revision.revision;
    ASSERT_TRUE(f.controller->routeTransition(Route::visual));
    EXPECT_EQ(f.owner.revision.revision, typedAt + 1);
    ASSERT_TRUE(f.controller->preparedRevision);
    EXPECT_EQ(*f.controller->preparedRevision, f.owner.revision);
    EXPECT_EQ(f.owner.source, QStringLiteral("Say **bold** now\nmore"));
    // Until the mount completes the tab accepts no input anywhere.
    EXPECT_EQ(f.controller->effectiveRoute(), Route::source);
    EXPECT_FALSE(f.sourceSurface->inputOn);
    EXPECT_TRUE(f.owner.reports.isEmpty());
}

// Every refusal after the switch has started: the route, the mount identity and the prepared revision stay,
// the surfaces get their input back and the user is told once.
TEST(MacEditorRouteController, RefusedSwitchLeavesTheStateItFoundWithInputRestored)
{
    struct Case {
        const char* what;
        // Runs after the starting state has been captured. Some cases break something at once,
        // others plant a callback that breaks it halfway through the switch.
        std::function<void(RouteControllerFixture&)> arrange;
    };
    const Case cases[] = {
        {"flush fails", [](RouteControllerFixture& f) { f.owner.flushSucceeds = false; }},
        {"owner read fails",
         [](RouteControllerFixture& f) { f.owner.readRefusal = MacEditorRouteError(RouteCase::unavailable); }},
        {"owner read of another document",
         [](RouteControllerFixture& f) { f.owner.revision.documentID = QUuid::createUuid(); }},
        {"owner replaced during the flush",
         [](RouteControllerFixture& f) { f.owner.onFlush = [&f] { f.owner.revision.ownerID = QUuid::createUuid(); }; }},
        {"source editor text differs",
         [](RouteControllerFixture& f) { f.sourceSurface->text = QStringLiteral("other\n"); }},
        {"flush claims success but the source editor still holds typing",
         [](RouteControllerFixture& f) {
             f.sourceSurface->type(QStringLiteral("x"));
             // Replaces the controller's flush hook with one that reports success without
             // committing, so the typed x stays pending. The switch must find this out from the
             // surface, since the flush result says nothing about it.
             f.controller->flush = [] { return true; };
         }},
        {"source editor holds projected input",
         [](RouteControllerFixture& f) { f.sourceSurface->projected = MarkdownProjectedInputEvidence{}; }},
        {"source editor refuses its snapshot",
         [](RouteControllerFixture& f) {
             f.sourceSurface->confirmRefusal = MacEditorRouteError(RouteCase::unavailable);
         }},
        {"undo group cannot end",
         [](RouteControllerFixture& f) { f.owner.endGroupRefusal = MacEditorRouteError(RouteCase::unconfirmedInput); }},
        {"text changes while the group ends",
         [](RouteControllerFixture& f) { f.owner.onEndGroup = [&f] { f.owner.source += QStringLiteral("!"); }; }},
        {"revision moves on while the group ends",
         [](RouteControllerFixture& f) { f.owner.onEndGroup = [&f] { f.owner.advance(); }; }},
        {"source editor goes away mid-switch",
         [](RouteControllerFixture& f) { f.owner.onFlush = [&f] { f.sourceSurface.reset(); }; }},
    };
    // Both directions run the same cases, because leaving visual also has to flush and confirm the
    // source text before the route may change.
    for (const bool fromVisual : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (fromVisual ? " (leaving visual)" : " (entering visual)"));
            RouteControllerFixture f;
            // Gives the source editor a reading position, so there is something a refused switch
            // could leave behind in pendingReadingAnchor.
            f.sourceSurface->anchor = 3;
            if (fromVisual) {
                ASSERT_TRUE(f.showVisual());
            }
            // Captured before arrange, because several cases alter the text or the revision on
            // purpose. For the same reason only route, mount identity and prepared revision are
            // compared below, not the whole state.
            const RouteControllerFixture::State before = f.state();
            // Has to be weak: a shared copy would keep the surface alive and defeat the case in
            // which the source editor goes away during the flush.
            const std::weak_ptr<FakeSourceSurface> sourceSurface = f.sourceSurface;
            c.arrange(f);
            EXPECT_FALSE(f.controller->routeTransition(fromVisual ? Route::source : Route::visual));
            EXPECT_EQ(f.owner.reports, QStringList{unconfirmed});
            EXPECT_FALSE(f.controller->isTransitioning);
            EXPECT_FALSE(f.controller->pendingReadingAnchor);
            EXPECT_EQ(f.controller->effectiveRoute(), before.route);
            EXPECT_EQ(f.controller->visualMountID(), before.mountID);
            EXPECT_EQ(f.controller->preparedRevision, before.prepared);
            if (const std::shared_ptr<FakeSourceSurface> surface = sourceSurface.lock()) {
                // The source editor accepts input only if it was the shown one, so when leaving
                // visual is refused its input must stay off.
                EXPECT_EQ(surface->inputOn, !fromVisual);
            }
            // When entering, this surface has not been handed to the controller yet and keeps its
            // starting value. When leaving, it is still the shown editor and must be usable again
            // and attached.
            EXPECT_EQ(f.visualSurface->inputOn, true);
            EXPECT_EQ(f.visualSurface->detachCount, 0);
        }
    }
}

TEST(MacEditorRouteController, EntryMovesTheCaretOutOfHiddenSyntaxAndSaysSoOnceTheEditorAppears)
{
    // In this text the opening asterisks are at offsets 4 and 5 and the word starts at 6. A caret
    // at 5 sits between the two asterisks, so entry moves it to 6, the nearest place in the
    // visible word.
    RouteControllerFixture f(QStringLiteral("Say **bold** now\n"), {5, 0});
    f.sourceSurface->anchor = 4;
    ASSERT_TRUE(f.controller->routeTransition(Route::visual));
    EXPECT_EQ(f.owner.selection, (DocumentTextRange{6, 0}));
    // The source surface has to follow the owner's new selection, otherwise the two would disagree
    // about the caret while the mount is pending.
    EXPECT_EQ(f.sourceSurface->selection, (DocumentTextRange{6, 0}));
    // Carries the notice from the request over to the completed mount, where it is reported once
    // and cleared.
    EXPECT_TRUE(f.controller->entryCaretWasMoved);
    EXPECT_TRUE(f.owner.reports.isEmpty()) << "reported only once the visual editor is there";

    // Completion compares the surface's text with the document and refuses a difference, so the
    // visual editor is loaded with the owner's source first.
    f.visualSurface->text = f.visualSurface->acknowledged = f.owner.source;
    ASSERT_TRUE(f.complete(f.visualSurface, *f.controller->visualMountID()));
    EXPECT_EQ(f.owner.reports, QStringList{caretMoved});
    EXPECT_FALSE(f.controller->entryCaretWasMoved);
    EXPECT_EQ(f.visualSurface->selection, (DocumentTextRange{6, 0}));
    // The reading position is the anchor captured from the source editor, 4, and is independent of
    // the caret's move from 5 to 6.
    EXPECT_EQ(f.visualSurface->heldPositions, QList<qint64>{4});
    EXPECT_FALSE(f.controller->pendingReadingAnchor);
}

TEST(MacEditorRouteController, EntryWithoutACaretMoveSelectsNothing)
{
    // Offset 8 lies inside the word, between o and l, where the visual editor can show a caret as
    // it is.
    RouteControllerFixture f(QStringLiteral("Say **bold** now\n"), {8, 0});
    ASSERT_TRUE(f.showVisual());
    EXPECT_FALSE(f.owner.calls.contains(QStringLiteral("selectEntryCaret")));
    EXPECT_TRUE(f.owner.reports.isEmpty());
}

TEST(MacEditorRouteController, SelectionTheVisualEditorCannotShowKeepsTheSourceEditor)
{
    // The caret at 11 is between the two closing asterisks. The range from 4 to 8 covers the
    // opening asterisks and the first two letters, so it mixes hidden syntax with visible text.
    // Neither is adjusted; the switch is refused and the selection kept.
    for (const DocumentTextRange selection : {DocumentTextRange{11, 0}, DocumentTextRange{4, 4}}) {
        SCOPED_TRACE(selection.location);
        RouteControllerFixture f(QStringLiteral("Say **bold** now\n"), selection);
        EXPECT_FALSE(f.controller->routeTransition(Route::visual));
        EXPECT_EQ(f.owner.reports, QStringList{selectionUnavailable});
        EXPECT_EQ(f.controller->effectiveRoute(), Route::source);
        EXPECT_FALSE(f.controller->visualMountID());
        EXPECT_TRUE(f.sourceSurface->inputOn);
        EXPECT_EQ(f.owner.selection, selection);
    }
}

TEST(MacEditorRouteController, EntryCaretThatDoesNotHoldIsRefused)
{
    struct Case {
        const char* what;
        std::function<void(RouteControllerFixture&)> arrange;
    };
    // All cases start with the caret at 5, so entry has to move it to 6. The move then fails in
    // turn at the owner, at the source surface, and in the selection that the owner hands back.
    const Case cases[] = {
        {"navigation not ready", [](RouteControllerFixture& f) { f.owner.ready = false; }},
        {"source editor cannot show the selection",
         [](RouteControllerFixture& f) {
             f.sourceSurface->installRefusal = MacEditorRouteError(RouteCase::unconfirmedInput);
         }},
        {"owner selects something else",
         [](RouteControllerFixture& f) {
             // Selects offset 0 but returns a successful read, so the refusal can only come from
             // comparing the returned selection with the requested 6.
             f.controller->selectEntryCaret = [&f](const DocumentTextRange&,
                                                   const MarkdownWorkspaceEditingState::EditorRevision&) {
                 f.owner.selection = {0, 0};
                 return f.owner.read();
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RouteControllerFixture f(QStringLiteral("Say **bold** now\n"), {5, 0});
        c.arrange(f);
        EXPECT_FALSE(f.controller->routeTransition(Route::visual));
        EXPECT_EQ(f.owner.reports, QStringList{unconfirmed});
        EXPECT_FALSE(f.controller->visualMountID());
        // With the flag left unset, a later mount has no caret move to announce.
        EXPECT_FALSE(f.controller->entryCaretWasMoved);
        EXPECT_TRUE(f.sourceSurface->inputOn);
    }
}

TEST(MacEditorRouteController, CompletedMountShowsTheVisualEditorWithItsInput)
{
    RouteControllerFixture f;
    f.sourceSurface->anchor = 9;
    ASSERT_TRUE(f.showVisual());
    EXPECT_EQ(f.controller->effectiveRoute(), Route::visual);
    EXPECT_EQ(f.controller->visual.lock(), f.visualSurface);
    // The prepared revision is used up by completion, whereas the mount identity stays for as long
    // as the visual editor is shown.
    EXPECT_FALSE(f.controller->preparedRevision);
    EXPECT_TRUE(f.controller->visualMountID());
    EXPECT_TRUE(f.visualSurface->inputOn);
    EXPECT_EQ(f.visualSurface->focusCount, 1);
    EXPECT_FALSE(f.sourceSurface->inputOn);
    EXPECT_EQ(f.visualSurface->heldPositions, QList<qint64>{9});
    // The dismantle callback is for refused mounts; an accepted one must not run it.
    EXPECT_EQ(f.dismantles, 0);
    EXPECT_FALSE(f.controller->isTransitioning);
}

TEST(MacEditorRouteController, HostMayCompleteTheMountAsSoonAsItHearsOfIt)
{
    RouteControllerFixture f;
    bool completed = false;
    // The signal is emitted from within routeTransition, so this completes the mount before that
    // call returns. It works only if the prepared revision and the rest of the pending state are
    // in place before the identity is published.
    QObject::connect(f.controller.get(), &MacEditorRouteController::visualMountIDChanged, [&] {
        // Limits the handler to a pending mount: the same signal is emitted when the identity is
        // cleared, and a shown editor has an identity too.
        if (f.controller->visualMountID() && f.controller->effectiveRoute() == Route::source) {
            completed = f.complete(f.visualSurface, *f.controller->visualMountID());
        }
    });
    ASSERT_TRUE(f.controller->routeTransition(Route::visual));
    EXPECT_TRUE(completed);
    // Checks that the outer call, on returning, does not undo what the nested completion set up.
    EXPECT_EQ(f.controller->effectiveRoute(), Route::visual);
    EXPECT_TRUE(f.visualSurface->inputOn);
    EXPECT_EQ(f.dismantles, 0);
}

TEST(MacEditorRouteController, FailedMountGoesBackToTheSourceEditorAndStaleOnesAreIgnored)
{
    RouteControllerFixture f;
    ASSERT_TRUE(f.controller->routeTransition(Route::visual));
    // Copied because the controller clears its identity once the failure is accepted.
    const QUuid mount = *f.controller->visualMountID();

    f.controller->routeVisualMountFailed(QUuid::createUuid(), MacEditorRouteError(RouteCase::unavailable));
    EXPECT_EQ(f.controller->visualMountID(), mount);
    // An unknown identity must not end the wait: input stays off because the real mount may still
    // complete.
    EXPECT_FALSE(f.sourceSurface->inputOn);

    f.controller->routeVisualMountFailed(mount, MacEditorRouteError(RouteCase::unavailable));
    EXPECT_FALSE(f.controller->visualMountID());
    EXPECT_FALSE(f.controller->preparedRevision);
    EXPECT_TRUE(f.sourceSurface->inputOn);
    EXPECT_EQ(f.owner.reports, QStringList{unconfirmed});

    // A failure that arrives after its mount was shown changes nothing.
    ASSERT_TRUE(f.showVisual());
    // The identity matches here, since a shown editor keeps its mount ID. Identity alone therefore
    // cannot tell a late failure from a pending one.
    f.controller->routeVisualMountFailed(*f.controller->visualMountID(), MacEditorRouteError(RouteCase::unavailable));
    EXPECT_EQ(f.controller->effectiveRoute(), Route::visual);
    EXPECT_TRUE(f.visualSurface->inputOn);
}

// A mount the controller refuses is always taken down; unless it is stale or no longer wanted, the tab goes back
// to the source editor with input, and the next switch works.
TEST(MacEditorRouteController, RefusedMountCompletionNeverFreezesTheTab)
{
    struct Case {
        const char* what;
        // The two identities are passed by reference so that a case can change what is handed to
        // completeVisualMount instead of changing the fixture.
        std::function<void(RouteControllerFixture&, QUuid&, QUuid&)> arrange;
        // False where the controller must stay exactly as it was: a stale identity says nothing
        // about the mount still awaited, and an invalidated controller makes no further change.
        bool backToSource;
    };
    const Case cases[] = {
        {"stale mount identity", [](RouteControllerFixture&, QUuid& mount, QUuid&) { mount = QUuid::createUuid(); },
         false},
        {"controller invalidated",
         [](RouteControllerFixture& f, QUuid&, QUuid&) { f.controller->setInvalidated(true); }, false},
        {"another document", [](RouteControllerFixture&, QUuid&, QUuid& document) { document = QUuid::createUuid(); },
         true},
        {"source editor gone", [](RouteControllerFixture& f, QUuid&, QUuid&) { f.controller->source.reset(); }, true},
        {"document moved on since the request", [](RouteControllerFixture& f, QUuid&, QUuid&) { f.owner.advance(); },
         true},
        {"visual editor shows other text",
         [](RouteControllerFixture& f, QUuid&, QUuid&) { f.visualSurface->text = QStringLiteral("x"); }, true},
        {"visual editor has no participant",
         [](RouteControllerFixture& f, QUuid&, QUuid&) {
             f.visualSurface->confirmRefusal = MacEditorRouteError(RouteCase::unavailable);
         },
         true},
        {"source editor typed meanwhile",
         [](RouteControllerFixture& f, QUuid&, QUuid&) { f.sourceSurface->type(QStringLiteral("x")); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RouteControllerFixture f;
        ASSERT_TRUE(f.controller->routeTransition(Route::visual));
        QUuid mount = *f.controller->visualMountID();
        QUuid document = f.documentID;
        c.arrange(f, mount, document);
        // Taken after arrange, so an invalidation made by the case counts as part of the starting
        // state.
        const RouteControllerFixture::State before = f.state();
        EXPECT_FALSE(f.controller->completeVisualMount(f.visualSurface, document, mount, [&f] { ++f.dismantles; }));
        // Exactly one call in every case, stale identities included, because the callback belongs
        // to the mount being offered and not to the one awaited.
        EXPECT_EQ(f.dismantles, 1);
        EXPECT_FALSE(f.controller->isTransitioning);
        EXPECT_EQ(f.controller->effectiveRoute(), Route::source);
        EXPECT_TRUE(f.controller->visual.expired());
        if (c.backToSource) {
            EXPECT_FALSE(f.controller->visualMountID());
            EXPECT_FALSE(f.controller->preparedRevision);
            EXPECT_EQ(f.owner.reports, QStringList{unconfirmed});
            // With its source reference cleared, the controller has no surface to give input to,
            // so that case ends here.
            if (!f.controller->source.expired()) {
                EXPECT_TRUE(f.sourceSurface->inputOn);
                // Undoes what the cases did to the surfaces and brings the source text level with
                // the owner, so a failure of the next switch could only come from state left in
                // the controller.
                f.sourceSurface->pending = false;
                f.sourceSurface->text = f.sourceSurface->acknowledged = f.owner.source;
                f.visualSurface->confirmRefusal.reset();
                EXPECT_TRUE(f.showVisual()) << "the tab is not frozen";
            }
        } else {
            EXPECT_EQ(f.state(), before);
            EXPECT_TRUE(f.owner.reports.isEmpty());
        }
    }
}

TEST(MacEditorRouteController, LeavingTheVisualEditorCarriesItsReadingPositionAndDetachesIt)
{
    RouteControllerFixture f;
    ASSERT_TRUE(f.showVisual());
    f.visualSurface->anchor = 17;
    // Leaves only positions handed over by the way back, so the expected list is the visual
    // editor's anchor, 17, alone.
    f.sourceSurface->heldPositions.clear();
    ASSERT_TRUE(f.controller->routeTransition(Route::source));
    EXPECT_EQ(f.sourceSurface->heldPositions, QList<qint64>{17});
    EXPECT_EQ(f.visualSurface->detachCount, 1);
    EXPECT_TRUE(f.controller->visual.expired());
    EXPECT_FALSE(f.controller->visualMountID());
    EXPECT_TRUE(f.sourceSurface->inputOn);
    // One focus in total: returning focuses the source editor, and the earlier entry into visual
    // did not.
    EXPECT_EQ(f.sourceSurface->focusCount, 1);
    EXPECT_EQ(f.controller->effectiveRoute(), Route::source);
    EXPECT_FALSE(f.controller->pendingReadingAnchor);
}

TEST(MacEditorRouteController, VisualEditorGoneBeforeLeavingIsSkipped)
{
    RouteControllerFixture f;
    ASSERT_TRUE(f.showVisual());
    // The controller refers to the visual editor weakly, so it can vanish while shown. A lost
    // source editor refuses the switch, but a lost visual one must not, or the tab could not get
    // back to source.
    f.visualSurface.reset();
    EXPECT_TRUE(f.controller->routeTransition(Route::source));
    EXPECT_TRUE(f.sourceSurface->inputOn);
    // With no visual editor left there is no reading position to carry, so none is handed to the
    // source editor.
    EXPECT_TRUE(f.sourceSurface->heldPositions.isEmpty());
}

TEST(MacEditorRouteController, PublishedFieldsNotifyOnlyOnChange)
{
    RouteControllerFixture f;
    QSignalSpy route(f.controller.get(), &MacEditorRouteController::effectiveRouteChanged);
    QSignalSpy mount(f.controller.get(), &MacEditorRouteController::visualMountIDChanged);
    QSignalSpy invalidated(f.controller.get(), &MacEditorRouteController::invalidatedChanged);
    ASSERT_TRUE(f.controller->routeTransition(Route::visual));
    // The request publishes only the mount identity, giving counts of 0 and 1; completion changes
    // only the route, giving 1 and 1. Leaving changes the route and clears the identity, which
    // gives 2 and 2.
    EXPECT_EQ(route.count(), 0);
    EXPECT_EQ(mount.count(), 1);
    ASSERT_TRUE(f.complete(f.visualSurface, *f.controller->visualMountID()));
    EXPECT_EQ(route.count(), 1);
    EXPECT_EQ(mount.count(), 1);
    // Both setters are given the value already held, so neither count may rise.
    f.controller->setEffectiveRoute(Route::visual);
    f.controller->setInvalidated(false);
    EXPECT_EQ(route.count(), 1);
    EXPECT_EQ(invalidated.count(), 0);
    ASSERT_TRUE(f.controller->routeTransition(Route::source));
    EXPECT_EQ(route.count(), 2);
    EXPECT_EQ(mount.count(), 2);
}

TEST(MacEditorRouteControllerDeathTest, SwitchesAndMountsOffTheMainThreadStopThePrograms)
{
    // The statements start threads, so the child process runs the test afresh instead of
    // continuing from a fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The fixture is built inside the statement, on the child's main thread, so only the call made
    // from the second thread can trigger the expected message.
    EXPECT_DEATH(
        {
            RouteControllerFixture f;
            std::thread([&] { f.controller->routeTransition(Route::visual); }).join();
        },
        "off the main thread");
    // The mount identity is random and no mount is pending. The thread check must therefore come
    // before the identity check, which would merely refuse.
    EXPECT_DEATH(
        {
            RouteControllerFixture f;
            std::thread([&] { f.complete(f.visualSurface, QUuid::createUuid()); }).join();
        },
        "off the main thread");
    // Link commands obey the same thread rule, even when the argument is empty.
    EXPECT_DEATH(
        {
            RouteControllerFixture f;
            std::thread([&] { f.controller->routeHandleLinkCommand(std::nullopt); }).join();
        },
        "off the main thread");
}

} // namespace
} // namespace lumaroo::test
