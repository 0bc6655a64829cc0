// The file recovery manager reached from the real menu bar of the real main window: the menu item is
// enabled and shows the manager over the journal's records, reloading them; an action the user takes
// in the manager reaches the journal and the status line.

#include "app/menus/MenuMnemonics.h"
#include "document/session/MarkdownFileStoreError.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/recovery/WorkspaceFileRecovery.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lumaroo {
namespace {

using test::AppFixture;

MarkdownSaveRequest saveRequest(const QString& path, const QByteArray& bytes)
{
    MarkdownSaveRequest request;
    request.id = QUuid::createUuid();
    request.documentID = QUuid::createUuid();
    request.revision = 1;
    request.snapshot = MarkdownDocumentBuffer::makeDocumentBuffer(bytes).snapshot();
    request.destination = QUrl::fromLocalFile(path);
    return request;
}

TEST(RealWindowFileRecoveryMenu, TheMenuItemShowsTheManagerOverTheJournalsRecords)
{
    AppFixture f;
    QAction* item = f.menuAction(QStringLiteral("showFileRecoveryManager:"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(MenuMnemonics::plainTitle(item->text()), localizedString(QStringLiteral("file.recovery.manager.title")));

    // Empty: the menu item shows the manager with no rows and clears the launch's notice.
    f.status().setFileRecoveryNotice(QStringLiteral("from the launch"));
    item->trigger();
    EXPECT_TRUE(f.sheets().isFileRecoveryManagerVisible());
    ASSERT_TRUE(AppFixture::waitFor([&] { return !f.fileRecovery().isFileRecoveryLoading(); }));
    EXPECT_TRUE(f.fileRecovery().fileRecoveryItems().isEmpty());
    EXPECT_EQ(f.status().fileRecoveryNotice(), std::nullopt);
    EXPECT_FALSE(f.fileRecovery().fileRecoveryStorageSummary().isEmpty());

    // An interrupted save recorded since: hidden and shown again, the manager lists it.
    f.sheets().setIsFileRecoveryManagerVisible(false);
    const QString path = f.folder.filePath(QStringLiteral("lost.md"));
    makePendingSaveJournal().recordAttempt(saveRequest(path, "lost text\n"));
    f.fileRecovery().setFileRecoveryManagerError(QStringLiteral("an old failure"));
    item->trigger();
    EXPECT_EQ(f.fileRecovery().fileRecoveryManagerError(), std::nullopt) << "the menu clears the error";
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.fileRecovery().fileRecoveryItems().size() == 1; }));
    EXPECT_FALSE(f.fileRecovery().isFileRecoveryLoading());
    const FileRecoveryItem row = f.fileRecovery().fileRecoveryItems().first();
    EXPECT_EQ(row.title, QStringLiteral("lost.md"));
    EXPECT_EQ(row.previewText, QStringLiteral("lost text\n"));

    // Opened as a tab from the manager: the sheet's flag drops and the status says so.
    const qsizetype tabs = f.tabs().sessions().size();
    f.fileRecovery().openFileRecoveryItem(row, FileRecoveryVariant::attempted);
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().sessions().size() == tabs + 1; }));
    EXPECT_EQ(f.tabs().sessions().last().text(), QStringLiteral("lost text\n"));
    EXPECT_EQ(f.tabs().activeSessionID(), f.tabs().sessions().last().id);
    EXPECT_FALSE(f.sheets().isFileRecoveryManagerVisible());
    EXPECT_EQ(f.status().statusMessage(), localizedString(QStringLiteral("file.recovery.opened")));
    EXPECT_FALSE(f.fileOperations().isFileRecoveryBusy());
}

TEST(RealWindowFileRecoveryMenu, AJournalFolderOpenToOthersIsReportedInTheManagerNoticeAndStatusLine)
{
    AppFixture f;
    const QString folder = makePendingSaveJournal().directory().toLocalFile();
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    f.menuAction(QStringLiteral("showFileRecoveryManager:"))->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] { return !f.fileRecovery().isFileRecoveryLoading(); }));
    ::chmod(QFile::encodeName(folder).constData(), 0700);

    const QString message = f.fileRecovery().fileRecoveryManagerError().value_or(QString());
    EXPECT_TRUE(message.contains(folder)) << message.toStdString();
    EXPECT_EQ(f.status().fileRecoveryNotice(), message);
    EXPECT_EQ(f.status().statusMessage(), message);
    EXPECT_TRUE(f.sheets().isFileRecoveryManagerVisible());
}

TEST(RealWindowFileRecoveryMenu, ASaveWhileTheManagerShowsReloadsItsRows)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("doc.md"), "first\n");
    f.menuAction(QStringLiteral("showFileRecoveryManager:"))->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] { return !f.fileRecovery().isFileRecoveryLoading(); }));
    ASSERT_TRUE(f.fileRecovery().fileRecoveryItems().isEmpty());

    // A record the manager has not seen yet; nothing asks it to reload but the save below.
    makePendingSaveJournal().recordAttempt(saveRequest(f.folder.filePath(QStringLiteral("elsewhere.md")), "x\n"));
    f.menuAction(QStringLiteral("save:"))->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] {
        return !f.fileRecovery().isFileRecoveryLoading() && f.fileRecovery().fileRecoveryItems().size() == 1 &&
               f.tabs().sessions().first().editingState.session.pendingSave == std::nullopt;
    }));
    EXPECT_EQ(f.fileRecovery().fileRecoveryItems().first().title, QStringLiteral("elsewhere.md"));
    EXPECT_EQ(test::readFileBytes(path), "first\n");
    EXPECT_TRUE(f.sheets().isFileRecoveryManagerVisible());
}

} // namespace
} // namespace lumaroo
