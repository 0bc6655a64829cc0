/*
 * Checks how the editor route of each tab is remembered, published and consulted, when history or
 * file work holds it back, and how the owner guards reads and selections. Most tests run in a
 * whole workspace with two open tabs and fake controllers; the last two build the routes over
 * separate components, where writes to the tabs can be counted. A remembered route counts only
 * under the preference generation it was given with, so tests pass the current generation to have
 * it accepted and an earlier one to have it ignored.
 */
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "document/session/MarkdownEditingSessionError.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/support/LowerComponents.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/visual/MarkdownVisualParticipantError.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

using Route = MacExperimentalEditorRoute;

// Carries a tab ID, a route and an invalidated flag, which the tests change later through the
// setters. Its navigation methods give the refusing answer, so it takes no part in moving around
// the source.
class FakeRouteController final : public MacEditorRouteController {
public:
    FakeRouteController(const QUuid& id, Route route, bool invalidated = false)
    {
        documentID = id;
        setEffectiveRoute(route);
        setInvalidated(invalidated);
    }
    SourceNavigationReview routeMakeSourceNavigationReview() override
    {
        throw MacEditorRouteError(MacEditorRouteError::Case::unavailable);
    }
    bool routeCompleteSourceNavigation(const SourceNavigationReview&) override { return false; }
    std::optional<SourceRegistration> routeSourceRegistration() override { return std::nullopt; }
};

// Two open tabs, the first active, in a workspace whose visual editor is available unless a test says otherwise.
struct EditorRoutes : ::testing::Test {
    test::WorkspaceFixture w;
    QUuid first;
    QUuid second;
    int displayedChanges = 0;

    // Each test starts with the visual editor available; one that needs it missing calls
    // restart(false), which sets up the workspace and both tabs again.
    EditorRoutes() { restart(true); }

    void restart(bool visualEditorAvailable)
    {
        // Set ahead of start, so that the workspace comes up with the wanted availability.
        w.visualEditorAvailable = visualEditorAvailable;
        w.start();
        w.settle();
        const DocumentSession a(QStringLiteral("first\n"), std::nullopt, true);
        const DocumentSession b(QStringLiteral("second\n"), std::nullopt, true);
        // The IDs are taken anew because each restart creates new sessions; IDs from before it no
        // longer name an open tab.
        first = a.id;
        second = b.id;
        w.tabs().setSessions({a, b});
        w.tabs().setActiveSessionID(first);
        // Cleared once the tabs are in place, so a test counts just the announcements it causes
        // itself, also after a second restart.
        displayedChanges = 0;
        QObject::connect(&w.announcements(), &WorkspaceAnnouncements::displayedEditorRoutesChanged,
                         [this] { ++displayedChanges; });
    }

    // The caller has to hold the returned pointer for as long as the controller should count,
    // because registration does not keep it alive.
    std::shared_ptr<FakeRouteController> registered(const QUuid& id, Route route, bool invalidated = false)
    {
        auto controller = std::make_shared<FakeRouteController>(id, route, invalidated);
        w.editorRoutes().registerEditorRouteController(controller);
        return controller;
    }

    // Closes a tab by storing the list without it. It does not pick another active tab, so a test
    // that closes the active one must not expect a new choice from here.
    void closeTab(const QUuid& id)
    {
        QList<DocumentSession> sessions = w.tabs().sessions();
        sessions.removeIf([&](const DocumentSession& tab) { return tab.id == id; });
        w.tabs().setSessions(sessions);
    }

    // Read at the moment of use: a value kept across a preference change is outdated, which some
    // tests rely on.
    qint64 generation() const { return w.preferences->editorPreferenceGeneration(); }
    const QHash<QUuid, Route>& displayed() { return w.editorRoutes().displayedEditorRoutes(); }
};

