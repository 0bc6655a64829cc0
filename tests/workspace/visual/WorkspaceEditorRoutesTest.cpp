#include "workspace/visual/WorkspaceEditorRoutes.h"

#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/DocumentSession.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

using Route = MacExperimentalEditorRoute;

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

    EditorRoutes() { restart(true); }

    void restart(bool visualEditorAvailable)
    {
        w.workspace.reset();
        w.preferences = std::make_unique<WritingPreferences>(w.defaults, visualEditorAvailable,
                                                             QStringList{QStringLiteral("en-US")});
        MarkdownWorkspace::Services services{w.defaults, w.runner, w.dialogs, w.localization, w.clock};
        services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
        w.workspace = std::make_unique<MarkdownWorkspace>(services, *w.preferences);
        w.settle();
        const DocumentSession a(QStringLiteral("first\n"), std::nullopt, true);
        const DocumentSession b(QStringLiteral("second\n"), std::nullopt, true);
        first = a.id;
        second = b.id;
        w->setSessions({a, b});
        w->setActiveSessionID(first);
        displayedChanges = 0;
        QObject::connect(w.workspace.get(), &MarkdownWorkspace::displayedEditorRoutesChanged,
                         [this] { ++displayedChanges; });
    }

    std::shared_ptr<FakeRouteController> registered(const QUuid& id, Route route, bool invalidated = false)
    {
        auto controller = std::make_shared<FakeRouteController>(id, route, invalidated);
        w->registerEditorRouteController(controller);
        return controller;
    }

    void closeTab(const QUuid& id)
    {
        QList<DocumentSession> sessions = w->sessions();
        sessions.removeIf([&](const DocumentSession& tab) { return tab.id == id; });
        w->setSessions(sessions);
    }

    qint64 generation() const { return w.preferences->editorPreferenceGeneration(); }
    const QHash<QUuid, Route>& displayed() { return w->editorRoutes().displayedEditorRoutes(); }
};

TEST_F(EditorRoutes, RememberedRoutesLapseWhenThePreferredModeChanges)
{
    EXPECT_EQ(w->requestedEditorRoute(first), Route::source);
    w->rememberEditorRoute(Route::visual, first, generation());
    EXPECT_EQ(w->requestedEditorRoute(first), Route::visual);
    EXPECT_EQ(w->requestedEditorRoute(second), Route::source);

    // A new choice of the same source mode still moves every tab to it.
    const qint64 before = generation();
    ASSERT_TRUE(w.preferences->setPreferredEditorExperience(EditorExperience::source));
    EXPECT_EQ(w->requestedEditorRoute(first), Route::source);
    w->rememberEditorRoute(Route::visual, first, before);
    EXPECT_EQ(w->requestedEditorRoute(first), Route::source) << "a route of an older generation is ignored";

    ASSERT_TRUE(w.preferences->setPreferredEditorExperience(EditorExperience::visual));
    EXPECT_EQ(w->requestedEditorRoute(first), Route::visual);
    EXPECT_EQ(w->requestedEditorRoute(second), Route::visual);
    w->rememberEditorRoute(Route::source, second, generation());
    EXPECT_EQ(w->requestedEditorRoute(second), Route::source);
    EXPECT_EQ(w->requestedEditorRoute(first), Route::visual);
}

TEST_F(EditorRoutes, RoutesOfClosedTabsAreNeitherRememberedNorKept)
{
    w->rememberEditorRoute(Route::visual, first, generation());
    w->rememberEditorRoute(Route::visual, QUuid::createUuid(), generation());
    EXPECT_EQ(w->editorRoutes().documentEditorRoutes().size(), 1);
    closeTab(first);
    w->rememberEditorRoute(Route::visual, second, generation());
    EXPECT_EQ(w->editorRoutes().documentEditorRoutes().keys(), QList<QUuid>{second});
}

TEST_F(EditorRoutes, AnUnavailableVisualEditorOpensEveryTabInSource)
{
    restart(false);
    EXPECT_FALSE(w.preferences->setPreferredEditorExperience(EditorExperience::visual));
    w->rememberEditorRoute(Route::visual, first, generation());
    EXPECT_TRUE(w->editorRoutes().documentEditorRoutes().isEmpty());
    EXPECT_EQ(w->requestedEditorRoute(first), Route::source);
}

