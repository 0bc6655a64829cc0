#pragma once

#include "persistence/history/MarkdownHistoryCheckpointStore.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/SavingFixture.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMutex>

#include <vector>

namespace lumaroo::test {

// A workspace without tabs whose history folder is a fresh folder of its own, with helpers to let
// the history queue finish and to read the newest records back.
struct HistoryFixture : SavingFixture {
    HistoryFixture()
    {
        w.history().setDocumentHistoryDirectoryOverride(QUrl::fromLocalFile(root.filePath(QStringLiteral("History"))));
        QCoreApplication::sendPostedEvents(); // the launch's history read ends
    }

    // Lets every queued history write end and hands its result to the workspace, including the
    // write a coalesced request starts after it.
    void finishHistory()
    {
        for (int round = 0; round < 4; ++round) {
            w.history().historyPersistenceQueue().waitForIdle();
            QCoreApplication::sendPostedEvents();
        }
    }

    std::vector<MarkdownHistoryCheckpointStore::RecordSnapshot> latestRecords()
    {
        MarkdownHistoryCheckpointStore store(*w.history().documentHistoryDirectoryOverride());
        return MarkdownHistoryCheckpointStore::latestRecordsByPersistenceID(store.inventory());
    }

    std::optional<MarkdownHistoryCheckpointStore::RecordSnapshot> latestRecord(const QUuid& persistenceID)
    {
        for (const auto& record : latestRecords()) {
            if (record.persistenceID == persistenceID)
                return record;
        }
        return std::nullopt;
    }

    QUuid persistenceID(const QUuid& tabID) { return tab(tabID).persistenceKey(); }
};

// Collects the lines of the history log while it lives.
class HistoryLogCapture {
public:
    HistoryLogCapture()
    {
        instance() = this;
        m_previous = qInstallMessageHandler(&HistoryLogCapture::handle);
    }
    ~HistoryLogCapture()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    static HistoryLogCapture*& instance()
    {
        static HistoryLogCapture* current = nullptr;
        return current;
    }
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        HistoryLogCapture* capture = instance();
        if (capture && context.category && QByteArray(context.category).endsWith(".history")) {
            QMutexLocker lock(&capture->m_mutex);
            capture->m_lines.append(message);
        }
    }

    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

} // namespace lumaroo::test