TEST_F(EditorRoutes, RememberedRoutesLapseWhenThePreferredModeChanges)
{
    // Nothing is remembered yet, so the answer comes from the preferred mode, source. Remembering
    // visual for the first tab then leaves the second on that fallback.
    EXPECT_EQ(w.editorRoutes().requestedEditorRoute(first), Route::source);
    w.editorRoutes().rememberEditorRoute(Route::visual, first, generation());
    EXPECT_EQ(w.editorRoutes().requestedEditorRoute(first), Route::visual);
    EXPECT_EQ(w.editorRoutes().requestedEditorRoute(second), Route::source);

    // A new choice of the same source mode still moves every tab to it.
    const qint64 before = generation();
    // The preference already was source, yet setting it again is accepted and starts a new
    // generation. The first tab's visual route belongs to the previous one and lapses.
    ASSERT_TRUE(w.preferences->setPreferredEditorExperience(EditorExperience::source));
    EXPECT_EQ(w.editorRoutes().requestedEditorRoute(first), Route::source);
    w.editorRoutes().rememberEditorRoute(Route::visual, first, before);
    EXPECT_EQ(w.editorRoutes().requestedEditorRoute(first), Route::source)
        << "a route of an older generation is ignored";

    // Neither tab has a route of this generation, so both follow the new preference. The source
    // route remembered next shows that an override works in this direction too, and for one tab
    // alone.
    ASSERT_TRUE(w.preferences->setPreferredEditorExperience(EditorExperience::visual));
    EXPECT_EQ(w.editorRoutes().requestedEditorRoute(first), Route::visual);
    EXPECT_EQ(w.editorRoutes().requestedEditorRoute(second), Route::visual);
    w.editorRoutes().rememberEditorRoute(Route::source, second, generation());
    EXPECT_EQ(w.editorRoutes().requestedEditorRoute(second), Route::source);
    EXPECT_EQ(w.editorRoutes().requestedEditorRoute(first), Route::visual);
}

TEST_F(EditorRoutes, RoutesOfClosedTabsAreNeitherRememberedNorKept)
{
    w.editorRoutes().rememberEditorRoute(Route::visual, first, generation());
    // A random ID belongs to no open tab, so its route is dropped and the size stays 1.
    w.editorRoutes().rememberEditorRoute(Route::visual, QUuid::createUuid(), generation());
    EXPECT_EQ(w.editorRoutes().documentEditorRoutes().size(), 1);
    closeTab(first);
    // Remembering another route is what brings the cleanup here: afterwards the closed tab's entry
    // is gone and the second tab's is the single key left.
    w.editorRoutes().rememberEditorRoute(Route::visual, second, generation());
    EXPECT_EQ(w.editorRoutes().documentEditorRoutes().keys(), QList<QUuid>{second});
}

TEST_F(EditorRoutes, AnUnavailableVisualEditorOpensEveryTabInSource)
{
    restart(false);
    // The preference is refused with false, and a visual route for a single tab is not stored
    // either, so the request falls back to source.
    EXPECT_FALSE(w.preferences->setPreferredEditorExperience(EditorExperience::visual));
    w.editorRoutes().rememberEditorRoute(Route::visual, first, generation());
    EXPECT_TRUE(w.editorRoutes().documentEditorRoutes().isEmpty());
    EXPECT_EQ(w.editorRoutes().requestedEditorRoute(first), Route::source);
}

TEST_F(EditorRoutes, OnlyRegisteredLiveControllersOfOpenTabsArePublished)
{
    // It names an open tab and has a valid route, so the missing registration is the one reason
    // why publishing it changes nothing.
    const auto stranger = std::make_shared<FakeRouteController>(first, Route::visual);
    w.editorRoutes().publishDisplayedEditorRoute(*stranger);
    EXPECT_TRUE(displayed().isEmpty());
    EXPECT_EQ(displayedChanges, 0);

    const auto shown = registered(first, Route::visual);
    w.editorRoutes().publishDisplayedEditorRoute(*shown);
    EXPECT_EQ(displayed().value(first), Route::visual);
    EXPECT_EQ(displayedChanges, 1);
    w.editorRoutes().publishDisplayedEditorRoute(*shown);
    EXPECT_EQ(displayedChanges, 1) << "an unchanged map is not published again";

    // The controller's own route is still visual; the flag alone turns the published value into
    // source. As the map changes, this counts as the second announcement.
    shown->setInvalidated(true);
    w.editorRoutes().publishDisplayedEditorRoute(*shown);
    EXPECT_EQ(displayed().value(first), Route::source) << "an invalidated controller shows the source route";
    EXPECT_EQ(displayedChanges, 2);

    // Registered while its tab was open, then published after the tab closed. Being registered is
    // not enough: the map gains no entry and the count stays at 2.
    const auto ofSecond = registered(second, Route::visual);
    closeTab(second);
    w.editorRoutes().publishDisplayedEditorRoute(*ofSecond);
    EXPECT_EQ(displayedChanges, 2);
    EXPECT_FALSE(displayed().contains(second));
}

