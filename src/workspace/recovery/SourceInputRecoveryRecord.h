#pragma once

#include "persistence/history/MarkdownHistoryCheckpointStore.h"

#include <QString>

namespace lumaroo {

// The name under which unconfirmed source-editor input is kept in the editing-history folder; it tells such a
// record from a document's own history.
inline QString sourceInputRecoveryDisplayName()
{
    return QStringLiteral("Unconfirmed Source input recovery");
}

// Whether a history record holds source-editor input kept for recovery rather than a document's history.
inline bool isSourceInputRecoveryRecord(const MarkdownHistoryCheckpointStore::RecordSnapshot& record)
{
    return !record.checkpoint.sourceURL && !record.context.typedEvidence &&
           record.context.displayName == sourceInputRecoveryDisplayName();
}

} // namespace lumaroo
