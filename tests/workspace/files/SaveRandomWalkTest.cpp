// Random saves, autosaves, edits and reviews of several documents while another program rewrites some of
// their files, between the steps and in the middle of a save (before the rename, at the last look, after
// the rename). After every step: no write of the other program that the workspace had not read is gone
// from the disk, the pending-save journal holds at most one record of each kind per document, and every
// save of a document whose file nobody else touched succeeds.

#include "persistence/files/MarkdownFileIO.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/ExternalChangeFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFile>
#include <QHash>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <mutex>
#include <random>
#include <unistd.h>

namespace lumaroo {
namespace {

// Another program writing with plain system calls, in place or by renaming a new file over the old one
// (which no check of size or time can miss).
void otherProgramWrites(const QString& path, const QByteArray& bytes, bool byRename)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray written = byRename ? target + ".other-program" : target;
    const int flags = byRename ? (O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC) : (O_WRONLY | O_TRUNC | O_CLOEXEC);
    const int file = ::open(written.constData(), flags, 0644);
    ASSERT_GE(file, 0) << path.toStdString();
    ASSERT_EQ(::write(file, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ASSERT_EQ(::close(file), 0);
    if (byRename) {
        ASSERT_EQ(::rename(written.constData(), target.constData()), 0);
    }
}

// A write the other program makes at one moment of the next save, from the file layer's own thread.
struct ArmedWrite {
    enum class Moment { none, afterTemporaryWrite, beforeRename, afterRename };
    std::mutex lock;
    Moment moment = Moment::none;
    QString path;
    QByteArray bytes;
    bool fired = false;

    void at(Moment now)
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (moment != now || fired)
            return;
        fired = true;
        // Before the rename it must be a new file for the last look to see it at all; after the rename it is
        // whatever the program does.
        otherProgramWrites(path, bytes, now != Moment::afterRename);
    }
};

struct Walk : test::ExternalChangeFixture {
    static constexpr int touchedCount = 2;
    QStringList names = {QStringLiteral("shared/one.md"), QStringLiteral("shared/two.md"),
                         QStringLiteral("calm/three.md"), QStringLiteral("calm/four.md")};
    QList<QUuid> ids;
    // The other program's last write of each touched file, and whether the workspace has read it since.
    QHash<int, QByteArray> otherWrite;
    QHash<int, bool> otherWriteRead;
    std::shared_ptr<ArmedWrite> armed = std::make_shared<ArmedWrite>();
    std::mt19937 random;
    int counter = 0;

    explicit Walk(unsigned seed) : random(seed)
    {
        MarkdownFileStore::Probe probe;
        const std::shared_ptr<ArmedWrite> write = armed;
        probe.afterWrite = [write] { write->at(ArmedWrite::Moment::afterTemporaryWrite); };
        probe.beforeRename = [write] { write->at(ArmedWrite::Moment::beforeRename); };
        probe.syncFolder = [write](int folder) {
            write->at(ArmedWrite::Moment::afterRename);
            return ::fsync(folder) == 0 ? 0 : errno;
        };
        useWrite(MarkdownFileStore::probedWriteAtomically(probe));
        for (const QString& name : names)
            ids.append(openFile(writeFile(name, QStringLiteral("# %1\n").arg(name).toUtf8())));
    }

    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }
    QString path(int doc) const { return root.filePath(names[doc]); }
    QByteArray disk(int doc) const { return readFile(names[doc]); }
    QString nextText(int doc)
    {
        QString text = QStringLiteral("# %1\n").arg(names[doc]);
        for (int line = pick(4); line >= 0; --line)
            text += QStringLiteral("line %1 of edit %2\n").arg(line).arg(++counter);
        return text;
    }
    QByteArray nextOtherBytes(int doc)
    {
        return QStringLiteral("written by the other program, %1 (%2)\n").arg(++counter).arg(names[doc]).toUtf8();
    }

    // A save of the document can only succeed when its file still holds what its tab last read or wrote.
    bool saveMustSucceed(int doc)
    {
        const DocumentSession session = tab(ids[doc]);
        return doc >= touchedCount ||
               (!session.editingState.session.needsDiskReconciliation && session.editingState.session.fileSnapshot &&
                disk(doc) == session.editingState.session.fileSnapshot->data);
    }

    void expectSaved(int doc, const std::string& step)
    {
        EXPECT_FALSE(tab(ids[doc]).editingState.editingStateRequiresSave()) << step;
        EXPECT_EQ(disk(doc), rawBytes(ids[doc])) << step;
    }

    void checkAfter(const std::string& step)
    {
        for (int doc = 0; doc < touchedCount; ++doc) {
            if (!otherWrite.contains(doc) || otherWriteRead.value(doc))
                continue;
            ASSERT_EQ(disk(doc), otherWrite.value(doc))
                << step << ": the other program's write to " << names[doc].toStdString() << " is lost";
            const std::optional<MarkdownFileSnapshot>& baseline = tab(ids[doc]).editingState.session.fileSnapshot;
            if (baseline && baseline->data == otherWrite.value(doc))
                otherWriteRead[doc] = true;
        }
        QHash<QUuid, int> attempts;
        QHash<QUuid, int> outcomes;
        for (const journal::RecordSnapshot& record : makeJournal().inventory().records) {
            if (record.kind == journal::RecordKind::attempt && record.entry)
                ++attempts[record.entry->documentID];
            else if (record.kind == journal::RecordKind::outcome && record.outcome)
                ++outcomes[record.outcome->attempt.documentID];
            else
                FAIL() << step << ": an unexpected entry " << record.fileName.constData();
        }
        for (int doc = 0; doc < ids.size(); ++doc) {
            ASSERT_LE(attempts.value(ids[doc]), 1) << step << ": " << names[doc].toStdString();
            ASSERT_LE(outcomes.value(ids[doc]), 1) << step << ": " << names[doc].toStdString();
            if (doc >= touchedCount) {
                ASSERT_EQ(attempts.value(ids[doc]), 0) << step << ": " << names[doc].toStdString();
            }
        }
    }