TEST_F(EditorRoutes, TheNewestValidControllerOfTheActiveTabDecides)
{
    // Registration order matters, as the search favours the latest. For the first tab the
    // invalidated controller is passed over and the second tab's does not apply, so the older
    // source controller decides until a newer visual one arrives.
    auto older = registered(first, Route::source);
    auto invalidated = registered(first, Route::visual, true);
    auto ofOtherTab = registered(second, Route::visual);
    EXPECT_FALSE(w.editorRoutes().activeDocumentUsesVisualRoute());
    auto newest = registered(first, Route::visual);
    EXPECT_TRUE(w.editorRoutes().activeDocumentUsesVisualRoute());

    // The registry keeps no controller alive, and drops the dead ones when the next one comes.
    newest.reset();
    // With the newest controller gone, the older one decides again. Its entry still counts towards
    // the 4, since asking for the route does not remove dead entries.
    EXPECT_FALSE(w.editorRoutes().activeDocumentUsesVisualRoute());
    EXPECT_EQ(w.editorRoutes().experimentalRoutes().size(), 4);
    // The route is read from the controller at each question, so this change takes effect without
    // registering again.
    older->setEffectiveRoute(Route::visual);
    EXPECT_TRUE(w.editorRoutes().activeDocumentUsesVisualRoute());
    invalidated.reset();
    // Two of the four entries are dead now, newest and invalidated. Registering removes them and
    // adds one, 4 - 2 + 1 = 3. The returned pointer is dropped at once, so the new entry is dead
    // as well but stays listed until a later registration.
    registered(second, Route::source);
    EXPECT_EQ(w.editorRoutes().experimentalRoutes().size(), 3);

    // Without an active tab there is no controller to ask, so the answer is false although a
    // visual one is still alive.
    w.tabs().setActiveSessionID(std::nullopt);
    EXPECT_FALSE(w.editorRoutes().activeDocumentUsesVisualRoute());
}

TEST_F(EditorRoutes, HistoryWorkHoldsEveryTabInItsRoute)
{
    WorkspaceHistory& history = w.history();
    // The loading and closing sets name the second tab while the first is active, which shows that
    // history work on one tab holds back the whole workspace.
    const std::function<void(bool)> conditions[] = {
        [&](bool on) { history.setIsRestoringPersistentHistory(on); },
        [&](bool on) { history.setHistoryLoadingDocumentIDs(on ? QSet<QUuid>{second} : QSet<QUuid>{}); },
        [&](bool on) { history.setHistoryClosingDocumentIDs(on ? QSet<QUuid>{second} : QSet<QUuid>{}); },
    };
    EXPECT_TRUE(w.editorRoutes().canEnterVisualRoute());
    for (const auto& condition : conditions) {
        condition(true);
        EXPECT_FALSE(w.editorRoutes().canEnterVisualRoute());
        // Each condition is switched off before the next, so none can hide that another has no
        // effect.
        condition(false);
        EXPECT_TRUE(w.editorRoutes().canEnterVisualRoute());
    }
}

