#pragma once

#include "persistence/files/MarkdownFileIO.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "platform/files/FileSystemError.h"
#include "platform/files/SecurityScopedAccess.h"
#include "support/RefusingWrite.h"
#include "support/TemporaryDirectory.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <memory>

namespace lumaroo::test {

// A workspace without tabs over real files in a fresh folder, and an empty pending-save journal,
// with helpers to open files, type, let the file layer finish, and make a target refuse writes.
struct SavingFixture {
    TemporaryDirectory root;
    WorkspaceFixture w;
    // Set while writes of the file layer must be refused by the operating system.
    std::shared_ptr<std::atomic<bool>> refuseWrites = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> writeCount = std::make_shared<std::atomic<int>>(0);

    SavingFixture();
    ~SavingFixture() { finishWrites(); }

    // Every write goes through the default primitive; while refusing, the operating system refuses it.
    MarkdownFileStore::WriteAtomically countingWrite() { return refusingWrite(refuseWrites, writeCount); }
    // The file layer writes through `write` from now on. Out of line: its callbacks are bound to the workspace
    // object, which this header only names.
    void useWrite(MarkdownFileStore::WriteAtomically write);

    QUrl url(const QString& name) const { return QUrl::fromLocalFile(root.filePath(name)); }

    QUrl writeFile(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(root.filePath(name)).path());
        QFile file(root.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return url(name);
    }

    QByteArray readFile(const QString& name) const
    {
        QFile file(root.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // A tab of the file, made active.
    QUuid openFile(const QUrl& fileURL)
    {
        const DocumentSession tab = DocumentSession::initLoadedFile(MarkdownFileStore().readFileSnapshot(fileURL),
                                                                    std::nullopt, std::nullopt, {});
        addTab(tab);
        return tab.id;
    }

    QUuid openUntitled(const QString& text)
    {
        const DocumentSession tab(text, std::nullopt, true);
        addTab(tab);
        return tab.id;
    }

    void addTab(const DocumentSession& tab)
    {
        QList<DocumentSession> sessions = w.tabs().sessions();
        sessions.append(tab);
        w.tabs().setSessions(sessions);
        w.tabs().setActiveSessionID(tab.id);
    }

    // The text as an editor reports it, caret at the end.
    void type(const QUuid& id, const QString& text) { ASSERT_TRUE(w.editing().updateSessionCursor(text, {text.size(), 0}, id)); }

    DocumentSession tab(const QUuid& id)
    {
        for (const DocumentSession& session : w.tabs().sessions()) {
            if (session.id == id)
                return session;
        }
        ADD_FAILURE() << "no tab";
        return DocumentSession(QString{});
    }

    // Lets every write of the file layer end and delivers its completion.
    void finishWrites()
    {
        // A completed save hands the removal of its journal record to the file layer in turn, and a failed
        // one may schedule more: a few rounds let every one of them end and report back.
        for (int round = 0; round < 3; ++round) {
            w.documentSaves().documentFileIO().scheduler().waitForIdle();
            QCoreApplication::sendPostedEvents();
        }
    }

    // The kinds of the records in the pending-save journal.
    static QList<journal::RecordKind> journalRecords()
    {
        QList<journal::RecordKind> kinds;
        if (!QFileInfo::exists(MarkdownPendingSaveJournal::defaultDirectory().toLocalFile()))
            return kinds;
        for (const journal::RecordSnapshot& record : makeJournal().inventory().records)
            kinds.append(record.kind);
        return kinds;
    }

    static MarkdownPendingSaveJournal makeJournal()
    {
        return MarkdownPendingSaveJournal(
            MarkdownPendingSaveJournal::defaultDirectory(), MarkdownPendingSaveJournal::defaultMaximumRecordBytes,
            MarkdownPendingSaveJournal::defaultMaximumStorageBytes, MarkdownPendingSaveJournal::defaultMaximumEntries);
    }
};

} // namespace lumaroo::test
