// The version history in the real window: the menu item presents the sheet over the saved file's versions,
// and Restore in the sheet puts an earlier text into the editor, which the next save writes to the file.

#include "editor/source/MarkdownNSTextView.h"
#include "persistence/history/DocumentSnapshotStore.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "ui/sheets/VersionHistorySheet.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {

using test::AppFixture;

namespace {

VersionHistorySheet* presentedSheet(AppFixture& f)
{
    return qobject_cast<VersionHistorySheet*>(
        f.content().sheets()->presentedSheet(&MainWindowSheetMakers::versionHistory));
}

} // namespace

TEST(RealWindowVersionHistory, TheMenuItemOpensTheSheetAndRestoreReachesTheEditorAndTheFile)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("letter.md"), "Dear reader,\n");
    DocumentSnapshotStore* store = f.saving().documentSnapshotStore();
    ASSERT_NE(store, nullptr);
    // A version from yesterday, and the text saved now, which the save keeps as a version too.
    store->saveSnapshotNow(QStringLiteral("Dear reader,\n"), QUrl::fromLocalFile(path),
                           QDateTime::currentDateTime().addDays(-1));
    f.type(QStringLiteral("Hello. "));
    const QString edited = f.tabs().activeSession().text();
    ASSERT_NE(edited, QStringLiteral("Dear reader,\n"));
    f.menuAction(QStringLiteral("save:"))->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == edited.toUtf8(); }));
    // The save queues its version once the file is written; on a busy machine that can come after the file shows
    // the new text, and a sheet opened before then lists one version.
    ASSERT_TRUE(
        AppFixture::waitFor([&] { return store->snapshots(QUrl::fromLocalFile(path)).result().size() == 2; }, 30000));

    QAction* item = f.menuAction(QStringLiteral("showVersionHistory:"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_TRUE(f.sheets().isVersionHistoryVisible());
    // The versions are read off the main thread, which a machine busy with other work can hold up for a while.
    ASSERT_TRUE(AppFixture::waitFor(
        [&] {
            const VersionHistorySheet* sheet = presentedSheet(f);
            return sheet && sheet->isVisible() && sheet->snapshots().size() == 2 && sheet->isPreviewShown();
        },
        30000));
    VersionHistorySheet* sheet = presentedSheet(f);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->previewText(), edited) << "the newest is the text just saved";

    // The user picks yesterday's version and restores it.
    QListView* list = sheet->snapshotList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    ASSERT_TRUE(AppFixture::waitFor([&] { return sheet->isPreviewShown(); }));
    EXPECT_EQ(sheet->previewText(), QStringLiteral("Dear reader,\n"));
    QTest::mouseClick(sheet->restoreButton(), Qt::LeftButton);

    ASSERT_TRUE(AppFixture::waitFor([&] { return !f.sheets().isVersionHistoryVisible() && !presentedSheet(f); }));
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.editorView() && f.editorView()->rawText() == "Dear reader,\n"; }));
    EXPECT_EQ(f.tabs().activeSession().text(), QStringLiteral("Dear reader,\n"));
    EXPECT_EQ(test::readFileBytes(path), edited.toUtf8()) << "the file waits for a save";

    f.menuAction(QStringLiteral("save:"))->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == "Dear reader,\n"; }));

    // Escape in the sheet opened again clears the flag.
    item->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] { return presentedSheet(f) && !presentedSheet(f)->isLoading(); }));
    QTest::keyClick(presentedSheet(f), Qt::Key_Escape);
    EXPECT_FALSE(f.sheets().isVersionHistoryVisible());
}

} // namespace lumaroo
