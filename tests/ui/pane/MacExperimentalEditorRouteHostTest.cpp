/*
 * Drives route hosts, one per tab, over a real workspace and checks when a tab asks for the visual
 * editor, when it returns to the source editor and what its header offers. A request becomes a
 * mount with an ID on the host's route controller, and it stays pending until the test completes
 * it with a scripted surface. A tab has to be opened before its host is built, because the fixture
 * reads the tab's text then, and a host asks for its route only once the window is shown.
 * Controller changes reach the hosts on a later event turn, which is what settle() is for.
 */
#include "ui/pane/MacExperimentalEditorRouteHost.h"

#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacEditorRouteControllerFixture.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Route = MacExperimentalEditorRoute;
using test::FakeSourceSurface;
using test::FakeVisualSurface;

// One window with a route host per tab over a real workspace; the editors are scripted surfaces that show what
// the tab holds, and each mounted visual editor is a plain widget whose mounts the test completes or fails.
struct RouteHostFixture {
    // Declared before the window and so destroyed after it: the hosts are children of the window
    // and are built on parts of this workspace.
    test::WorkspaceFixture w{false};
    QWidget window;
    QHash<QUuid, std::shared_ptr<FakeSourceSurface>> sources;
    // The window owns the hosts; the hash only finds the one already built for a tab.
    QHash<QUuid, MacExperimentalEditorRouteHost*> hosts;
    // Mount IDs in the order the visual editors were built. The size shows whether a request was
    // applied a second time.
    QList<QUuid> builtMounts;
    // Goes up when a host runs the callback that was handed over with a visual editor.
    int teardowns = 0;

    explicit RouteHostFixture(bool available = true, bool experimentalSwitch = false)
    {
        // Availability and the build switches are set before start(), so the workspace has them
        // from the outset, and so do the hosts built later.
        w.visualEditorAvailable = available;
        if (experimentalSwitch) {
            w.build.testBuildLabel = QStringLiteral("Beta 2");
            w.build.enableExperimentalVisual = true;
        }
        w.start();
        w.settle();
        window.resize(800, 600);
    }

    // Makes the new tab the active one, so after several calls the last tab opened is active and
    // the earlier ones are in the background.
    QUuid openTab(const QString& text)
    {
        const DocumentSession session(text, std::nullopt, true);
        QList<DocumentSession> sessions = w.tabs().sessions();
        sessions.append(session);
        w.tabs().setSessions(sessions);
        w.tabs().setActiveSessionID(session.id);
        return session.id;
    }

    // Returns the tab's host and builds it on the first call. The source surface gets the text the
    // workspace holds at that moment; an ID without a document gives an empty text.
    MacExperimentalEditorRouteHost& host(const QUuid& id)
    {
        if (MacExperimentalEditorRouteHost* existing = hosts.value(id))
            return *existing;
        const QString text = w.editorContent().documentText(id).value_or(QString());
        auto source = [this, id, text](const std::shared_ptr<MacEditorRouteController>& route) {
            auto surface = std::make_shared<FakeSourceSurface>(id, text);
            sources.insert(id, surface);
            route->source = surface;
            return new QWidget;
        };
        // Each mount gets a new widget. No visual surface is attached here, so the mount stays
        // pending until completeMount() supplies one.
        auto visual = [this](const QUuid& mountID, const std::shared_ptr<MacEditorRouteController>&) {
            builtMounts.append(mountID);
            return MacExperimentalEditorRouteHost::VisualEditor{new QWidget, [this] { ++teardowns; }};
        };
        auto* made = new MacExperimentalEditorRouteHost({w.editorRoutes(), w.writingPreferences(), w.tabs(), w.find(),
                                                         w.commands(), w.announcements(), w.defaults, w.build},
                                                        id, source, visual, &window);
        // No layout manages the host, so it is given the window's size of 800 by 600 by hand.
        made->setGeometry(0, 0, 800, 600);
        hosts.insert(id, made);
        return *made;
    }

    // Shows the window and lets the first application run on the next turn.
    void show()
    {
        window.show();
        settle();
        settle();
    }

