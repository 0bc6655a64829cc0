// Saves the operating system refuses, in the real window: the autosave, its retries from the status bar and
// the Save menu item against a folder that takes no writes leave no record in the pending-save journal (the
// launch would reopen each as a tab of its own), and another document still saves.

#include "editor/source/MarkdownNSTextView.h"
#include "persistence/files/MarkdownFileIO.h"
#include "platform/files/SecurityScopedAccess.h"
#include "support/AppFixture.h"
#include "support/RefusingFolderWrites.h"
#include "ui/content/ContentView.h"
#include "ui/status/StatusBar.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace lumaroo {

using test::AppFixture;
using test::readFileBytes;

namespace {

// Every entry of the journal's folder, records or not.
QStringList journalEntries(AppFixture& f)
{
    return QDir(f.folder.filePath(QStringLiteral("data/LumarooMarkdown/PendingFileSaves")))
        .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Once no save is in flight (each holds its record while it runs), the journal's folder is empty.
bool noJournalEntries(AppFixture& f)
{
    return AppFixture::waitFor([&] { return journalEntries(f).isEmpty(); }, 3000);
}

int autoSaveAttempts(AppFixture& f)
{
    const std::optional<WorkspaceSaving::AutoSaveFailure>& failure = f.saving().autoSaveFailure();
    return failure ? failure->attemptCount : 0;
}

std::optional<qsizetype> tabIndexOf(AppFixture& f, const QString& path)
{
    const QList<DocumentSession>& tabs = f.tabs().sessions();
    for (qsizetype index = 0; index < tabs.size(); ++index) {
        if (tabs[index].fileURL && tabs[index].fileURL->toLocalFile() == path)
            return index;
    }
    return std::nullopt;
}

} // namespace

TEST(RealWindowSaveJournal, RefusedSavesKeepNoJournalRecordAndAnotherDocumentSavesFine)
{
    AppFixture f;
    ASSERT_TRUE(QDir().mkpath(f.folder.filePath(QStringLiteral("Locked"))));
    ASSERT_TRUE(QDir().mkpath(f.folder.filePath(QStringLiteral("Open"))));
    const QString locked = f.openFile(QStringLiteral("Locked/a.md"), "# A\n");
    // The folder refuses the document's writes for real: it is read-only, and written as an unprivileged user.
    const auto refuse = std::make_shared<std::atomic<bool>>(true);
    test::refuseWritesUnder(f, QStringLiteral("/Locked/"), refuse);

    // The autosave fails, and so does every retry from the status bar's button.
    f.typeKeys(QStringLiteral("typed "));
    ASSERT_TRUE(AppFixture::waitFor([&] { return autoSaveAttempts(f) == 1; })) << autoSaveAttempts(f);
    const QString refusedText = f.tabs().activeSession().text();
    EXPECT_TRUE(refusedText.contains(QStringLiteral("typed "))) << refusedText.toStdString();
    EXPECT_TRUE(noJournalEntries(f)) << journalEntries(f).join(u' ').toStdString();
    QToolButton* retry = f.content().statusBar()->autoSaveFailureButton();
    for (int retries = 0; retries < 3; ++retries) {
        ASSERT_TRUE(AppFixture::waitFor([&] { return retry->isVisible(); }));
        const int before = autoSaveAttempts(f);
        QTest::mouseClick(retry, Qt::LeftButton);
        ASSERT_TRUE(AppFixture::waitFor([&] { return autoSaveAttempts(f) > before; })) << autoSaveAttempts(f);
        EXPECT_TRUE(noJournalEntries(f)) << journalEntries(f).join(u' ').toStdString();
    }
    // And the Save menu item, pressed again and again.
    QAction* save = f.menuAction(QStringLiteral("save:"));
    ASSERT_NE(save, nullptr);
    for (int attempt = 0; attempt < 3; ++attempt) {
        f.status().setStatusMessage(QString());
        save->trigger();
        ASSERT_TRUE(AppFixture::waitFor([&] {
            return f.status().statusMessage().startsWith(QStringLiteral("Save failed"));
        })) << f.status().statusMessage().toStdString();
        EXPECT_TRUE(noJournalEntries(f)) << journalEntries(f).join(u' ').toStdString();
    }
    EXPECT_EQ(readFileBytes(locked), "# A\n");
    EXPECT_EQ(f.editorView()->rawText(), refusedText);
    EXPECT_TRUE(f.tabs().activeSession().editingState.editingStateRequiresSave());

    // A document in another folder saves at once.
    const QString open = f.openFile(QStringLiteral("Open/b.md"), "# B\n");
    f.typeKeys(QStringLiteral("more "));
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text().contains(QStringLiteral("more ")); }));
    save->trigger();
    // Saved by the menu item or, should it have come first, by the autosave.
    ASSERT_TRUE(AppFixture::waitFor([&] {
        return readFileBytes(open) == f.tabs().activeSession().text().toUtf8() &&
               !f.tabs().activeSession().editingState.editingStateRequiresSave();
    })) << f.status().statusMessage().toStdString();
    EXPECT_TRUE(f.status().statusMessage().contains(QStringLiteral("aved b.md at ")))
        << f.status().statusMessage().toStdString();
    EXPECT_EQ(f.editorView()->rawText(), f.tabs().activeSession().text());
    EXPECT_TRUE(noJournalEntries(f)) << journalEntries(f).join(u' ').toStdString();

    // Back on the first tab, once its folder takes writes again, Save writes its text.
    const std::optional<qsizetype> first = tabIndexOf(f, locked);
    ASSERT_TRUE(first);
    QTest::mouseClick(f.tabSelectButtons().at(int(*first)), Qt::LeftButton);
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.editorView() && f.editorView()->rawText() == refusedText; }));
    *refuse = false;
    save->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] { return readFileBytes(locked) == refusedText.toUtf8(); }))
        << readFileBytes(locked).toStdString();
    EXPECT_TRUE(AppFixture::waitFor([&] { return !f.saving().autoSaveFailure(); }));
    EXPECT_FALSE(f.tabs().activeSession().editingState.editingStateRequiresSave());
    EXPECT_TRUE(noJournalEntries(f)) << journalEntries(f).join(u' ').toStdString();
}

} // namespace lumaroo
