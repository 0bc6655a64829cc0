#pragma once

#include "document/history/DocumentEditTransaction.h"
#include "document/history/DocumentTransactionHistory.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

namespace lumaroo {

// The storable form of a DocumentTransactionHistory: its text, revision, both stacks with every
// committed edit, and its limits and counters. Made by DocumentTransactionHistory::makeCheckpoint()
// and turned back into a history by the DocumentTransactionHistory(checkpoint, documentID)
// constructor, which trusts nothing in it and proves every edit by replaying it.
struct DocumentTransactionHistoryCheckpoint {
    // One undo group: its edits in ascending revision order. The group's identifier and origin are
    // those of its first edit's transaction.
    struct Group {
        QList<DocumentCommittedEdit> edits;

        bool operator==(const Group&) const = default;

        // {"edits": [...]}; fromJson throws DocumentJSONError.
        QJsonObject toJson() const;
        static Group fromJson(const QJsonObject& object);
    };

    QUuid documentID;
    quint64 revision = 0;
    QString text;      // the whole text, LF line endings
    QList<Group> undo; // oldest first
    QList<Group> redo; // the one to redo next first
    DocumentHistoryRetentionDiagnostics diagnostics;

    bool operator==(const DocumentTransactionHistoryCheckpoint&) const = default;

    // Keys "documentID", "revision", "text", "undo", "redo", "diagnostics", all required; the nested
    // values in their own JSON forms. fromJson throws DocumentJSONError; toJson throws it for a
    // revision too large to write exactly.
    QJsonObject toJson() const;
    static DocumentTransactionHistoryCheckpoint fromJson(const QJsonObject& object);
};

} // namespace lumaroo
