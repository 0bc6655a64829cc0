// A file handed over at a launch whose restore of the last run's tabs brought the same file back first.

#include "persistence/files/MarkdownFileStore.h"
#include "support/TemporaryDirectory.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/support/OpeningFiles.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::test;

// The restore appends the file's tab and leaves the start-up's sample active while an open is pending; the
// open of the same file then finds the tab. The untouched sample makes way as it does for a new tab, and
// the file is listed as recent; where the writer chose another tab meanwhile, the sample stays.
TEST(MarkdownWorkspaceExternalOpenRestoredTab, TheUntouchedSampleMakesWayForTheRestoredTabOfTheNamedFile)
{
    for (const bool sampleStillActive : {true, false}) {
        SCOPED_TRACE(sampleStillActive ? "the sample is still active" : "another tab was chosen");
        TemporaryDirectory root;
        WorkspaceFixture w;
        ASSERT_TRUE(w.launchRestore().startupInitialActiveSession());
        const QUuid sample = w.launchRestore().startupInitialActiveSession()->id;
        ASSERT_EQ(w.tabs().activeSessionID(), std::optional(sample));
        const QUrl named = writeFile(root, "named.md", "# Named\n");
        const QUrl other = writeFile(root, "other.md", "# Other\n");

        // What the launch's restore of the last run's tabs brings back while the open is under way.
        w.fileOperations().setHasPendingExternalOpen(true);
        QList<DocumentSession> sessions = w.tabs().sessions();
        for (const QUrl& url : {named, other})
            sessions.append(DocumentSession::loadFromBookmark(url, std::nullopt, std::nullopt, MarkdownFileStore(),
                                                              w.fileAccessServices()));
        w.tabs().setSessions(sessions);
        if (!sampleStillActive)
            w.tabs().setActiveSessionID(sessions.last().id);

        w.documentOperations().openExternalFiles(named);
        finishBackgroundWork();

        if (sampleStillActive) {
            EXPECT_EQ(tabFileNames(w.tabs()), (QStringList{"named.md", "other.md"}));
        } else {
            EXPECT_EQ(w.tabs().sessions().size(), 3);
            EXPECT_EQ(w.tabs().sessions().first().id, sample);
        }
        EXPECT_EQ(activeFileName(w.tabs()), QStringLiteral("named.md"));
        ASSERT_FALSE(w.saving().recentFiles().isEmpty());
        EXPECT_EQ(w.saving().recentFiles().first().url.fileName(), QStringLiteral("named.md"));
    }
}
