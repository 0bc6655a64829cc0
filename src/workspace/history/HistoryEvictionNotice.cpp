/*
 * Compares the loss counters of two undo history states and sets a localized notice when steps
 * were lost between them.
 */
#include "workspace/history/HistoryEvictionNotice.h"

#include "document/history/DocumentTransactionHistory.h"
#include "platform/localization/Localization.h"
#include "workspace/history/WorkspaceHistory.h"

namespace lumaroo {

void noteHistoryEviction(WorkspaceHistory& history, const DocumentTransactionHistory& before,
                         const DocumentTransactionHistory& after)
{
    // Growth of either counter is enough. Going from 3 to 4 sets the notice; going from 3 to 0
    // does not.
    if (after.evictedUndoTransactions() > before.evictedUndoTransactions() ||
        after.discardedOversizedGroupTransactions() > before.discardedOversizedGroupTransactions())
        history.setHistoryPersistenceNotice(localizedString(QStringLiteral("history.persistence.evicted")));
}

} // namespace lumaroo