TEST_F(EditorRoutes, OnlyRegisteredLiveControllersOfOpenTabsArePublished)
{
    const auto stranger = std::make_shared<FakeRouteController>(first, Route::visual);
    w->publishDisplayedEditorRoute(*stranger);
    EXPECT_TRUE(displayed().isEmpty());
    EXPECT_EQ(displayedChanges, 0);

    const auto shown = registered(first, Route::visual);
    w->publishDisplayedEditorRoute(*shown);
    EXPECT_EQ(displayed().value(first), Route::visual);
    EXPECT_EQ(displayedChanges, 1);
    w->publishDisplayedEditorRoute(*shown);
    EXPECT_EQ(displayedChanges, 1) << "an unchanged map is not published again";

    shown->setInvalidated(true);
    w->publishDisplayedEditorRoute(*shown);
    EXPECT_EQ(displayed().value(first), Route::source) << "an invalidated controller shows the source route";
    EXPECT_EQ(displayedChanges, 2);

    const auto ofSecond = registered(second, Route::visual);
    closeTab(second);
    w->publishDisplayedEditorRoute(*ofSecond);
    EXPECT_EQ(displayedChanges, 2);
    EXPECT_FALSE(displayed().contains(second));
}

TEST_F(EditorRoutes, TheNewestValidControllerOfTheActiveTabDecides)
{
    auto older = registered(first, Route::source);
    auto invalidated = registered(first, Route::visual, true);
    auto ofOtherTab = registered(second, Route::visual);
    EXPECT_FALSE(w->activeDocumentUsesVisualRoute());
    auto newest = registered(first, Route::visual);
    EXPECT_TRUE(w->activeDocumentUsesVisualRoute());

    // The registry keeps no controller alive, and drops the dead ones when the next one comes.
    newest.reset();
    EXPECT_FALSE(w->activeDocumentUsesVisualRoute());
    EXPECT_EQ(w->editorRoutes().experimentalRoutes().size(), 4);
    older->setEffectiveRoute(Route::visual);
    EXPECT_TRUE(w->activeDocumentUsesVisualRoute());
    invalidated.reset();
    registered(second, Route::source);
    EXPECT_EQ(w->editorRoutes().experimentalRoutes().size(), 3);

    w->setActiveSessionID(std::nullopt);
    EXPECT_FALSE(w->activeDocumentUsesVisualRoute());
}

TEST_F(EditorRoutes, HistoryWorkHoldsEveryTabInItsRoute)
{
    WorkspaceHistory& history = w->history();
    const std::function<void(bool)> conditions[] = {
        [&](bool on) { history.setIsRestoringPersistentHistory(on); },
        [&](bool on) { history.setHistoryLoadingDocumentIDs(on ? QSet<QUuid>{second} : QSet<QUuid>{}); },
        [&](bool on) { history.setHistoryClosingDocumentIDs(on ? QSet<QUuid>{second} : QSet<QUuid>{}); },
    };
    EXPECT_TRUE(w->canEnterVisualRoute());
    for (const auto& condition : conditions) {
        condition(true);
        EXPECT_FALSE(w->canEnterVisualRoute());
        condition(false);
        EXPECT_TRUE(w->canEnterVisualRoute());
    }
}

TEST_F(EditorRoutes, RecoveryIsBusyWhileFilesMoveQuitSavesWaitOrHistoryIsRestoredOrClosed)
{
    WorkspaceHistory& history = w->history();
    WorkspaceFileOperations& operations = w->fileOperations();
    struct Condition {
        const char* what;
        std::function<void(bool)> set;
        bool busy;
    };
    const Condition conditions[] = {
        {"file move", [&](bool on) { operations.setIsFileMoveInProgress(on); }, true},
        {"file recovery", [&](bool on) { operations.setIsFileRecoveryBusy(on); }, true},
        {"quit's save wait",
         [&](bool on) {
             w->saving().setTerminationSaveCompletion(on ? std::function<void(bool)>([](bool) {}) : nullptr);
         },
         true},
        {"closing history",
         [&](bool on) { history.setHistoryClosingDocumentIDs(on ? QSet<QUuid>{first} : QSet<QUuid>{}); }, true},
        {"launch restore", [&](bool on) { history.setIsRestoringPersistentHistory(on); }, true},
        {"history load",
         [&](bool on) { history.setHistoryLoadingDocumentIDs(on ? QSet<QUuid>{first} : QSet<QUuid>{}); }, false},
    };
    EXPECT_FALSE(w->isProjectedRecoveryBusy());
    for (const Condition& c : conditions) {
        c.set(true);
        EXPECT_EQ(w->isProjectedRecoveryBusy(), c.busy) << c.what;
        c.set(false);
        EXPECT_FALSE(w->isProjectedRecoveryBusy()) << c.what;
    }
}

} // namespace
} // namespace lumaroo
