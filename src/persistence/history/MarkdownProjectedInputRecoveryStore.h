#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/session/MarkdownEditingSession.h"
#include "persistence/history/MarkdownHistoryCheckpointStore.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumaroo {

// Keeps text typed into the visual editor that never reached the document (an open composition, a
// change the projection could not map), so that it can be offered back after a crash or a failed
// switch of editors. Each piece of evidence is an ordinary record of a history store in its own
// folder: a synthetic checkpoint holding the document's confirmed bytes, with the evidence itself
// in the record's context. Such records are never evicted.
class MarkdownProjectedInputRecoveryStore final {
public:
    // The evidence, stored as canonical JSON in the record's typedEvidence.
    struct Payload {
        static constexpr qint64 currentFormatVersion = 1;
        static inline const QString unconfirmedProjectedInput = QStringLiteral("unconfirmed-projected-input");

        qint64 formatVersion = currentFormatVersion;
        QString kind = unconfirmedProjectedInput;
        QUuid evidenceID;         // also the record's persistence identity and document identity
        QUuid originalDocumentID; // the document whose visual editor took the input
        quint64 sourceRevision = 0;
        QString displayText; // the visual editor's text, unconfirmed input included
        DocumentTextRange displaySelection;
        std::optional<QString> projectionSource; // the Markdown the display was projected from
        std::optional<QString> confirmedDisplay; // the display text last confirmed into the document
        std::optional<DocumentTextRange> originalCompositionRange;
        std::optional<quint64> nativeGeneration;

        bool operator==(const Payload&) const = default;

        // Sorted keys, no whitespace, ranges as [location, length], absent values left out.
        QByteArray encode() const;
        // Throws JsonError for a missing required member or one of the wrong type; ignores unknown
        // members and reads null as absent.
        static Payload decode(QByteArrayView bytes);
    };

    struct Record {
        MarkdownHistoryCheckpointStore::RecordSnapshot backing;
        Payload payload;

        const QUuid& id() const { return payload.evidenceID; }
    };

    struct Inventory {
        std::vector<Record> records;
        std::vector<HistoryRecordIssue> issues;
        qint64 usedEntries = 0;
        qint64 usedBytes = 0;
    };

    class RecoveryError final : public std::exception {
    public:
        enum class Kind {
            confirmedBytesUnavailable, // there are no confirmed document bytes to anchor the evidence
            invalidEvidence,           // not a well-formed projected-input record, or bytes and text disagree
            staleEvidence,             // the evidence identity already holds different content
        };

        explicit RecoveryError(Kind kind);
        Kind kind() const { return m_kind; }
        const char* what() const noexcept override { return m_description.c_str(); }
        bool operator==(const RecoveryError& other) const { return m_kind == other.m_kind; }

    private:
        Kind m_kind;
        std::string m_description;
    };

    static constexpr qint64 defaultMaximumRecordBytes = historyRecord::maximumRecordBytes;

    MarkdownProjectedInputRecoveryStore(std::shared_ptr<MarkdownHistoryCheckpointStore> store,
                                        qint64 maximumRecordBytes = defaultMaximumRecordBytes);

    // "$XDG_DATA_HOME/LumarooMarkdown/ProjectedInputRecovery", or an empty URL without a data folder.
    static QUrl defaultDirectory();

    MarkdownHistoryCheckpointStore& store() const { return *m_store; }
    qint64 maximumRecordBytes() const { return m_maximumRecordBytes; }

    // Stores the evidence with the document's confirmed bytes, whose LF text must be the confirmed
    // source text. Saving the same evidence again returns the stored record and writes nothing;
    // different content under an evidence identity that has a record is staleEvidence. Throws
    // RecoveryError, the history store's StoreError (storageLimit for evidence beyond the budget,
    // before anything is written), or the buffer's and checkpoint's errors.
    Record save(const Payload& payload, const QString& confirmedSourceText,
                const std::optional<MarkdownDocumentBuffer::Snapshot>& confirmedSnapshot,
                const std::optional<QString>& label);

    // The newest record of each evidence identity, decoded; records that do not decode, and every
    // issue of the folder, are issues.
    Inventory inventory();

    // invalidEvidence (or the JSON decoder's error) unless the record is a well-formed
    // projected-input record.
    static Record decodeRecord(const MarkdownHistoryCheckpointStore::RecordSnapshot& record);

    // The evidence's display text, after proving the record unchanged on disk.
    QString displayText(const Record& record);

    // A new, unsaved session with the confirmed text, sharing nothing with the document it came
    // from, after proving the record unchanged on disk.
    MarkdownEditingSession restoreSession(const Record& record);

private:
    MarkdownHistoryCheckpointStore::RecordSnapshot
    reloadUnderLock(const MarkdownHistoryCheckpointStore::RecordSnapshot& record);
    MarkdownHistoryCheckpointStore::Inventory storeInventory();

    std::shared_ptr<MarkdownHistoryCheckpointStore> m_store;
    qint64 m_maximumRecordBytes;
};

} // namespace lumaroo
