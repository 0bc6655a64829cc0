#pragma once

#include "document/buffer/DocumentPersistentIDMap.h"
#include "document/buffer/DocumentTextRange.h"
#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/history/DocumentTransactionHistoryCheckpoint.h"
#include "document/session/MarkdownEditingSession.h"
#include "document/session/MarkdownFileSnapshot.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <optional>

namespace lumaroo {

// The storable form of an editing session: the current and the saved file images, the selection,
// what the session knew of its file, the whole undo history and the raw byte patch of every
// transaction that history retains. Read back from disk it is not trusted: restoreSession() proves
// the history and every raw patch by replaying them before it gives a session.
struct MarkdownEditingCheckpoint {
    // A whole file image: EF BB BF first when hasUTF8BOM, then the content bytes.
    struct Content {
        QByteArray data;
        bool hasUTF8BOM = false;
        MarkdownDocumentBuffer::LineEnding fallbackLineEnding = MarkdownDocumentBuffer::LineEnding::lf;

        bool operator==(const Content&) const = default;
    };

    // The raw patch recorded for one retained transaction.
    struct RawEdit {
        QUuid transactionID;
        MarkdownDocumentBuffer::RawPatch patch;

        bool operator==(const RawEdit&) const = default;

        QJsonObject toJson() const;
        static RawEdit fromJson(const QJsonObject& object);
    };

    class CheckpointError final : public std::exception {
    public:
        enum class Case {
            invalidHistory,   // the checkpoint contradicts itself
            baselineMismatch, // it cannot be attached to the file snapshot offered with it
        };

        explicit CheckpointError(Case errorCase) : m_case(errorCase) {}
        Case errorCase() const { return m_case; }
        const char* what() const noexcept override;

        bool operator==(const CheckpointError& other) const { return m_case == other.m_case; }

    private:
        Case m_case;
    };

    QUuid persistenceID; // the identity the document's checkpoints are stored under
    QUuid documentID;
    quint64 revision = 0;
    Content current;
    Content saved; // the buffer's baseline
    std::optional<quint64> savedRevision;
    DocumentTextRange selection;
    std::optional<QUrl> sourceURL;                // the session's file
    std::optional<QByteArray> sourceBaselineData; // that file's bytes as last read or written
    bool hadPendingSave = false;
    bool needsDiskReconciliation = false;
    DocumentTransactionHistoryCheckpoint history;
    QList<RawEdit> rawEdits; // undo groups ascending, then redo groups descending

    // The checkpoint's JSON form is the history store's record format alone (its traits for this
    // type); only the parts it shares with the document model's other values have forms here.
};

// The checkpoint of a session. Throws MarkdownEditingSessionError::inconsistentText when the bytes and
// the history disagree, missingRawHistory when a retained transaction has no raw patch, and the
// history's documentClosed.
MarkdownEditingCheckpoint makeEditingCheckpoint(const MarkdownEditingSession& session);

// A session from a checkpoint, after proving it: the buffers from the stored bytes, the history
// (replayed), and every raw patch undone back to the oldest retained edit and redone to exactly the
// current bytes. With a file snapshot the session is attached to that file, which must hold the
// checkpoint's saved bytes. The restored session carries documentID, and persistenceID when given
// (else the checkpoint's). Throws CheckpointError, the history's errors and the buffer's errors.
MarkdownEditingSession restoreSession(MarkdownEditingCheckpoint checkpoint,
                                      const std::optional<MarkdownFileSnapshot>& fileSnapshot, const QUuid& documentID,
                                      const std::optional<QUuid>& persistenceID = std::nullopt);

} // namespace lumaroo
