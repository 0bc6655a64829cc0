/*
 * Puts the recovery bar into a window over a test workspace and checks what brings it up and where
 * its button leads. A case leaves one kind of pending input in the workspace, and the bar's
 * visibility is read once the posted events have run. Where the input is placed without the
 * workspace's own reload, the test emits the announcement itself. The button only raises the
 * workspace's flag for the sheet.
 */
#include "ui/pane/ProjectedInputRecoveryBar.h"

#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/recovery/ProjectedRecoveryFixture.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::FakeProvider;

// The window owns the bar, and the workspace is declared before the window, so the bar is gone
// before the parts it was built on.
struct BarFixture {
    test::WorkspaceFixture w;
    QWidget window;
    ProjectedInputRecoveryBar* bar;
    QUuid document = QUuid::createUuid();
    std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();

    BarFixture()
        : bar(new ProjectedInputRecoveryBar(w.projectedRecovery(), w.editorRoutes(), w.announcements(), &window))
    {
        w.tabs().setSessions({});
        // The window has to be shown, since isVisible() is false for a child of a hidden window
        // whatever the bar decides.
        window.show();
    }
};

TEST(ProjectedInputRecoveryBar, ShowsForAnyPendingInputButNotForAMereComposition)
{
    struct Case {
        const char* name;
        std::function<void(BarFixture&)> arrange;
        bool shown;
    };
    // The two cases built from this differ only in isActiveComposition, so their different
    // outcomes can only come from that flag.
    const auto composing = [](BarFixture& f, bool active) {
        MacProjectedRecoveryObservation observation =
            test::observationOf(test::visualEvidence(f.document, QStringLiteral("source"), QStringLiteral("typing")));
        observation.isActiveComposition = active;
        f.provider->shown = observation;
        test::registerProvider(f.w, f.provider);
        emit f.w.announcements().workspaceChanged();
    };
    const QList<Case> cases = {
        {"nothing", [](BarFixture&) {}, false},
        {"only an issue",
         [](BarFixture& f) {
             f.w.launchRestore().setProjectedRecoveryIssues(
                 {{QStringLiteral("a.json"), std::nullopt, QStringLiteral("bad")}});
             emit f.w.announcements().recoveryChanged();
         },
         true},
        {"only a saved record",
         [](BarFixture& f) {
             // The record goes straight into the store, so the workspace has to reload before it
             // can know of it.
             WorkspaceProjectedRecovery::writeEarlierProjectedObservationRecord(
                 *f.w.launchRestore().projectedRecoveryStore(),
                 test::retainedSnapshot(f.document, QStringLiteral("source"), QStringLiteral("typed")),
                 QUuid::createUuid());
             test::finish(f.w.projectedRecovery().reloadProjectedRecoveryRecords());
         },
         true},
        {"only a composition", [composing](BarFixture& f) { composing(f, true); }, false},
        {"a live editor's input", [composing](BarFixture& f) { composing(f, false); }, true},
        {"only a detached review",
         [](BarFixture& f) {
             test::detachVisualEditor(f.w, f.document, QStringLiteral("source"), QStringLiteral("typed"));
             emit f.w.announcements().workspaceChanged();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh workspace for each case keeps one case's pending input from showing the bar in
        // the next.
        BarFixture f;
        c.arrange(f);
        QCoreApplication::processEvents();
        EXPECT_EQ(f.bar->isVisible(), c.shown);
    }
}

TEST(ProjectedInputRecoveryBar, ItsButtonAsksTheWorkspaceForTheSheet)
{
    BarFixture f;
    f.w.launchRestore().setProjectedRecoveryIssues({{QStringLiteral("a.json"), std::nullopt, QStringLiteral("bad")}});
    emit f.w.announcements().recoveryChanged();
    QCoreApplication::processEvents();
    ASSERT_TRUE(f.bar->isVisible());
    // The expected texts are the localisation keys themselves, which holds only while no string
    // table is installed.
    EXPECT_EQ(f.bar->message()->text(), "visual.recovery.banner");
    EXPECT_EQ(f.bar->openButton()->text(), "visual.recovery.open");
    QTest::mouseClick(f.bar->openButton(), Qt::LeftButton);
    EXPECT_TRUE(f.w.sheets().isProjectedRecoveryVisible());
}

} // namespace

} // namespace lumaroo
