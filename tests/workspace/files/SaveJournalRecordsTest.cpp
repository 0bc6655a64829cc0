// What the pending-save journal keeps of saves: nothing of a save the file store refused before it wrote
// anything, the record of a save whose outcome is in doubt until a later save of the document to that
// file supersedes it, and a full journal that tells the user why nothing saves and what to do.

#include "persistence/files/MarkdownFileIO.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/ExternalChangeFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {
namespace {

using Kind = journal::RecordKind;

QString text(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

// Another program's write in place: the file keeps its inode.
void writeInPlace(const QString& path, const QByteArray& bytes)
{
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(file);
}

// Another program's save by a new file renamed over the old one.
void writeByRename(const QString& path, const QByteArray& bytes)
{
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".other-program"));
    const int file = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(file);
    ASSERT_EQ(::rename(temporary.constData(), QFile::encodeName(path).constData()), 0);
}

// The workspace's writes go through the default primitive with the probe's moments.
void useProbedStore(test::SavingFixture& f, const MarkdownFileStore::Probe& probe)
{
    f.useWrite(MarkdownFileStore::probedWriteAtomically(probe));
}

TEST(SaveJournalRecords, RefusedSavesKeepNoRecordAndNeverBlockTheSaveOfAnotherDocument)
{
    struct Case {
        const char* name;
        // Makes the store refuse the saves of the file at the path before it writes anything.
        std::function<void(test::SavingFixture&, const QString&)> refuse;
    };
    const QList<Case> cases = {
        {"a folder that refuses writing", [](test::SavingFixture& f, const QString&) { *f.refuseWrites = true; }},
        {"the file replaced by the same bytes at the last look before the rename",
         [](test::SavingFixture& f, const QString& path) {
             MarkdownFileStore::Probe probe;
             probe.beforeRename = [path] { writeByRename(path, "a\n"); };
             useProbedStore(f, probe);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SavingFixture f;
        test::EnglishTexts english(f.w.localization);
        QDir().mkpath(f.root.filePath(QStringLiteral("refusing")));
        const QUuid refused = f.openFile(f.writeFile(QStringLiteral("refusing/a.md"), "a\n"));
        c.refuse(f, f.root.filePath(QStringLiteral("refusing/a.md")));

        for (int attempt = 0; attempt < 300; ++attempt) {
            f.type(refused, QStringLiteral("attempt %1\n").arg(attempt));
            f.w.documentSaves().saveCommand();
            f.finishWrites();
            ASSERT_TRUE(f.w.status().statusMessage().startsWith(QStringLiteral("Save failed: ")))
                << attempt << ": " << f.w.status().statusMessage().toStdString();
            ASSERT_LE(f.journalRecords().size(), 1) << attempt;
        }
        EXPECT_TRUE(f.journalRecords().isEmpty());
        EXPECT_EQ(f.readFile(QStringLiteral("refusing/a.md")), "a\n");
        const DocumentSession after = f.tab(refused);
        EXPECT_EQ(after.text(), QStringLiteral("attempt 299\n"));
        EXPECT_FALSE(after.editingState.session.pendingSave);
        EXPECT_FALSE(after.editingState.session.needsDiskReconciliation) << "the file is as the tab read it";
        EXPECT_FALSE(f.w.status().fileRecoveryNotice()) << "nothing was kept to tell of";

        // A document in another folder saves at once.
        *f.refuseWrites = false;
        useProbedStore(f, {});
        const QUuid other = f.openFile(f.writeFile(QStringLiteral("elsewhere/b.md"), "b\n"));
        f.type(other, QStringLiteral("b, edited\n"));
        f.w.documentSaves().saveCommand();
        f.finishWrites();
        EXPECT_TRUE(f.w.status().statusMessage().startsWith(QStringLiteral("Saved b.md at ")))
            << f.w.status().statusMessage().toStdString();
        EXPECT_EQ(f.readFile(QStringLiteral("elsewhere/b.md")), "b, edited\n");
        EXPECT_TRUE(f.journalRecords().isEmpty());

        // And so does the first one, once its folder takes the write.
        f.w.tabs().setActiveSessionID(refused);
        f.w.documentSaves().saveCommand();
        f.finishWrites();
        EXPECT_EQ(f.readFile(QStringLiteral("refusing/a.md")), "attempt 299\n");
        EXPECT_TRUE(f.journalRecords().isEmpty());
    }
}

TEST(SaveJournalRecords, RefusedAutosavesAndTheirRetriesKeepNoRecord)
{
    test::SavingFixture f;
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.openFile(f.writeFile(QStringLiteral("a.md"), "a\n"));
    *f.refuseWrites = true;
    f.type(id, QStringLiteral("b\n"));
    for (const double pause : {1.2, 5.0, 10.0, 20.0, 40.0, 60.0, 60.0, 60.0}) {
        f.w.runner.advance(pause);
        f.finishWrites();
        EXPECT_TRUE(f.journalRecords().isEmpty()) << "after " << pause << " s";
    }
    ASSERT_TRUE(f.w.saving().autoSaveFailure());
    EXPECT_EQ(f.w.saving().autoSaveFailure()->attemptCount, 8);
    EXPECT_EQ(f.w.saving().autoSaveFailure()->message, text("file.save.accessDeniedMac"));
    EXPECT_EQ(f.readFile(QStringLiteral("a.md")), "a\n");
}

// A save whose outcome is in doubt keeps its record: the file may hold its bytes, or another program's.
TEST(SaveJournalRecords, ASaveWhoseOutcomeIsInDoubtKeepsItsRecordUntilALaterSaveOfTheDocumentSupersedesIt)
{
    struct Case {
        const char* name;
        // What happens to the file just after the save renamed its bytes into place.
        std::function<void(const QString&)> afterRename;
        QList<Kind> kept;
    };
    const QList<Case> cases = {
        {"another program writes before the save reads its bytes back",
         [](const QString& path) { writeInPlace(path, "theirs\n"); },
         {Kind::outcome, Kind::attempt}},
        {"the bytes cannot be read back",
         [](const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QDir().mkdir(path));
         },
         {Kind::attempt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ExternalChangeFixture f;
        test::EnglishTexts english(f.w.localization);
        const QString path = f.root.filePath(QStringLiteral("a.md"));
        const QUuid id = f.unsavedFile(QStringLiteral("a.md"), "a\n", QStringLiteral("mine\n"));
        // A document in doubt on another file, whose record no save of the first document touches.
        const QUuid other = f.unsavedFile(QStringLiteral("b.md"), "b\n", QStringLiteral("b, mine\n"));
        auto target = std::make_shared<QString>(f.root.filePath(QStringLiteral("b.md")));
        MarkdownFileStore::Probe probe;
        probe.syncFolder = [target, afterRename = c.afterRename](int) {
            if (!target->isEmpty())
                afterRename(*target);
            return 0;
        };
        useProbedStore(f, probe);
        f.w.documentSaves().saveCommand();
        f.finishWrites();
        const QList<Kind> otherKept = f.journalRecords();
        ASSERT_EQ(otherKept, c.kept);

        *target = path;
        f.w.tabs().setActiveSessionID(id);
        f.w.documentSaves().saveCommand();
        f.finishWrites();
        *target = QString();
        EXPECT_NE(f.readFile(QStringLiteral("a.md")), "a\n");
        EXPECT_EQ(f.journalRecords().size(), 2 * c.kept.size()) << "both documents' records stay";
        EXPECT_EQ(f.w.status().fileRecoveryNotice(), text("file.recovery.retained"));
        EXPECT_TRUE(f.tab(id).editingState.session.needsDiskReconciliation);

        // The user reviews the file as it is now, keeps the tab's text and saves it.
        if (QFileInfo(path).isDir()) {
            ASSERT_TRUE(QDir().rmdir(path));
            f.writeFile(QStringLiteral("a.md"), "theirs\n");
        }
        f.activateAndSettle();
        ASSERT_EQ(f.promptDocument(), id);
        f.w.externalChanges().chooseKeepMine(QDateTime(QDate(2026, 5, 1), QTime(9, 30), Qt::UTC));
        f.w.documentSaves().saveCommand();
        f.finishWrites();
        EXPECT_EQ(f.readFile(QStringLiteral("a.md")), "mine\n");
        EXPECT_TRUE(f.w.status().statusMessage().startsWith(QStringLiteral("Saved a.md at ")))
            << f.w.status().statusMessage().toStdString();
        EXPECT_EQ(f.journalRecords(), otherKept) << "only the other document's records stay";
        for (const journal::RecordSnapshot& record : f.makeJournal().inventory().records) {
            const QUuid documentID = record.entry ? record.entry->documentID : record.outcome->attempt.documentID;
            EXPECT_EQ(documentID, other);
        }
    }
}

TEST(SaveJournalRecords, AFullJournalTellsWhySavingStoppedAndWhatToDo)
{
    test::SavingFixture f;
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.openFile(f.writeFile(QStringLiteral("untouched/a.md"), "a\n"));
    // Whatever fills the folder, nothing new fits.
    const QString journalFolder = MarkdownPendingSaveJournal::defaultDirectory().toLocalFile();
    QDir().mkpath(journalFolder);
    ::chmod(QFile::encodeName(journalFolder).constData(), 0700);
    for (int entry = 0; entry < MarkdownPendingSaveJournal::defaultMaximumEntries; ++entry) {
        QFile stray(journalFolder + QStringLiteral("/stray-%1").arg(entry));
        ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
        stray.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    f.type(id, QStringLiteral("b\n"));
    f.w.documentSaves().saveCommand();
    f.finishWrites();
    const QString full = text("file.save.recoveryFolderFull");
    EXPECT_EQ(f.w.status().statusMessage(), f.w.localization.localizedFormat(QStringLiteral("status.saveFailed"), {full}));
    EXPECT_EQ(f.w.status().fileRecoveryNotice(), full);
    EXPECT_FALSE(f.tab(id).editingState.session.pendingSave);
    EXPECT_EQ(*f.writeCount, 0);
    EXPECT_EQ(f.readFile(QStringLiteral("untouched/a.md")), "a\n");

    // The autosave says the same, and saves once room is made.
    f.w.runner.advance(WorkspaceDocumentSaves::autoSaveDelay);
    f.finishWrites();
    ASSERT_TRUE(f.w.saving().autoSaveFailure());
    EXPECT_EQ(f.w.saving().autoSaveFailure()->message, full);
    ASSERT_TRUE(QFile::remove(journalFolder + QStringLiteral("/stray-0")));
    f.w.runner.advance(5);
    f.finishWrites();
    EXPECT_EQ(f.readFile(QStringLiteral("untouched/a.md")), "b\n");
    EXPECT_FALSE(f.w.saving().autoSaveFailure());
}

} // namespace
} // namespace lumaroo