TEST_F(EditorRoutes, RecoveryIsBusyWhileFilesMoveQuitSavesWaitOrHistoryIsRestoredOrClosed)
{
    WorkspaceHistory& history = w.history();
    WorkspaceFileOperations& operations = w.fileOperations();
    struct Condition {
        const char* what;
        std::function<void(bool)> set;
        bool busy;
    };
    // Each row switches one condition and states whether recovery should count as busy. The last
    // row expects false: loading history bars entry to the visual route, as the previous test
    // shows, but does not make recovery busy.
    const Condition conditions[] = {
        {"file move", [&](bool on) { operations.setIsFileMoveInProgress(on); }, true},
        {"file recovery", [&](bool on) { operations.setIsFileRecoveryBusy(on); }, true},
        {"quit's save wait",
         [&](bool on) {
             // Holding a callback is what marks the wait, so an empty lambda is enough and nullptr
             // ends it.
             w.saving().setTerminationSaveCompletion(on ? std::function<void(bool)>([](bool) {}) : nullptr);
         },
         true},
        {"closing history",
         [&](bool on) { history.setHistoryClosingDocumentIDs(on ? QSet<QUuid>{first} : QSet<QUuid>{}); }, true},
        {"launch restore", [&](bool on) { history.setIsRestoringPersistentHistory(on); }, true},
        {"history load",
         [&](bool on) { history.setHistoryLoadingDocumentIDs(on ? QSet<QUuid>{first} : QSet<QUuid>{}); }, false},
    };
    EXPECT_FALSE(w.editorRoutes().isProjectedRecoveryBusy());
    for (const Condition& c : conditions) {
        c.set(true);
        EXPECT_EQ(w.editorRoutes().isProjectedRecoveryBusy(), c.busy) << c.what;
        c.set(false);
        EXPECT_FALSE(w.editorRoutes().isProjectedRecoveryBusy()) << c.what;
    }
}

// The routes on their own, over a context and components of the test's making rather than a whole workspace: two
// open tabs, the first active, written only through the callback that stands for the workspace's one tab writer.
class WorkspaceEditorRoutesOverAContext : public ::testing::Test, protected test::LowerComponents {
protected:
    // The body runs after the members are built, so routes already exists when the tabs are
    // filled. They are stored directly, not through the setSessions callback, which leaves
    // tabWrites at 0 for the test.
    WorkspaceEditorRoutesOverAContext()
    {
        tabs.storeSessions({firstTab, secondTab});
        tabs.storeActiveSessionID(firstTab.id);
    }

    // These are the starting values; the tabs hold their own copies. A changed selection therefore
    // has to be read from tabs.sessions(), not from here.
    const DocumentSession firstTab{QStringLiteral("first line\n"), std::nullopt, true};
    const DocumentSession secondTab{QStringLiteral("second\n"), std::nullopt, true};
    int tabWrites = 0;

    // Members are built in the order they are declared, and later ones take earlier ones as
    // arguments: projects needs find and fileOperations, assets needs projects, and routes needs
    // nearly all of them. Moving one up past what it uses would hand over an object not yet built.
    WritingPreferences preferences{defaults, true, QStringList{QStringLiteral("en-US")}};
    // The components below, like the lower ones, are only read here: none of their callbacks is reached.
    WorkspaceFileOperations fileOperations{context, {saving, history}, {}, announcer(QStringLiteral("fileOperations"))};
    WorkspaceLaunchRestore launchRestore{announcer(QStringLiteral("recovery"))};
    MarkdownEditorContentBoundary boundary;
    WorkspaceDerivedState derivedState{context, runner, defaults, {}, announcer(QStringLiteral("derivedState"))};
    WorkspaceFind find{context, runner, defaults, {sheets}, {}, announcer(QStringLiteral("editorModes"))};
    WorkspaceProjects projects{
        context, defaults, {find, derivedState, saving, fileOperations}, {}, announcer(QStringLiteral("projects"))};
    WorkspaceProjectedRecovery projectedRecovery{
        context, {launchRestore, history, boundary}, {}, announcer(QStringLiteral("recovery"))};
    WorkspaceAssets assets{context,
                           runner,
                           {sheets, projects, fileOperations, history, find, derivedState},
                           {},
                           announcer(QStringLiteral("images"))};
    // Of the callbacks, setSessions alone has an effect: it counts the write and stores the list.
    // Confirming editor content succeeds at once, and the retaining and scheduling ones do
    // nothing.
    WorkspaceEditorRoutes routes{
        context,
        {tabs, sheets, fileOperations, saving, history, launchRestore, projectedRecovery, assets, find, derivedState,
         boundary, preferences},
        {
            .setSessions =
                [this](QList<DocumentSession> sessions) {
                    ++tabWrites;
                    tabs.storeSessions(std::move(sessions));
                },
            .confirmEditorContent = [](QUuid, bool) { return true; },
            .retainSourceInput = [](const MarkdownEditorContentBoundary::Registration&,
                                    const MarkdownEditorContentSnapshot&) {},
            .retainProjectedInput = [](const MarkdownEditorContentSnapshot&) {},
            .scheduleAutosavedDraftPersist = [] {},
            .scheduleAutoSave = [] {},
        },
        announcer(QStringLiteral("displayedEditorRoutes"))};

