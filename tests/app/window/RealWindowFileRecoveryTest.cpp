// The file recovery manager in the real window: the menu item presents the sheet over the window, and a
// record's attempted text opens from the sheet as a new unsaved tab in the editor.

#include "editor/source/MarkdownNSTextView.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "ui/sheets/FileRecoveryDetailPane.h"
#include "ui/sheets/FileRecoveryRecordList.h"
#include "ui/sheets/FileRecoverySheet.h"
#include "ui/sheets/RecoveryJournalRecords.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

using test::AppFixture;

namespace {

FileRecoverySheet* presentedSheet(AppFixture& f)
{
    return qobject_cast<FileRecoverySheet*>(f.content().sheets()->presentedSheet(&MainWindowSheetMakers::fileRecovery));
}

} // namespace

TEST(RealWindowFileRecovery, TheMenuItemOpensTheManagerAndARecordsTextOpensAsANewTab)
{
    AppFixture f;
    const qsizetype tabsBefore = f.tabs().sessions().size();
    // A save that never finished, written after the launch so that the launch does not recover it itself.
    test::RecoveryJournalRecords records(f.folder.filePath(QStringLiteral("Documents")));
    const QByteArray attempted = "\xEF\xBB\xBF# Letter\r\nthe text that never reached its file\r\n";
    records.attempt(7, QStringLiteral("letter.md"), attempted);
    const QString recordPath = f.folder.filePath(QStringLiteral("data/LumarooMarkdown/PendingFileSaves/")) +
                               QString::fromLatin1(test::RecoveryJournalRecords::fileName(7, ".json"));
    ASSERT_TRUE(QFile::exists(recordPath));

    QAction* item = f.menuAction(QStringLiteral("showFileRecoveryManager:"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] {
        const FileRecoverySheet* sheet = presentedSheet(f);
        return sheet && sheet->isVisible() && sheet->recordList()->model()->rowCount() == 1 && sheet->detailPane();
    }));
    FileRecoverySheet* sheet = presentedSheet(f);
    EXPECT_TRUE(f.sheets().isFileRecoveryManagerVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->recordList()->rowTexts(0).first(), QStringLiteral("letter.md"));

    // The user picks "open the attempted text" from the Open copy menu.
    QToolButton* openCopy = sheet->detailPane()->openCopyButton();
    ASSERT_TRUE(openCopy->isEnabled());
    const QList<QAction*> entries = openCopy->menu()->actions();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]->objectName(), QStringLiteral("file.recovery.manager.openAttempt"));
    entries[0]->trigger();

    const QString text = QStringLiteral("# Letter\nthe text that never reached its file\n");
    ASSERT_TRUE(AppFixture::waitFor([&] {
        return !f.sheets().isFileRecoveryManagerVisible() && !presentedSheet(f) &&
               f.tabs().sessions().size() == tabsBefore + 1;
    }));
    const DocumentSession tab = f.tabs().activeSession();
    EXPECT_EQ(tab.id, f.tabs().sessions().last().id) << "the new tab is the active one";
    EXPECT_EQ(tab.text(), text);
    EXPECT_EQ(tab.fileURL, std::nullopt) << "an unsaved draft";
    EXPECT_EQ(tab.recoveryDisplayName, QStringLiteral("letter.md"));
    ASSERT_TRUE(AppFixture::waitFor([&] {
        const MarkdownNSTextView* editor = f.editorView();
        return editor && editor->rawText() == text;
    }));
    EXPECT_EQ(f.status().statusMessage(), localizedString(QStringLiteral("file.recovery.opened")));
    EXPECT_TRUE(QFile::exists(recordPath)) << "opening a copy leaves the record in the journal";
}

} // namespace lumaroo
