/*
 * Decides which open tabs and history records count as recovery copies, and builds the badge and
 * accessible title that tell them apart. Tab labels and manager rows take their short identifier
 * from the same pool, the identities of the open tabs followed by those of the listed records, so
 * a tab and the row of its record show the same badge. Whatever is not a copy keeps its plain
 * title and has no badge.
 */
#include "workspace/history/WorkspaceHistory.h"

#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <algorithm>

namespace lumaroo {

namespace {

RecoveryCopyPresentation plainPresentation(const QUuid& persistenceID, const QString& title)
{
    return {persistenceID, std::nullopt, title};
}

} // namespace

bool WorkspaceHistory::isRecoveryCopy(const DocumentSession& session)
{
    // A file URL rules a copy out even when recovery fields are set; without one, a single
    // recovery field is enough.
    return !session.fileURL && (session.recoveryDisplayName || session.recoverySourceURL || session.recoveryRequestID);
}

// Duplicates stay in: a document that is both open and listed in the manager contributes its
// identity twice.
QList<QUuid> WorkspaceHistory::knownPersistenceIDs() const
{
    QList<QUuid> identities;
    for (const DocumentSession& session : m_context.tabs().sessions())
        identities.append(session.persistenceKey());
    for (const DocumentHistoryItem& item : m_documentHistoryItems)
        identities.append(item.record.persistenceID);
    return identities;
}

QString WorkspaceHistory::recoveryCopyShortIdentifier(QUuid identity, const QList<QUuid>& pool)
{
    // The namespace qualifier is needed: the bare name would find this member first and call
    // itself without end.
    return lumaroo::recoveryCopyShortIdentifier(identity, pool);
}

RecoveryCopyPresentation WorkspaceHistory::tabRecoveryCopyLabel(const DocumentSession& session) const
{
    const QUuid identity = session.persistenceKey();
    const QString title = m_callbacks.tabTitle(session);
    if (!isRecoveryCopy(session))
        return plainPresentation(identity, title);
    const AppLocalization& localization = m_context.localization();
    const QString badge = localization.localizedFormat(QStringLiteral("recovery.copy.badge"),
                                                       {recoveryCopyShortIdentifier(identity, knownPersistenceIDs())});
    // The finished badge is itself an argument of the accessible title, so it has to be built
    // first.
    return {identity, badge,
            localization.localizedFormat(QStringLiteral("recovery.copy.accessibleTitle"), {title, badge})};
}

RecoveryCopyPresentation WorkspaceHistory::documentHistoryRows(const DocumentHistoryItem& item) const
{
    const MarkdownHistoryCheckpointStore::RecordSnapshot& record = item.record;
    const bool hasOpenCopy = std::any_of(
        m_context.tabs().sessions().cbegin(), m_context.tabs().sessions().cend(), [&](const DocumentSession& session) {
            return session.persistenceKey() == record.persistenceID && isRecoveryCopy(session);
        });
    const HistoryRecordContext& context = record.context;
    // The same test as isRecoveryCopy, made on stored data: the checkpoint's source URL stands
    // where the tab's file URL does.
    const bool isCopyRecord =
        !record.checkpoint.sourceURL && (context.displayName || context.recoverySourceURL || context.recoveryRequestID);
    // Either sign is enough. A record that still has a source URL is badged while its tab is open
    // as a copy without a file.
    if (!hasOpenCopy && !isCopyRecord)
        return plainPresentation(record.persistenceID, item.title);
    const AppLocalization& localization = m_context.localization();
    const QString badge =
        localization.localizedFormat(QStringLiteral("recovery.copy.badge"),
                                     {recoveryCopyShortIdentifier(record.persistenceID, knownPersistenceIDs())});
    return {record.persistenceID, badge,
            localization.localizedFormat(QStringLiteral("recovery.copy.accessibleTitle"), {item.title, badge})};
}

} // namespace lumaroo