    qint64 generation() const { return preferences.editorPreferenceGeneration(); }
};

TEST_F(WorkspaceEditorRoutesOverAContext, ARememberedRouteIsAnsweredOnlyWithinItsGenerationAndForAnOpenTab)
{
    routes.rememberEditorRoute(Route::visual, firstTab.id, generation());
    routes.rememberEditorRoute(Route::visual, QUuid::createUuid(), generation());
    EXPECT_EQ(routes.requestedEditorRoute(firstTab.id), Route::visual);
    EXPECT_EQ(routes.documentEditorRoutes().keys(), QList<QUuid>{firstTab.id}) << "a closed tab's route is not kept";

    const qint64 before = generation();
    ASSERT_TRUE(preferences.setPreferredEditorExperience(EditorExperience::source));
    EXPECT_EQ(routes.requestedEditorRoute(firstTab.id), Route::source) << "a new preference outranks the old route";
    // The second tab is open, so the outdated generation is the one thing that can keep this route
    // out.
    routes.rememberEditorRoute(Route::visual, secondTab.id, before);
    EXPECT_FALSE(routes.documentEditorRoutes().contains(secondTab.id)) << "a route of an older generation";
}

TEST_F(WorkspaceEditorRoutesOverAContext, TheOwnerMovesASelectionOnlyForAnOpenTabAtTheRevisionItsEditorSaw)
{
    const MarkdownVisualOwnerRead start = routes.visualOwnerRead(firstTab.id);
    EXPECT_EQ(start.source, QStringLiteral("first line\n"));

    // The range is a start and a length: in "first line\n", 6 skips "first " and 4 covers "line".
    // The revision comes from the read just made, so the move is accepted.
    const MarkdownVisualOwnerRead moved = routes.selectVisualSource({6, 4}, firstTab.id, start.revision);
    EXPECT_EQ(moved.selection, (DocumentTextRange{6, 4}));
    EXPECT_EQ(tabs.sessions().first().selectedTextRange, (DocumentTextRange{6, 4}));
    EXPECT_EQ(tabWrites, 1) << "through the one writer of the tabs";

    // Moving the selection advanced the revision, so the one from the first read no longer
    // matches. The refusal leaves the stored selection at {6, 4}.
    EXPECT_THROW(routes.selectVisualSource({0, 0}, firstTab.id, start.revision), MarkdownVisualParticipantError)
        << "the editor's revision is stale";
    EXPECT_EQ(tabs.sessions().first().selectedTextRange, (DocumentTextRange{6, 4}));

    // Caught by hand because the error's case is checked as well as its type.
    try {
        (void)routes.visualOwnerRead(QUuid::createUuid());
        ADD_FAILURE() << "a closed tab answered a read";
    } catch (const MarkdownEditorContentBoundaryError& error) {
        EXPECT_EQ(error.errorCase(), MarkdownEditorContentBoundaryError::Case::editorUnavailable);
    }

    // The call below passes the current revision, so the running file move is the reason for the
    // refusal, and it arrives as a different error type than a stale revision. The write count is
    // still 1, so neither refused selection reached the tabs.
    fileOperations.setIsFileMoveInProgress(true);
    EXPECT_THROW(routes.selectVisualSource({0, 0}, firstTab.id, moved.revision), MarkdownEditingSessionError)
        << "a running move refuses what changes a tab";
    EXPECT_EQ(tabWrites, 1);
}

} // namespace
} // namespace lumaroo
