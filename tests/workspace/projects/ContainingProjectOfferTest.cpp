#include "support/TemporaryDirectory.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/OpeningFiles.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::test;

namespace {

const QString offerTitle = QStringLiteral("alert.openContainingProject.title");

int offersAsked(const WorkspaceFixture& w)
{
    return int(std::count_if(w.dialogs.alerts.cbegin(), w.dialogs.alerts.cend(),
                             [](const Dialogs::Alert& alert) { return alert.message == offerTitle; }));
}

} // namespace

// The offer to open a lone file's folder as a project came on its timer over whatever else was up, the image
// repair's question among them, and two prompts stood stacked. It waits while any sheet, prompt or modal window is
// up, comes once that closes, and while it is up it holds the others back in turn.
TEST(ContainingProjectOffer, WaitsBehindAnySheetOrPromptAndComesOnceItCloses)
{
    struct Case {
        const char* name;
        std::function<void(WorkspaceFixture&, bool up)> show;
    };
    bool modalWindowUp = false;
    const QList<Case> cases = {
        {"image repair question",
         [](WorkspaceFixture& w, bool up) {
             const DocumentSession tab = w.tabs().activeSession();
             w.assets().setImageNameRepairPrompt(
                 up ? std::optional(MarkdownImageReferenceRepair::Prompt{QUuid::createUuid(), tab.id, *tab.fileURL, 1})
                    : std::nullopt);
         }},
        {"version history sheet", [](WorkspaceFixture& w, bool up) { w.sheets().setIsVersionHistoryVisible(up); }},
        {"go-to-line prompt", [](WorkspaceFixture& w, bool up) { w.sheets().setIsGoToLinePromptVisible(up); }},
        {"command palette", [](WorkspaceFixture& w, bool up) { w.sheets().setIsCommandPaletteVisible(up); }},
        {"modal window (a panel, another alert)", [&modalWindowUp](WorkspaceFixture&, bool up) { modalWindowUp = up; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory root;
        WorkspaceFixture w;
        w.externalChanges().setIsModalWindowShowing([&modalWindowUp] { return modalWindowUp; });
        w.tabs().setSessions({});
        ASSERT_TRUE(w.documentOperations().openDocument(writeFile(root, "Drafts/first.md", "1")));
        c.show(w, true);

        w.runner.advance(1.5);
        w.runner.advance(60);
        EXPECT_EQ(offersAsked(w), 0) << "no offer over the other";

        bool heldOthersBack = false;
        w.dialogs.whileAlertShows = [&](const Dialogs::Alert&) {
            heldOthersBack = w.documentOperations().hasBlockingPresentation();
        };
        w.dialogs.alertAnswers.push_back(1); // keep the file only
        c.show(w, false);
        w.runner.advance(0.5);
        EXPECT_EQ(offersAsked(w), 1) << "the offer waited and was not lost";
        EXPECT_TRUE(heldOthersBack);
        EXPECT_FALSE(w.documentOperations().hasBlockingPresentation());
        EXPECT_TRUE(w.projects().declinedContainingProjectPromptPaths().contains(root.filePath("Drafts")));

        w.runner.advance(60);
        EXPECT_EQ(offersAsked(w), 1);
    }
}

// A folder that became the project, or was declined, while its offer waited is not offered after all.
TEST(ContainingProjectOffer, AWaitingOfferLapsesWhenItsFolderIsSettledMeanwhile)
{
    TemporaryDirectory root;
    WorkspaceFixture w;
    w.tabs().setSessions({});
    ASSERT_TRUE(w.documentOperations().openDocument(writeFile(root, "Drafts/first.md", "1")));
    w.sheets().setIsVersionHistoryVisible(true);
    w.runner.advance(2);
    ASSERT_TRUE(w.documentOperations().openProject(QUrl::fromLocalFile(root.filePath("Drafts"))));
    w.sheets().setIsVersionHistoryVisible(false);
    w.runner.advance(5);
    EXPECT_EQ(offersAsked(w), 0);
}
