// The pending-save journal's record of a save is written and checked by the file layer's job, not by the
// main thread: the record is on disk, with the bytes being written, before the write starts; text typed
// while the record and the write wait is saved next, in order; and the record is gone once the save is done.

#include "persistence/files/MarkdownFileIO.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/SavingFixture.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace lumaroo {
namespace {

using Kind = journal::RecordKind;

// Holds every job of the file layer on the file until released, as a slow disk would.
class HeldFileJobs final {
public:
    HeldFileJobs(MarkdownFileOperationScheduler& scheduler, const QUrl& file)
    {
        scheduler.scheduleFileJob({file}, std::nullopt, [gate = m_gate] { gate->acquire(); });
    }
    ~HeldFileJobs() { release(); }
    void release()
    {
        if (!std::exchange(m_released, true))
            m_gate->release();
    }

private:
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    bool m_released = false;
};

TEST(SaveJournalOffTheMainThread, TheRecordIsWrittenByTheSaveJobBeforeTheWriteAndEditsMeanwhileAreSavedNext)
{
    struct Case {
        const char* name;
        std::function<void(test::SavingFixture&, const QUuid&)> save;
    };
    const QList<Case> cases = {
        {"autosave", [](test::SavingFixture& f,
                        const QUuid& id) { f.w.documentSaves().saveDocumentInBackground(id, true, true); }},
        {"the save command", [](test::SavingFixture& f, const QUuid&) { f.w.documentSaves().saveCommand(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SavingFixture f;
        test::EnglishTexts english(f.w.localization);
        const QUrl file = f.writeFile(QStringLiteral("a.md"), "a\n");
        // What the journal holds at the last moment before the new bytes take the file's name.
        auto atRename = std::make_shared<QList<Kind>>();
        MarkdownFileStore::Probe probe;
        probe.beforeRename = [atRename] { *atRename = test::SavingFixture::journalRecords(); };
        f.useWrite(MarkdownFileStore::probedWriteAtomically(probe));
        const QUuid id = f.openFile(file);
        f.type(id, QStringLiteral("b\n"));

        HeldFileJobs held(f.w.documentSaves().documentFileIO().scheduler(), file);
        c.save(f, id);
        EXPECT_TRUE(f.journalRecords().isEmpty()) << "the main thread wrote the record";
        EXPECT_TRUE(f.tab(id).editingState.session.pendingSave) << "a second save could start meanwhile";
        f.type(id, QStringLiteral("c\n"));
        held.release();
        f.finishWrites();

        EXPECT_EQ(*atRename, QList<Kind>{Kind::attempt});
        EXPECT_EQ(f.readFile(QStringLiteral("a.md")), "b\n") << "the text as it was when the save started";
        EXPECT_TRUE(f.journalRecords().isEmpty());
        EXPECT_FALSE(f.tab(id).editingState.session.pendingSave);
        EXPECT_TRUE(f.tab(id).editingState.editingStateRequiresSave());

        // The text typed meanwhile is saved next, by the retry, after the first save's record is gone.
        f.w.runner.advance(5.0);
        f.finishWrites();
        EXPECT_EQ(f.readFile(QStringLiteral("a.md")), "c\n");
        EXPECT_EQ(*atRename, QList<Kind>{Kind::attempt});
        EXPECT_TRUE(f.journalRecords().isEmpty());
        EXPECT_FALSE(f.tab(id).editingState.editingStateRequiresSave());
    }
}

TEST(SaveJournalOffTheMainThread, AJournalThatRefusesTheRecordLeavesTheTabFreeToSaveAndTheFileUntouched)
{
    test::SavingFixture f;
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.openFile(f.writeFile(QStringLiteral("a.md"), "a\n"));
    // The journal's folder is no longer private: no record can be written in it.
    const QString journalFolder = MarkdownPendingSaveJournal::defaultDirectory().toLocalFile();
    QDir().mkpath(journalFolder);
    ASSERT_EQ(::chmod(QFile::encodeName(journalFolder).constData(), 0755), 0);

    f.type(id, QStringLiteral("b\n"));
    f.w.documentSaves().saveDocumentInBackground(id, true, true);
    f.finishWrites();
    EXPECT_EQ(*f.writeCount, 0);
    EXPECT_EQ(f.readFile(QStringLiteral("a.md")), "a\n");
    const DocumentSession tab = f.tab(id);
    EXPECT_FALSE(tab.editingState.session.pendingSave);
    EXPECT_FALSE(tab.editingState.session.needsDiskReconciliation) << "the file was never touched";
    ASSERT_TRUE(f.w.saving().autoSaveFailure());
    EXPECT_EQ(f.w.saving().autoSaveFailure()->attemptCount, 1);

    // Once the folder is private again, the retry saves.
    ASSERT_EQ(::chmod(QFile::encodeName(journalFolder).constData(), 0700), 0);
    f.w.runner.advance(5.0);
    f.finishWrites();
    EXPECT_EQ(f.readFile(QStringLiteral("a.md")), "b\n");
    EXPECT_FALSE(f.w.saving().autoSaveFailure());
    EXPECT_TRUE(f.journalRecords().isEmpty());
}

} // namespace
} // namespace lumaroo
