// A saved projected-input record opened as a new, untitled draft tab holding its checkpoint's text and history.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/recovery/RecoveryDraftTab.h"
#include "workspace/recovery/RecoveryErrorDescription.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace lumaroo {

// Reads the record's session through the store, turns it into a checkpoint and opens that as a
// draft tab. The record is taken by value because the coroutine suspends, and a reference could
// dangle by the time it goes on.
QCoro::Task<> MarkdownWorkspace::openProjectedRecoveryDraft(ProjectedRecoveryRecord record)
{
    using Store = MarkdownProjectedInputRecoveryStore;
    if (isProjectedRecoveryBusy() || isPersistingProjectedRecovery())
        co_return;
    const std::shared_ptr<Store> store = launchRestore().projectedRecoveryStore();
    if (!store)
        co_return;
    const QPointer<MarkdownWorkspace> weak(this);
    // The closure shares ownership of the store, which therefore lives until the read is done even
    // if the workspace goes away.
    QFuture<RecoveryStoreResult<MarkdownEditingSession>> reading =
        m_projectedRecovery->startRecoveryStoreOperation<MarkdownEditingSession>(
            [store, record] { return store->restoreSession(record); });
    // Other work may run while this waits, so what was checked above has to be checked again
    // afterwards.
    RecoveryStoreResult<MarkdownEditingSession> restored = co_await reading;
    if (!weak)
        co_return;

    try {
        // Taken inside the try block, so an exception from it ends as a recovery message rather
        // than escaping the coroutine.
        const MarkdownEditingSession session = restored.take();
        // Unlike the quiet return at the start, recovery that became busy during the wait is
        // reported, since the user's request was already under way.
        if (isProjectedRecoveryBusy())
            throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::workspaceChanged);
        const MarkdownEditingCheckpoint checkpoint = makeEditingCheckpoint(session);
        const DocumentSession tab =
            makeRecoveryDraftTab(checkpoint, localizedString(QStringLiteral("visual.recovery.message02")));
        const QList<DocumentSession>& open = sessions();
        // Tabs must differ in both ID and persistence key. A match in either one opens nothing and
        // reports that the workspace changed.
        if (std::any_of(open.cbegin(), open.cend(), [&](const DocumentSession& existing) {
                return existing.id == tab.id || existing.persistenceKey() == tab.persistenceKey();
            }))
            throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::workspaceChanged);
        openRecoveryDraftTab(*this, tab);
    } catch (...) {
        setProjectedRecoveryMessage(recoveryErrorDescription(std::current_exception()));
        co_return;
    }
    // Reached only when the tab was opened, because the handler above returns after setting its
    // own message.
    setProjectedRecoveryMessage(localizedString(QStringLiteral("visual.recovery.message13")));
}

} // namespace lumaroo
