// A saved projected-input record opened as a new, untitled draft tab holding its checkpoint's text and history.

#include "workspace/recovery/WorkspaceProjectedRecovery.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/recovery/RecoveryDraftTab.h"
#include "workspace/recovery/RecoveryErrorDescription.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace lumaroo {

// Reads the saved session through the store, turns it into a checkpoint and hands the resulting
// tab to the callbacks. The record is taken by value because the coroutine goes on after the
// caller's expression has ended.
QCoro::Task<> WorkspaceProjectedRecovery::openProjectedRecoveryDraft(ProjectedRecoveryRecord record)
{
    using Store = MarkdownProjectedInputRecoveryStore;
    if (m_callbacks.isProjectedRecoveryBusy() || isPersistingProjectedRecovery())
        co_return;
    const std::shared_ptr<Store> store = m_components.launchRestore.projectedRecoveryStore();
    if (!store)
        co_return;
    // The pointer becomes null once m_alive is destroyed, so after the wait it must be tested
    // before any member is used.
    const QPointer<QObject> weak(&m_alive);
    QFuture<RecoveryStoreResult<MarkdownEditingSession>> reading =
        startRecoveryStoreOperation<MarkdownEditingSession>([store, record] { return store->restoreSession(record); });
    RecoveryStoreResult<MarkdownEditingSession> restored = co_await reading;
    if (!weak)
        co_return;

    try {
        // The result is unpacked inside the try, so whatever is thrown here or by a later step
        // ends as one recovery message.
        const MarkdownEditingSession session = restored.take();
        // The workspace may have become busy while the store was reading, so the answer from the
        // top of the method no longer counts.
        if (m_callbacks.isProjectedRecoveryBusy())
            throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::workspaceChanged);
        const MarkdownEditingCheckpoint checkpoint = makeEditingCheckpoint(session);
        const DocumentSession tab =
            makeRecoveryDraftTab(checkpoint, localizedString(QStringLiteral("visual.recovery.message02")));
        const QList<DocumentSession>& open = m_context.tabs().sessions();
        // A match on either the id or the persistence key is enough to refuse, so two open tabs do
        // not share one identity.
        if (std::any_of(open.cbegin(), open.cend(), [&](const DocumentSession& existing) {
                return existing.id == tab.id || existing.persistenceKey() == tab.persistenceKey();
            }))
            throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::workspaceChanged);
        m_callbacks.openDraftTab(tab);
    } catch (...) {
        // Returning here keeps the closing message for the case where openDraftTab came back
        // without throwing.
        setProjectedRecoveryMessage(recoveryErrorDescription(std::current_exception()));
        co_return;
    }
    setProjectedRecoveryMessage(localizedString(QStringLiteral("visual.recovery.message13")));
}

} // namespace lumaroo