    void step(int index)
    {
        const int doc = pick(int(ids.size()));
        const int touched = pick(touchedCount);
        std::string name = "step " + std::to_string(index) + ", ";
        switch (pick(6)) {
        case 0:
            name += "edit " + names[doc].toStdString();
            w.tabs().setActiveSessionID(ids[doc]);
            type(ids[doc], nextText(doc));
            break;
        case 1: {
            const auto moment = ArmedWrite::Moment(pick(4));
            name += "save " + names[doc].toStdString() + " with the other program's write at moment " +
                    std::to_string(int(moment));
            w.tabs().setActiveSessionID(ids[doc]);
            const bool mustSucceed =
                saveMustSucceed(doc) && (moment == ArmedWrite::Moment::none || doc >= touchedCount);
            if (doc < touchedCount) {
                const std::lock_guard<std::mutex> hold(armed->lock);
                armed->moment = moment;
                armed->path = path(doc);
                armed->bytes = nextOtherBytes(doc);
                armed->fired = false;
            }
            w.documentSaves().saveCommand();
            finishWrites();
            {
                const std::lock_guard<std::mutex> hold(armed->lock);
                if (armed->fired) {
                    otherWrite[doc] = armed->bytes;
                    otherWriteRead[doc] = false;
                    EXPECT_TRUE(w.status().statusMessage().startsWith(QStringLiteral("Save failed: "))) << name;
                }
                armed->moment = ArmedWrite::Moment::none;
            }
            if (mustSucceed)
                expectSaved(doc, name);
            break;
        }
        case 2: {
            name += "autosave " + names[doc].toStdString();
            w.tabs().setActiveSessionID(ids[doc]);
            type(ids[doc], nextText(doc));
            const bool mustSucceed = saveMustSucceed(doc);
            w.runner.advance(WorkspaceDocumentSaves::autoSaveDelay);
            finishWrites();
            if (mustSucceed)
                expectSaved(doc, name);
            break;
        }
        case 3: {
            const bool byRename = pick(2) == 1;
            name += "the other program writes " + names[touched].toStdString() + (byRename ? " by rename" : "");
            otherWrite[touched] = nextOtherBytes(touched);
            otherWriteRead[touched] = false;
            otherProgramWrites(path(touched), otherWrite[touched], byRename);
            break;
        }
        case 4: {
            name += "review " + names[doc].toStdString();
            w.tabs().setActiveSessionID(ids[doc]);
            activateAndSettle();
            if (promptDocument() == ids[doc]) {
                const QDateTime moment = QDateTime(QDate(2026, 5, 1), QTime(0, 0), Qt::UTC).addSecs(60 * index);
                switch (pick(3)) {
                case 0:
                    w.externalChanges().chooseLoadExternal(moment);
                    break;
                case 1:
                    w.externalChanges().chooseKeepMine(moment);
                    break;
                default:
                    w.externalChanges().chooseSaveMine(moment);
                    break;
                }
                finishWrites();
            }
            break;
        }
        default:
            name += "time passes";
            w.runner.advance(1 + pick(60));
            finishWrites();
            break;
        }
        checkAfter(name);
    }
};

TEST(SaveRandomWalk, NoUnreadWriteOfAnotherProgramIsLostAndTheJournalStaysSmall)
{
    for (const unsigned seed : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u}) {
        SCOPED_TRACE(seed);
        Walk walk(seed);
        test::EnglishTexts english(walk.w.localization);
        for (int index = 0; index < 90; ++index) {
            walk.step(index);
            if (testing::Test::HasFatalFailure() || testing::Test::HasNonfatalFailure())
                return;
        }
        // Once every document is reviewed, every one of them saves.
        for (int doc = 0; doc < walk.ids.size(); ++doc) {
            walk.w.tabs().setActiveSessionID(walk.ids[doc]);
            walk.activateAndSettle();
            if (walk.promptDocument() == walk.ids[doc])
                walk.w.externalChanges().chooseKeepMine(QDateTime(QDate(2027, 1, 1), QTime(0, doc), Qt::UTC));
            walk.checkAfter("the review before the final save of " + walk.names[doc].toStdString());
            walk.type(walk.ids[doc], walk.nextText(doc));
            walk.w.documentSaves().saveCommand();
            walk.finishWrites();
            walk.expectSaved(doc, "final save of " + walk.names[doc].toStdString());
        }
        walk.checkAfter("the final saves");
        EXPECT_TRUE(walk.journalRecords().isEmpty()) << "every record was superseded";
    }
}

} // namespace
} // namespace lumaroo
