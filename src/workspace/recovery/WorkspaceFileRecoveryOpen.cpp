// Opening a content of a pending-save journal record as a new unsaved tab: the record is read again
// under the journal folder's lock on the file-recovery queue, the tab is built there from the listed
// bytes, and the main thread adopts it only while nothing that forbids it began meanwhile.

#include "workspace/recovery/WorkspaceFileRecovery.h"

#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFileInfo>
#include <QScopeGuard>

namespace lumaroo {

namespace {

using LineEnding = MarkdownDocumentBuffer::LineEnding;
using Baseline = MarkdownPendingSaveJournal::Baseline;
using RecordSnapshot = MarkdownPendingSaveJournal::RecordSnapshot;

LineEnding recordedLineEnding(const QString& value)
{
    if (value == QStringLiteral("\r\n"))
        return LineEnding::crlf;
    if (value == QStringLiteral("\r"))
        return LineEnding::cr;
    return LineEnding::lf;
}

[[noreturn]] void throwInvalidRecord()
{
    throw JournalError(JournalError::Kind::invalidRecord);
}

std::optional<Baseline> snapshotOf(const RecordSnapshot& record, FileRecoveryVariant variant)
{
    switch (variant) {
    case FileRecoveryVariant::observed:
        if (record.outcome)
            return record.outcome->observedSnapshot;
        return record.moveOutcome ? record.moveOutcome->observedSnapshot : std::nullopt;
    case FileRecoveryVariant::sourceObserved:
        return record.moveOutcome ? record.moveOutcome->sourceObservedSnapshot : std::nullopt;
    case FileRecoveryVariant::sourceBaseline:
        if (record.moveEntry)
            return record.moveEntry->sourceBaseline;
        return record.entry ? record.entry->sourceBaseline : std::nullopt;
    case FileRecoveryVariant::attempted:
        break;
    }
    return std::nullopt;
}

// Where the attempted text came from: where a failed move found the file, else where the move was to
// take it from, else the content's own source.
QUrl attemptedSourceURL(const RecordSnapshot& record, const MarkdownPendingSaveJournal::RecoveryContent& content)
{
    if (record.moveOutcome)
        return record.moveOutcome->actualSourceURL;
    if (record.moveLocation)
        return record.moveLocation->actualSourceURL;
    return content.sourceURL;
}

QString lastPathComponent(const QUrl& url)
{
    return QFileInfo(url.isLocalFile() ? url.toLocalFile() : url.path()).fileName();
}

// An untitled tab over the buffer, with an empty undo history, that counts as unsaved from the start.
DocumentSession unsavedTab(MarkdownDocumentBuffer buffer)
{
    DocumentSession tab(QString(), std::nullopt, false);
    tab.editingState = MarkdownWorkspaceEditingState(MarkdownEditingSession(std::move(buffer), tab.id),
                                                     QUuid::createUuid(), true, QUuid::createUuid());
    return tab;
}

} // namespace

void WorkspaceFileRecovery::openFileRecoveryItem(const FileRecoveryItem& item, FileRecoveryVariant variant)
{
    if (!item.canOpen(variant))
        return;
    const std::optional<MarkdownPendingSaveJournal> journal = beginFileRecoveryOperation();
    if (!journal)
        return;
    const AppLocalization& localization = m_context.localization();
    m_fileRecoveryQueue.async<FileRecoverySessionResult>(
        [journal = *journal, item, variant, &localization]() -> FileRecoverySessionResult {
            try {
                return makeFileRecoverySession(journal, item, variant, localization);
            } catch (...) {
                return std::current_exception();
            }
        },
        &m_answers, [this](FileRecoverySessionResult result) { openFileRecoverySession(result); });
}

DocumentSession WorkspaceFileRecovery::makeFileRecoverySession(const MarkdownPendingSaveJournal& journal,
                                                               const FileRecoveryItem& item,
                                                               FileRecoveryVariant variant,
                                                               const AppLocalization& localization)
{
    // The folder is opened without following a link, checked to be private and locked by the journal;
    // the contents then come from the listed record, proven unchanged here.
    journal.withLockedDirectory([&](int directory) { journal.revalidateRecord(item.record, directory); });
    const RecordSnapshot& record = item.record;

    if (variant == FileRecoveryVariant::attempted) {
        const std::optional<MarkdownPendingSaveJournal::RecoveryContent> content = record.recoveryContent();
        if (!content)
            throwInvalidRecord();
        DocumentSession tab = unsavedTab(MarkdownDocumentBuffer::makeDocumentBufferFromContent(
            content->data, content->hasUTF8BOM, recordedLineEnding(content->fallbackLineEnding)));
        tab.recoveryDisplayName = lastPathComponent(content->destinationURL);
        tab.recoverySourceURL = attemptedSourceURL(record, *content);
        return tab;
    }

    const std::optional<Baseline> snapshot = snapshotOf(record, variant);
    if (!snapshot)
        throwInvalidRecord();
    DocumentSession tab = unsavedTab(MarkdownDocumentBuffer::makeDocumentBuffer(snapshot->data));
    tab.recoveryDisplayName = localization.localizedFormat(QStringLiteral("file.recovery.draft.observed"),
                                                           {lastPathComponent(snapshot->url)});
    tab.recoverySourceURL = snapshot->url;
    return tab;
}

void WorkspaceFileRecovery::openFileRecoverySession(const FileRecoverySessionResult& result)
{
    WorkspaceContext::Operation operation(m_context);
    const auto idle = qScopeGuard([this] { m_components.fileOperations.setIsFileRecoveryBusy(false); });
    if (const auto* error = std::get_if<std::exception_ptr>(&result)) {
        reportFileRecoveryError(*error);
        return;
    }
    const auto refuse = [this] {
        setFileRecoveryManagerError(localizedString(QStringLiteral("file.recovery.error.busy")));
    };
    // What began while the content was read: the tab would sit beside a save or move it knows nothing of.
    if (m_components.fileOperations.isFileMoveInProgress() || m_components.saving.terminationSaveCompletion() ||
        hasPendingSave()) {
        refuse();
        return;
    }
    if (const std::optional<QUuid> active = m_context.tabs().activeSessionID()) {
        if (!m_callbacks.confirmEditorContent(*active)) {
            refuse();
            return;
        }
    }

    const DocumentSession& tab = std::get<DocumentSession>(result);
    m_callbacks.addActiveTab(tab);
    m_components.sheets.setIsFileRecoveryManagerVisible(false);
    m_callbacks.persistOpenTabs();
    m_context.setStatusMessage(localizedString(QStringLiteral("file.recovery.opened")));
}

} // namespace lumaroo