    // Lets the hosts hear of the controllers' changes.
    static void settle()
    {
        // The second pass gives a turn to whatever the handlers of the first one posted.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The mounted visual editor reports that it has appeared, showing the tab's text.
    bool completeMount(MacExperimentalEditorRouteHost& host)
    {
        // The ID is read back from the route, so the completion matches the mount pending now.
        // With none pending the method returns false and changes nothing.
        const std::optional<QUuid> mountID = host.route()->visualMountID();
        if (!mountID)
            return false;
        auto surface =
            std::make_shared<FakeVisualSurface>(host.documentID(), *w.editorContent().documentText(host.documentID()));
        // Kept in the fixture so that the surface outlives this call, whatever the route itself
        // holds on to.
        visualSurfaces.append(surface);
        // The result says that the route accepted the mount, not that the visual route is in front
        // afterwards: the host may already have moved the tab on by the time this returns.
        const bool completed = host.route()->completeVisualMount(surface, host.documentID(), *mountID, [] {});
        settle();
        return completed;
    }
    QList<std::shared_ptr<FakeVisualSurface>> visualSurfaces;
};

TEST(MacExperimentalEditorRouteHost, TheActiveTabAsksForTheRequestedRouteOnceAndFollowsThePreference)
{
    RouteHostFixture f;
    f.w.writingPreferences().setPreferredEditorExperience(EditorExperience::visual);
    const QUuid id = f.openTab(QStringLiteral("Hello **bold**\n"));
    MacExperimentalEditorRouteHost& host = f.host(id);
    EXPECT_FALSE(host.route()->visualMountID()) << "nothing is asked before the host is first shown";

    f.show();
    ASSERT_TRUE(host.route()->visualMountID()) << "the first showing asks for the visual route";
    EXPECT_EQ(f.builtMounts.size(), 1);
    EXPECT_TRUE(host.sourceEditor()->testAttribute(Qt::WA_TransparentForMouseEvents))
        << "the source editor takes no mouse while the mount is pending";
    ASSERT_TRUE(host.visualEditor());
    EXPECT_FALSE(host.visualEditor()->isVisible()) << "a pending visual editor is built hidden";
    // The remembered route runs ahead of the one in front, since effectiveRoute() stays at the
    // source until the mount completes.
    EXPECT_EQ(f.w.editorRoutes().documentEditorRoutes().value(id).route, Route::visual)
        << "a pending mount is remembered as the visual route";

    ASSERT_TRUE(f.completeMount(host));
    EXPECT_EQ(host.route()->effectiveRoute(), Route::visual);
    EXPECT_TRUE(host.visualEditor()->isVisible());
    EXPECT_FALSE(host.sourceEditor()->isVisible());
    EXPECT_TRUE(host.visualModeButton()->isChecked());
    EXPECT_FALSE(host.sourceModeButton()->isChecked());
    EXPECT_TRUE(f.w.editorRoutes().activeDocumentUsesVisualRoute());

    // The first showing has already applied this generation of the preference, so a direct call
    // must leave the single mount alone.
    host.applyRequestedRoute();
    EXPECT_EQ(f.builtMounts.size(), 1) << "the same preference generation is not applied twice";

    // The button writes the preference and the host then follows it; the two effects are checked
    // separately below.
    QTest::mouseClick(host.sourceModeButton(), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(f.w.writingPreferences().preferredEditorExperience(), EditorExperience::source);
    EXPECT_EQ(host.route()->effectiveRoute(), Route::source) << "the route follows the new preference";
    EXPECT_EQ(f.teardowns, 1) << "leaving the visual route retires its editor";
    EXPECT_TRUE(host.sourceModeButton()->isChecked());
    EXPECT_TRUE(host.sourceEditor()->isVisible());
    EXPECT_FALSE(host.sourceEditor()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(f.w.editorRoutes().documentEditorRoutes().value(id).route, Route::source);
}

TEST(MacExperimentalEditorRouteHost, OnlyAnActiveUnblockedTabWithoutAPendingEntryAppliesARequest)
{
    RouteHostFixture f;
    f.w.writingPreferences().setPreferredEditorExperience(EditorExperience::visual);
    // Opened first, so the next tab takes over as the active one and this one stays in the
    // background.
    const QUuid background = f.openTab(QStringLiteral("background\n"));
    const QUuid active = f.openTab(QStringLiteral("active\n"));
    MacExperimentalEditorRouteHost& backgroundHost = f.host(background);
    MacExperimentalEditorRouteHost& activeHost = f.host(active);

    // History loading for any tab blocks visual entry; the request is applied as soon as it ends.
    f.w.history().setHistoryLoadingDocumentIDs({background});
    f.show();
    // The history being loaded belongs to the background tab, yet the active tab is the one held
    // back.
    EXPECT_FALSE(activeHost.route()->visualMountID());
    f.w.history().setHistoryLoadingDocumentIDs({});
    f.settle();
    EXPECT_TRUE(activeHost.route()->visualMountID()) << "the end of the block applies the request at once";
    EXPECT_FALSE(backgroundHost.route()->visualMountID()) << "a background tab never asks";

    // While the entry is pending a new preference is not applied; its completion applies it.
    f.w.writingPreferences().setPreferredEditorExperience(EditorExperience::source);
    // The new preference neither cancels the pending mount nor changes the route in front, which
    // has been the source editor all along.
    EXPECT_TRUE(activeHost.route()->visualMountID());
    EXPECT_EQ(activeHost.route()->effectiveRoute(), Route::source);
    // Returns true although the source route is in front afterwards: the mount is accepted first,
    // and the preference set meanwhile is applied before the call returns.
    ASSERT_TRUE(f.completeMount(activeHost));
    EXPECT_EQ(activeHost.route()->effectiveRoute(), Route::source)
        << "the stale generation found after the mount sends the tab to the preferred source route";
    EXPECT_FALSE(activeHost.route()->visualMountID());
}

TEST(MacExperimentalEditorRouteHost, OpeningTheFindBarBringsTheTabToTheSourceEditor)
{
    RouteHostFixture f;
    f.w.writingPreferences().setPreferredEditorExperience(EditorExperience::visual);
    const QUuid id = f.openTab(QStringLiteral("find me\n"));
    MacExperimentalEditorRouteHost& host = f.host(id);
    f.show();
    // The mount has to be complete, because with a pending one the source editor would be in front
    // anyway and the test would prove nothing.
    ASSERT_TRUE(f.completeMount(host));
    ASSERT_EQ(host.route()->effectiveRoute(), Route::visual);

    // The bar is opened by changing the tab's session, not through the host, so the host has to
    // learn of it from the workspace.
    f.w.editorContent().updateSession(id, WorkspaceFind::showFindBarChange);
    f.settle();
    EXPECT_EQ(host.route()->effectiveRoute(), Route::source);
    EXPECT_EQ(f.teardowns, 1);
}

TEST(MacExperimentalEditorRouteHost, AfterARefusedSwitchTheModeButtonsShowTheRouteInFront)
{
    RouteHostFixture f;
    const QUuid id = f.openTab(QStringLiteral("typed\n"));
    MacExperimentalEditorRouteHost& host = f.host(id);
    f.show();
    // No preference was set in this test, so the click below is the first request for the visual
    // route.
    ASSERT_EQ(host.route()->effectiveRoute(), Route::source);

    // The source editor holds input the workspace has not confirmed: the switch is refused.
    f.sources.value(id)->type(QStringLiteral("x"));
    QTest::mouseClick(host.visualModeButton(), Qt::LeftButton);
    f.settle();
    // The click stores the preference and the refusal does not take it back. Preference and route
    // now differ, and the buttons have to follow the route.
    EXPECT_EQ(f.w.writingPreferences().preferredEditorExperience(), EditorExperience::visual);
    EXPECT_FALSE(host.route()->visualMountID());
    EXPECT_TRUE(host.sourceModeButton()->isChecked()) << "the route in front stays selected";
    EXPECT_FALSE(host.visualModeButton()->isChecked());
    EXPECT_EQ(f.w.status().statusMessage(), localizedString(QStringLiteral("editor.content.unconfirmed")));
    EXPECT_TRUE(f.sources.value(id)->inputOn) << "input is back on after the refusal";
}

TEST(MacExperimentalEditorRouteHost, TheHeaderFollowsAvailabilityAndTheExperimentalSwitch)
{
    struct Case {
        const char* name;
        bool available;
        bool experimentalSwitch;
        bool modeBar;
        bool recoveryBar;
    };
    const Case cases[] = {
        {"available", true, false, true, false},
        {"unavailable, switch off", false, false, false, false},
        {"unavailable, switch on", false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouteHostFixture f(c.available, c.experimentalSwitch);
        const QUuid id = f.openTab(QStringLiteral("text\n"));
        MacExperimentalEditorRouteHost& host = f.host(id);
        f.show();
        EXPECT_EQ(host.modeBar()->isVisible(), c.modeBar);
        EXPECT_EQ(host.recoveryBar()->isVisible(), c.recoveryBar);
        EXPECT_EQ(host.route()->effectiveRoute(), Route::source);
        EXPECT_FALSE(host.route()->visualMountID()) << "without the visual editor the request is the source route";
        // Only the recovery bar has the buttons used from here on.
        if (!c.recoveryBar)
            continue;
        // A change of the preference moves its generation on, so an equal number after both clicks
        // shows that the recovery buttons left it alone.
        const qint64 generation = f.w.writingPreferences().editorPreferenceGeneration();
        QTest::mouseClick(host.recoveryVisualButton(), Qt::LeftButton);
        f.settle();
        EXPECT_TRUE(host.route()->visualMountID()) << "the recovery bar moves the route itself";
        // The mount completes although the editor counts as unavailable: availability decides the
        // route asked for at first, not what the recovery bar may mount.
        ASSERT_TRUE(f.completeMount(host));
        QTest::mouseClick(host.recoverySourceButton(), Qt::LeftButton);
        f.settle();
        EXPECT_EQ(host.route()->effectiveRoute(), Route::source);
        EXPECT_EQ(f.w.writingPreferences().editorPreferenceGeneration(), generation) << "the preference is untouched";
    }
}

// Until the window has a sheet for recovered input, its buttons are off rather than setting a flag nothing shows.
TEST(MacExperimentalEditorRouteHost, TheRecoveryButtonOpensTheRecoverySheet)
{
    RouteHostFixture f;
    const QUuid id = f.openTab(QStringLiteral("text\n"));
    MacExperimentalEditorRouteHost& host = f.host(id);
    f.show();
    EXPECT_TRUE(host.openRecoveryButton()->isEnabled());
    // Checked before the click, so that the flag found afterwards can only come from the button.
    EXPECT_FALSE(f.w.sheets().isProjectedRecoveryVisible());
    QTest::mouseClick(host.openRecoveryButton(), Qt::LeftButton);
    EXPECT_TRUE(f.w.sheets().isProjectedRecoveryVisible());
}

} // namespace
} // namespace lumaroo
