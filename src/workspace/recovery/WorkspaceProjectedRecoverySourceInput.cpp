// Source-editor input the workspace could not confirm, written to the editing-history folder as one record per
// retained input so that it survives a crash, and opened again from its record as a new untitled tab.

#include "workspace/recovery/WorkspaceProjectedRecovery.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "document/session/MarkdownFileURL.h"
#include "persistence/history/HistoryStoreError.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/recovery/RecoveryDraftTab.h"
#include "workspace/recovery/RecoveryErrorDescription.h"
#include "workspace/recovery/SourceInputRecoveryRecord.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace lumaroo {

namespace {

using Store = MarkdownHistoryCheckpointStore;
using Record = Store::RecordSnapshot;

// Created owner-only with the folders above it and checked once by the store itself, then checked again.
std::unique_ptr<Store> openSourceRecoveryStore(const QUrl& directory)
{
    if (!directory.isLocalFile())
        throw HistoryStoreError(HistoryStoreError::Kind::invalidDirectory);
    auto store = std::make_unique<Store>(standardizedFileURL(directory));
    store->validateDirectory();
    return store;
}

// The reload runs inside the lock and gets the folder as the lock hands it over, so the lookup and
// the read happen in the folder that is locked.
Record reloadUnderLock(Store& store, const Record& record)
{
    return store.withLockedDirectory([&](int directory) { return store.reloadRecord(record, directory); });
}

// A record under the input's identifier is taken over only when it holds exactly that input as this code writes it;
// anything else under the same identifier is not ours to reuse.
bool holdsSourceInput(const Record& record, const MacSourceRecoveryObservation& input)
{
    // The text is compared as UTF-8 bytes, and a byte order mark or a source baseline rules the
    // record out, because input is written here as a plain untitled document with neither. The
    // same text stored with a byte order mark is therefore refused.
    const MarkdownEditingCheckpoint& checkpoint = record.checkpoint;
    return checkpoint.current.data == input.snapshot.text.toUtf8() && !checkpoint.current.hasUTF8BOM &&
           !checkpoint.sourceBaselineData && isSourceInputRecoveryRecord(record);
}

// Keeps the order of the inputs, so comparing two of these lists also tells a reordering apart.
QList<QUuid> identifiersOf(const QList<MacSourceRecoveryObservation>& inputs)
{
    QList<QUuid> ids;
    for (const MacSourceRecoveryObservation& input : inputs)
        ids.append(input.id);
    return ids;
}

} // namespace

// Gives true only when each input taken at the start has a record and the retained list still
// names the same inputs at the end. With nothing retained it succeeds before asking for the
// folder.
QCoro::Task<bool> WorkspaceProjectedRecovery::persistRetainedSourceInputs()
{
    // The workspace object may be gone when the coroutine resumes, so this pointer is checked
    // after each wait before a member is touched.
    const QPointer<QObject> weak(&m_alive);
    const QList<MacSourceRecoveryObservation> inputs = m_callbacks.retainedSourceInputs(true);
    if (inputs.isEmpty())
        co_return true;
    const std::optional<QUrl> directory = m_components.launchRestore.sourceRecoveryDirectory();
    if (!directory) {
        setProjectedRecoveryMessage(localizedString(QStringLiteral("visual.recovery.sourceFailed")));
        co_return false;
    }

    // One input that cannot be written (too large, a full folder) must not leave every later input unwritten:
    // each gets its chance, and the first failure is what the user is told.
    std::optional<QString> firstFailure;
    for (const MacSourceRecoveryObservation& input : inputs) {
        // Looked up anew for each input and copied out before the wait, since an iterator into the
        // shared records must not be kept across a suspension.
        const auto knownEntry = m_components.history.sourceRecoveryRecords().constFind(input.id);
        std::optional<Record> known;
        if (knownEntry != m_components.history.sourceRecoveryRecords().cend())
            known = *knownEntry;
        // The job captures copies and not `this`, so it stays valid even if this object is
        // destroyed while it runs.
        QFuture<RecoveryStoreResult<Record>> job = startRecoveryStoreOperation<Record>(
            [directory = *directory, known, input] { return persistSourceInputRecovery(directory, known, input); });
        RecoveryStoreResult<Record> result = co_await job;
        if (!weak)
            co_return false;
        if (result.error) {
            if (!firstFailure)
                firstFailure = recoveryErrorDescription(result.error);
            continue;
        }
        // Kept even when another input fails, so a later call passes this record as known and
        // reads it back instead of writing the input a second time.
        m_components.history.sourceRecoveryRecords().insert(input.id, *result.value);
    }
    if (firstFailure) {
        setProjectedRecoveryMessage(m_context.localization().localizedFormat(
            QStringLiteral("visual.recovery.sourcePartialFailure"), {*firstFailure}));
        co_return false;
    }

    // Input may have come or gone during the waits. If A and B were written and C arrived
    // meanwhile, C has no record yet, so the call must not report success.
    if (identifiersOf(m_callbacks.retainedSourceInputs(true)) != identifiersOf(inputs)) {
        setProjectedRecoveryMessage(localizedString(QStringLiteral("visual.recovery.sourceChanged")));
        co_return false;
    }
    co_return true;
}

