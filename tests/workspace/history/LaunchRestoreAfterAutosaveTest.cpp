// What a launch makes of the drafts, history records and pending-save records that a process killed
// around a background save leaves beside its file: the file's own tab, holding the newest text the
// writer typed, and never a recovered copy beside it.

#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "platform/defaults/UserDefaults.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/LaunchFixture.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// A saved file open in the only tab, as a launch left it.
struct AutosaveCrashFixture : test::LaunchFixture {
    QUrl url;
    QUuid id;

    explicit AutosaveCrashFixture(const QByteArray& original)
    {
        url = writeFile(QStringLiteral("dup.md"), original);
        const DocumentSession tab = fileTab(url);
        id = tab.id;
        w.tabs().setSessions({tab});
        w.tabs().setActiveSessionID(id);
    }

    QByteArray fileBytes() const
    {
        QFile file(url.toLocalFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    DocumentSession tab() { return w.tabs().sessions().first(); }

    // The words an editor commits at the end of the text, caret after them.
    void type(const QString& words)
    {
        const QString full = tab().text() + words;
        ASSERT_TRUE(w.editing().updateSessionCursor(full, {full.size(), 0}, id));
    }

    // Lets the background save write and hands its completion to the workspace, with what follows it.
    void finishSave()
    {
        w.documentSaves().documentFileIO().scheduler().waitForIdle();
        QCoreApplication::sendPostedEvents();
        w.settle();
    }

    std::optional<QByteArray> storedDrafts() const
    {
        return w.defaults.data(WorkspaceDrafts::autosavedSessionDraftsKey);
    }

    void setStoredDrafts(const std::optional<QByteArray>& drafts)
    {
        if (drafts)
            w.defaults.set(WorkspaceDrafts::autosavedSessionDraftsKey, *drafts);
        else
            w.defaults.remove(WorkspaceDrafts::autosavedSessionDraftsKey);
    }

    // The process ends without a quit: nothing more is written. The reopened file and the history
    // read arrive in either order.
    void relaunchAndSettle()
    {
        relaunch();
        QThreadPool::globalInstance()->waitForDone();
        w.settle();
    }

    // The file's tab after the launch; an empty tab when there is none.
    DocumentSession fileTabAfterLaunch()
    {
        for (const DocumentSession& session : w.tabs().sessions()) {
            if (session.fileURL)
                return session;
        }
        return DocumentSession(QString());
    }
};

// A draft and a history record written before an autosave, while it ran, or after it, each left as a kill
// between those writes finds it, with or without the pending-save record of the save that landed.
TEST(LaunchRestoreAfterAutosave, TheFilesTabHoldsTheNewestTextWithNoCopyBesideIt)
{
    enum class Draft { beforeTheSave, whileItRan, typedAfterIt };
    enum class Record { afterTheSave, whileItRan };
    struct Case {
        Draft draft;
        Record record;
        bool journalRecord;
    };
    QList<Case> cases;
    for (const Draft draft : {Draft::beforeTheSave, Draft::whileItRan, Draft::typedAfterIt}) {
        for (const Record record : {Record::afterTheSave, Record::whileItRan}) {
            for (const bool journalRecord : {false, true})
                cases.append({draft, record, journalRecord});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "draft " << int(c.draft) << ", record " << int(c.record)
                                        << ", pending-save record " << c.journalRecord);
        AutosaveCrashFixture f("# Dup\n");
        f.type(QStringLiteral("one"));
        f.w.sessionPersistence().persistSessionState(true); // drafts, open-tab bookmarks and the history
        f.w.settle();
        const std::optional<QByteArray> draftBeforeTheSave = f.storedDrafts();

        f.type(QStringLiteral(" two"));
        f.w.documentSaves().saveDocumentInBackground(f.id, false, false);
        const DocumentSession whileSaving = f.tab();
        ASSERT_TRUE(whileSaving.editingState.session.pendingSave);
        f.w.drafts().writeAutosavedSessionDrafts();
        const std::optional<QByteArray> draftWhileSaving = f.storedDrafts();
        f.finishSave();
        ASSERT_EQ(f.fileBytes(), "# Dup\none two");
        ASSERT_FALSE(f.tab().editingState.editingStateRequiresSave());

        QString newest = QStringLiteral("# Dup\none two");
        switch (c.draft) {
        case Draft::beforeTheSave:
            f.setStoredDrafts(draftBeforeTheSave);
            break;
        case Draft::whileItRan:
            f.setStoredDrafts(draftWhileSaving);
            break;
        case Draft::typedAfterIt:
            f.type(QStringLiteral(" three"));
            f.w.drafts().writeAutosavedSessionDrafts(); // killed before the history followed
            newest = QStringLiteral("# Dup\none two three");
            break;
        }
        if (c.record == Record::whileItRan) {
            f.w.history().persistHistoryCheckpoints({whileSaving}, true); // the history written while the save ran
            f.w.settle();
        }
        if (c.journalRecord) // killed before the landed save's record was removed
            makePendingSaveJournal().recordAttempt(*whileSaving.editingState.session.pendingSave);

        f.relaunchAndSettle();
        EXPECT_EQ(f.tabNames().join(u'|').toStdString(), "dup.md");
        ASSERT_EQ(f.w.tabs().sessions().size(), 1);
        EXPECT_EQ(f.fileTabAfterLaunch().text().toStdString(), newest.toStdString());
        EXPECT_EQ(f.fileTabAfterLaunch().editingState.editingStateRequiresSave(), c.draft == Draft::typedAfterIt);
        EXPECT_EQ(f.fileBytes(), "# Dup\none two");
    }
}

// The file changed behind a record with unsaved text (another program wrote it while the application
// was down): the unsaved text comes back in the file's own tab, and Undo brings back what the file holds.
TEST(LaunchRestoreAfterAutosave, UnsavedTextOverAFileChangedElsewhereComesBackInTheFilesTab)
{
    AutosaveCrashFixture f("# Dup\n");
    f.type(QStringLiteral("mine"));
    f.w.sessionPersistence().persistSessionState(true);
    f.w.settle();
    f.writeFile(QStringLiteral("dup.md"), "# Dup\ntheirs\n");

    f.relaunchAndSettle();
    ASSERT_EQ(f.tabNames().join(u'|').toStdString(), "dup.md");
    const DocumentSession tab =
        *std::find_if(f.w.tabs().sessions().cbegin(), f.w.tabs().sessions().cend(),
                      [](const DocumentSession& session) { return session.fileURL.has_value(); });
    EXPECT_EQ(tab.text(), "# Dup\nmine");
    EXPECT_TRUE(tab.editingState.editingStateRequiresSave());
    f.w.tabs().setActiveSessionID(tab.id);
    ASSERT_TRUE(f.w.editing().undoFromEditor(tab.id));
    EXPECT_EQ(f.w.tabs().activeSession().text(), "# Dup\ntheirs\n");
    EXPECT_EQ(f.fileBytes(), "# Dup\ntheirs\n");
}

} // namespace
} // namespace lumaroo
