// Source-editor input an earlier run kept for recovery, met by the next launch: a record whose text a document
// holds anyway is no input and stops coming back; one with text of its own is reopened.

#include "persistence/history/MarkdownHistoryCheckpointStore.h"
#include "workspace/recovery/ProjectedRecoveryFixture.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/support/LaunchFixture.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace lumaroo {
namespace {

using RecordSnapshot = MarkdownHistoryCheckpointStore::RecordSnapshot;
using test::LaunchFixture;

std::optional<RecordSnapshot> latestRecord(const QUrl& folder, const QUuid& persistenceID)
{
    MarkdownHistoryCheckpointStore store(folder);
    for (const RecordSnapshot& record : MarkdownHistoryCheckpointStore::latestRecordsByPersistenceID(store.inventory()))
        if (record.persistenceID == persistenceID)
            return record;
    return std::nullopt;
}

TEST(SourceInputRecordLaunch, ARecordEqualToADocumentIsDroppedAndOneWithItsOwnTextReopens)
{
    struct Case {
        const char* name;
        QString typedInTab; // what the file's tab held beyond the file when the run ended
        QString keptText;   // the text of the kept source input
        bool reopens;
    };
    const std::vector<Case> cases{
        {"the kept input equals the file's tab", QString(), QStringLiteral("# A\n"), false},
        {"the kept input equals the tab's unsaved text", QStringLiteral("more"), QStringLiteral("# A\nmore"), false},
        {"the kept input equals the file on disk", QStringLiteral("more"), QStringLiteral("# A\n"), false},
        {"the kept input has text no document holds", QString(), QStringLiteral("# A\ntyped, never confirmed"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchFixture f;
        DocumentSession tab = LaunchFixture::fileTab(f.writeFile("a.md", "# A\n"));
        if (!c.typedInTab.isEmpty())
            tab = f.typed(tab, c.typedInTab);
        f.writeHistory({tab});
        const QUrl folder = *f.w.launchRestore().sourceRecoveryDirectory();
        const MacSourceRecoveryObservation input = test::sourceInput(c.keptText);
        WorkspaceProjectedRecovery::persistSourceInputRecovery(folder, std::nullopt, input);

        f.relaunch();
        const QList<DocumentSession> tabs = f.w.tabs().sessions();
        const bool reopened = std::any_of(tabs.cbegin(), tabs.cend(), [&](const DocumentSession& open) {
            return !open.fileURL && open.text() == c.keptText;
        });
        EXPECT_EQ(reopened, c.reopens) << f.tabNames().join(u',').toStdString();
        EXPECT_TRUE(f.tabNames().contains(QStringLiteral("a.md"))) << f.tabNames().join(u',').toStdString();
        const std::optional<RecordSnapshot> record = latestRecord(folder, input.id);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->context.shouldRestoreOnLaunch, c.reopens) << "a dropped record must not ask again";

        // The launch after that one no longer meets it.
        if (!c.reopens) {
            f.relaunch();
            EXPECT_EQ(f.tabNames(), QStringList{QStringLiteral("a.md")});
        }
    }
}

} // namespace
} // namespace lumaroo
