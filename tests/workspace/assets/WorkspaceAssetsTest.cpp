// The images on their own, over a context and components of the test's making rather than a whole workspace: the
// check that waits for the active tab before the repair offer, and the folders a document's images go to and are
// referenced from.

#include "workspace/assets/WorkspaceAssets.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/LowerComponents.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceChangeScope.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

using Readiness = MarkdownImageReferenceRepair::Readiness;

QUrl url(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// Builds the image component over real neighbours, with the context, runner and lower components
// inherited. Members are constructed in the order they are declared, and each later one is given
// earlier ones: assets takes projects, which takes find and derivedState. Moving assets up would
// hand it objects that are not constructed yet.
class WorkspaceAssetsOverAContext : public ::testing::Test, protected test::LowerComponents {
protected:
    WorkspaceFileOperations fileOperations{context, {saving, history}, {}, announcer(QStringLiteral("fileOperations"))};
    WorkspaceDerivedState derivedState{context, runner, defaults, {}, announcer(QStringLiteral("derivedState"))};
    WorkspaceFind find{context, runner, defaults, {sheets}, {}, announcer(QStringLiteral("editorModes"))};
    WorkspaceProjects projects{
        context, defaults, {find, derivedState, saving, fileOperations}, {}, announcer(QStringLiteral("projects"))};
    WorkspaceAssets assets{context,
                           runner,
                           {sheets, projects, fileOperations, history, find, derivedState},
                           callbacks(),
                           announcer(QStringLiteral("images"))};

    // Nothing the tests here reach asks the concerns that stay with the workspace.
    static WorkspaceAssets::Callbacks callbacks()
    {
        // Blocking presentation gets a fixed no, so it never holds back the check. A test that
        // comes to need another callback has to set it here.
        WorkspaceAssets::Callbacks callbacks;
        callbacks.hasBlockingPresentation = [] { return false; };
        return callbacks;
    }

    // What the workspace's one writer of the tabs does before it restarts the check.
    void activate(const std::optional<QUuid>& id)
    {
        // The identifier is stored before the restart, so that the check starts over for the tab
        // that is now active. When the store returns false, the check is left as it is.
        if (tabs.storeActiveSessionID(id))
            assets.restartImageNameRepairCheck();
    }

    MarkdownImageReferenceRepair::Prompt promptFor(const DocumentSession& tab)
    {
        // The tab must have a file, because fileURL is dereferenced here. The prompt carries the
        // tab's identifier, which decides whether it stays when the active tab changes.
        return {QUuid::createUuid(), tab.id, *tab.fileURL, 1};
    }
};

TEST_F(WorkspaceAssetsOverAContext, ASwitchEndsThePlanningAndDropsAnotherTabsPromptAnnouncedOnceItsOperationEnds)
{
    const DocumentSession a(QStringLiteral("a"), url(QStringLiteral("/notes/a.md")));
    const DocumentSession b(QStringLiteral("b"), url(QStringLiteral("/notes/b.md")));
    tabs.storeSessions({a, b});
    QList<QUuid> asked;
    QList<QUuid> planned;
    // The first question is answered with wait and the second with ready, which lets the planning
    // begin. Once the list is used up the callback keeps answering wait, so switching to another
    // tab later plans nothing more.
    QList<Readiness> answers{Readiness::wait, Readiness::ready};
    assets.setImageNameRepairReadiness([&](const QUuid& id) {
        asked.append(id);
        return answers.isEmpty() ? Readiness::wait : answers.takeFirst();
    });
    assets.setPlanImageNameRepairs([&](const QUuid& id) { planned.append(id); });

    activate(a.id);
    // Time moves only when the runner is advanced. Two waits are enough to reach both answers, so
    // tab a is asked about twice and planned once.
    runner.advance(WorkspaceAssets::imageNameRepairWait * 2);
    EXPECT_EQ(asked, (QList<QUuid>{a.id, a.id}));
    EXPECT_EQ(planned, QList<QUuid>{a.id});

    int accessEnded = 0;
    // The closure runs when the access ends, which makes the end countable. Both the access and
    // the prompt are put in place while a is active, so the switch to b has something to end and
    // something to drop.
    assets.setImageNameRepairPlanningAccess([&] { ++accessEnded; });
    assets.setImageNameRepairPrompt(promptFor(a));
    // Read after the prompt is set, so that the increase by one expected below belongs to the
    // switch alone.
    const quint64 generation = assets.imageNameRepairGeneration();
    // Emptied so that the list compared below holds only what the switch announces.
    delivered.clear();
    {
        // The operation lasts until the closing brace, and its end releases what was held. The
        // switch both drops the prompt and ends the access, yet a single announcement comes out.
        WorkspaceContext::Operation operation(context);
        activate(b.id);
        EXPECT_TRUE(delivered.isEmpty()) << "held while the operation runs";
    }
    EXPECT_EQ(delivered, QStringList{QStringLiteral("images")});
    EXPECT_FALSE(assets.imageNameRepairPrompt());
    EXPECT_EQ(accessEnded, 1);
    EXPECT_FALSE(assets.hasImageNameRepairPlanningAccess());
    EXPECT_EQ(assets.imageNameRepairGeneration(), generation + 1);

    // The active tab's own prompt stays through a restart; no active tab stops the check.
    assets.setImageNameRepairPrompt(promptFor(a));
    // The prompt for a was set while b was still active. Activation stores a first and restarts
    // afterwards, so the restart finds a prompt that belongs to the active tab.
    activate(a.id);
    EXPECT_TRUE(assets.imageNameRepairPrompt());
    activate(std::nullopt);
    EXPECT_FALSE(assets.imageNameRepairPrompt());
    EXPECT_FALSE(assets.imageNameRepairCheckTask().isPending());
}

TEST_F(WorkspaceAssetsOverAContext, ImagesGoBesideTheFileElseIntoTheProjectAndAreReferencedFromTheSameFolder)
{
    struct Case {
        const char* name;
        std::optional<QString> file;
        std::optional<QString> project;
        QString assetDirectory;
        std::optional<QString> parent;
    };
    // In the first row both a file and a project are given, and the file wins: My Notes.md loses
    // its extension and becomes My Notes.assets/ in /notes/. With no file the images go to Assets/
    // in the project, and the slash already at the end of /project/ is not doubled.
    const Case cases[] = {
        {"a saved file", QStringLiteral("/notes/My Notes.md"), QStringLiteral("/project"),
         QStringLiteral("/notes/My Notes.assets/"), QStringLiteral("/notes/")},
        {"a name without an extension", QStringLiteral("/notes/README"), std::nullopt,
         QStringLiteral("/notes/README.assets/"), QStringLiteral("/notes/")},
        {"a draft in a project", std::nullopt, QStringLiteral("/project/"), QStringLiteral("/project/Assets/"),
         QStringLiteral("/project/")},
    };
    for (const Case& c : cases) {
        const DocumentSession tab(QStringLiteral("text"),
                                  c.file ? std::optional<QUrl>(url(*c.file)) : std::optional<QUrl>());
        tabs.storeSessions({tab});
        tabs.storeActiveSessionID(tab.id);
        // Set in every row, even to nothing, because the rows share one set of components and the
        // project of the row before would otherwise stay selected.
        projects.setSelectedProject(c.project ? std::optional(ProjectFolder{{url(*c.project), std::nullopt}})
                                              : std::optional<ProjectFolder>());
        const WorkspaceAssets::ImageAssetLocation location = assets.imageAssetDirectory();
        EXPECT_EQ(location.assetDirectory.toLocalFile(), c.assetDirectory) << c.name;
        // Stops the test on an empty parent, since the next line dereferences it.
        ASSERT_TRUE(location.assetParentDirectory) << c.name;
        EXPECT_EQ(location.assetParentDirectory->toLocalFile(), *c.parent) << c.name;
        EXPECT_EQ(assets.imageLinkBaseDirectory(), location.assetParentDirectory) << c.name;
    }

    // A draft outside any project has no folder to reference from.
    const DocumentSession draft(QStringLiteral("text"));
    tabs.storeSessions({draft});
    tabs.storeActiveSessionID(draft.id);
    // The last row left /project/ selected. Without this line the draft would still count as part
    // of that project.
    projects.setSelectedProject(std::nullopt);
    EXPECT_FALSE(assets.imageLinkBaseDirectory());
}

} // namespace
} // namespace lumaroo