// Ends in one of three ways: a known record is read again, a matching one found in the store is
// adopted, or a new one is written. It works from its arguments alone, because it runs inside the
// store job.
WorkspaceProjectedRecovery::SourceRecoveryRecord WorkspaceProjectedRecovery::persistSourceInputRecovery(
    const QUrl& directory, const std::optional<SourceRecoveryRecord>& known, const MacSourceRecoveryObservation& input)
{
    const std::unique_ptr<Store> store = openSourceRecoveryStore(directory);
    if (known)
        return reloadUnderLock(*store, *known);

    // Finds a record that was written earlier but is not in the workspace's list. The input's
    // identifier serves as the persistence identifier, which makes this search possible.
    for (const Record& record : Store::latestRecordsByPersistenceID(store->inventory())) {
        if (record.persistenceID != input.id)
            continue;
        // Stops with an error instead of writing over content that differs from this input.
        if (!holdsSourceInput(record, input))
            throw HistoryStoreError(HistoryStoreError::Kind::staleRecord);
        return reloadUnderLock(*store, record);
    }

    // Made, restored once and made again, so that what is written is a checkpoint that is known to restore.
    const MarkdownEditingSession session = MarkdownEditingSession::untitled(QUuid::createUuid(), input.snapshot.text);
    // The document and session identifiers are fresh, but the input's own identifier is passed on,
    // so that the search above can find this record next time.
    const MarkdownEditingSession restored =
        restoreSession(makeEditingCheckpoint(session), std::nullopt, QUuid::createUuid(), input.id);
    Store::Context context;
    context.shouldRestoreOnLaunch = true;
    context.displayName = sourceInputRecoveryDisplayName();
    return store->saveCheckpoint(makeEditingCheckpoint(restored), context, std::nullopt);
}

// Needs an idle workspace, a record for the input, and the input still retained unchanged. Asked
// both before and after the record is loaded.
bool WorkspaceProjectedRecovery::canRestoreSourceRecovery(const MacSourceRecoveryObservation& input) const
{
    if (m_callbacks.isProjectedRecoveryBusy() || isPersistingProjectedRecovery() ||
        !m_components.history.sourceRecoveryRecords().contains(input.id))
        return false;
    const QList<MacSourceRecoveryObservation> retainedSourceInputs = m_callbacks.retainedSourceInputs(false);
    return std::any_of(retainedSourceInputs.cbegin(), retainedSourceInputs.cend(),
                       [&](const MacSourceRecoveryObservation& retained) {
                           // The identifier alone is not enough: the snapshot must match too, or
                           // the user would get back text other than the one chosen.
                           return retained.id == input.id && retained.snapshot.matchesExactly(input.snapshot);
                       });
}

// The input is taken by value because it is used again after the wait, when a caller's reference
// might no longer be valid.
QCoro::Task<> WorkspaceProjectedRecovery::restoreSourceRecovery(MacSourceRecoveryObservation input)
{
    if (!canRestoreSourceRecovery(input))
        co_return;
    // Copied, since the job reads it on its own and the workspace's list may change meanwhile.
    const Record record = m_components.history.sourceRecoveryRecords().value(input.id);
    const std::optional<QUrl> directory = m_components.launchRestore.sourceRecoveryDirectory();
    if (!directory)
        co_return;
    const QPointer<QObject> weak(&m_alive);
    QFuture<RecoveryStoreResult<MarkdownEditingCheckpoint>> job =
        startRecoveryStoreOperation<MarkdownEditingCheckpoint>(
            [directory = *directory, record] { return loadSourceRecoveryCheckpoint(directory, record); });
    RecoveryStoreResult<MarkdownEditingCheckpoint> result = co_await job;
    if (!weak)
        co_return;

    // Whatever is thrown in this block, whether on taking the result, by the second check or while
    // building the tab, ends as a message to the user and does not leave the coroutine.
    try {
        const MarkdownEditingCheckpoint checkpoint = result.take();
        // The first check was made before the wait, and the input may have changed or another
        // recovery begun since then.
        if (!canRestoreSourceRecovery(input))
            throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::workspaceChanged);
        const QString title = localizedString(QStringLiteral("visual.recovery.sourceTitle"));
        m_callbacks.openDraftTab(makeRecoveryDraftTab(checkpoint, title));
    } catch (...) {
        setProjectedRecoveryMessage(
            m_context.localization().localizedFormat(QStringLiteral("visual.recovery.sourcePartialFailure"),
                                                     {recoveryErrorDescription(std::current_exception())}));
    }
}

MarkdownEditingCheckpoint WorkspaceProjectedRecovery::loadSourceRecoveryCheckpoint(const QUrl& directory,
                                                                                   const SourceRecoveryRecord& record)
{
    const std::unique_ptr<Store> store = openSourceRecoveryStore(directory);
    // The checkpoint comes from the reload and not from the copy inside `record`, so the tab opens
    // with what the store holds now.
    return reloadUnderLock(*store, record).checkpoint;
}

} // namespace lumaroo
