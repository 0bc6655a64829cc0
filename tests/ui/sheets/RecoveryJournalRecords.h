#pragma once

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/session/MarkdownFileMoveRequest.h"
#include "document/session/MarkdownFileStoreError.h"
#include "document/session/MarkdownSaveRequest.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "workspace/core/WorkspaceUtilities.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

namespace lumaroo::test {

// Records of interrupted saves and moves, written into the application's journal folder (under the data
// folder the test points XDG_DATA_HOME at) with the journal's own writers, as the save and move flows write
// them. Request identifiers are numbered, so that the journal's name order is the order written here.
struct RecoveryJournalRecords {
    MarkdownPendingSaveJournal journal = makePendingSaveJournal();
    QString documents;
    QUuid documentID = QUuid::createUuid();

    explicit RecoveryJournalRecords(const QString& documentsFolder) : documents(documentsFolder)
    {
        QDir().mkpath(documents);
    }

    static QUuid requestID(int number)
    {
        return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(number, 12, 10, QLatin1Char('0')));
    }
    static QByteArray fileName(int number, QByteArrayView suffix)
    {
        return journal::recordFileName(requestID(number), suffix);
    }

    QUrl document(const QString& name) const { return QUrl::fromLocalFile(documents + QLatin1Char('/') + name); }

    MarkdownFileSnapshot snapshot(const QString& name, const QByteArray& bytes) const
    {
        return MarkdownFileSnapshot{.url = document(name),
                                    .data = bytes,
                                    .modificationDate =
                                        QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, QTimeZone::utc()),
                                    .fileSize = bytes.size()};
    }

    // A save of the bytes over the document, which held `previous` (or is created).
    MarkdownSaveRequest saveRequest(int number, const QString& name, const QByteArray& bytes,
                                    const std::optional<QByteArray>& previous) const
    {
        MarkdownSaveRequest request;
        request.id = requestID(number);
        request.documentID = documentID;
        request.revision = 4;
        request.snapshot = MarkdownDocumentBuffer::makeDocumentBuffer(bytes).snapshot();
        request.destination = document(name);
        if (previous) {
            request.expectation = MarkdownFileWriteExpectation::replace(snapshot(name, *previous));
            request.sourceBaseline = snapshot(name, *previous);
        }
        return request;
    }

    // A save attempt that never finished: one record.
    void attempt(int number, const QString& name, const QByteArray& bytes,
                 const std::optional<QByteArray>& previous = std::nullopt)
    {
        journal.recordAttempt(saveRequest(number, name, bytes, previous));
    }

    // A save whose written bytes did not read back: its attempt and its outcome with what the file held.
    void unverifiedSave(int number, const QString& name, const QByteArray& bytes, const QByteArray& previous,
                        const QByteArray& observed)
    {
        const MarkdownSaveRequest request = saveRequest(number, name, bytes, previous);
        journal.recordAttempt(request);
        journal.recordFailure(request, MarkdownFileStoreError::writtenContentChanged(MarkdownFileWriteRecovery{
                                           .attemptedData = request.snapshot.snapshotRawData(),
                                           .observedSnapshot = snapshot(name, observed),
                                           .previousSnapshot = request.expectation.replacedSnapshot(),
                                       }));
    }

    // A move whose outcome could not be verified: its attempt (with the asset folders that move along) and
    // its outcome with what was found at the destination and still at the source.
    void unverifiedMove(int number, const QString& from, const QString& to, const QByteArray& bytes,
                        const QByteArray& atDestination, const QByteArray& atSource, const QList<QUrl>& assets)
    {
        const MarkdownFileMoveRequest request{
            .id = requestID(number),
            .documentID = documentID,
            .revision = 2,
            .snapshot = MarkdownDocumentBuffer::makeDocumentBuffer(bytes).snapshot(),
            .sourceBaseline = snapshot(from, bytes),
            .destination = document(to),
        };
        journal.recordMoveAttempt(request, assets);
        journal.recordMoveFailure(request, MarkdownFileStoreError::moveCompletedButUnverified(MarkdownFileMoveRecovery{
                                               .sourceBaseline = request.sourceBaseline,
                                               .actualSourceURL = request.sourceBaseline.url,
                                               .actualDestinationURL = request.destination,
                                               .observedSnapshot = snapshot(to, atDestination),
                                               .sourceObservedSnapshot = snapshot(from, atSource),
                                           }));
    }
};

} // namespace lumaroo::test
