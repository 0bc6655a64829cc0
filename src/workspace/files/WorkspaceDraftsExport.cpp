/*
 * Saves the untitled drafts as new files when the history cannot be written, and reports the
 * outcome as exported, cancelled or failed. The precondition is tested before and after the folder
 * is chosen, then each draft is written under a free name and read back. The first failure ends
 * the export, and files written until then stay in the folder.
 */
#include "workspace/files/WorkspaceDrafts.h"

#include "document/session/MarkdownFileStoreError.h"
#include "document/session/MarkdownFileWriteExpectation.h"
#include "persistence/files/MarkdownFileStore.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/UnsavedDraftFileName.h"

#include <QDir>
#include <QFile>

namespace lumaroo {

std::optional<QUrl> WorkspaceDrafts::chooseDraftExportFolder()
{
    // A picker set on the history replaces the dialog, and its empty answer counts as a cancel
    // too.
    if (m_components.history.historyFailureDirectoryPicker())
        return m_components.history.historyFailureDirectoryPicker()();
    Dialogs::FolderChoice choice;
    choice.prompt = localizedString(QStringLiteral("history.persistence.failureDecision.saveDraftsPrompt"));
    choice.message = localizedString(QStringLiteral("history.persistence.failureDecision.saveDraftsPanelMessage"));
    choice.startingFolder = m_callbacks.panelStartingFolder();
    return m_context.dialogs().chooseFolder(choice);
}

UnsavedDraftExportResult WorkspaceDrafts::exportUnsavedDrafts()
{
    const QString unavailable = localizedString(QStringLiteral("history.persistence.exportDraftsUnavailable"));
    if (!canQuitBySavingDrafts())
        return UnsavedDraftExportResult::failed(unavailable);
    const std::optional<QUrl> folder = chooseDraftExportFolder();
    if (!folder)
        return UnsavedDraftExportResult::cancelled();
    // Tested again because tabs may have changed while the folder was being chosen.
    if (!canQuitBySavingDrafts())
        return UnsavedDraftExportResult::failed(unavailable);

    // Taken once, so that the names of all drafts in this export carry the same time.
    const QDateTime timestamp =
        m_components.history.unsavedDraftExportNow().value_or(m_context.clock().now()).toLocalTime();
    const QDir directory(folder->toLocalFile());
    QList<QUrl> written;
    for (const DocumentSession& draft : unsavedDraftSessions()) {
        const QString title = m_callbacks.tabTitle(draft);
        const UnsavedDraftExportResult failure =
            UnsavedDraftExportResult::failed(m_context.localization().localizedFormat(
                QStringLiteral("history.persistence.exportDraftsFailed"), {title}));
        const QByteArray bytes = draft.editingState.session.buffer.snapshot().snapshotRawData();
        std::optional<QUrl> destination;
        // Creating new files only means an existing one is never overwritten. If the first name is
        // taken and the second is free, the draft goes to the second; an error other than a taken
        // name ends the export.
        for (const QString& name : unsavedDraftFileNames(title, timestamp)) {
            const QUrl candidate = QUrl::fromLocalFile(directory.filePath(name));
            try {
                MarkdownFileStore().storeWrite(bytes, candidate, MarkdownFileWriteExpectation::createNew());
                destination = candidate;
                break;
            } catch (const MarkdownFileStoreError& error) {
                if (error.errorCase() != MarkdownFileStoreError::Case::destinationAlreadyExists)
                    return failure;
            } catch (const std::exception&) {
                return failure;
            }
        }
        // Reached without a destination when every proposed name was taken.
        if (!destination)
            return failure;
        // A draft counts as exported only once the file gives back exactly the bytes that were
        // written.
        QFile file(destination->toLocalFile());
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != bytes)
            return failure;
        written.append(*destination);
    }
    return UnsavedDraftExportResult::exported(written);
}

} // namespace lumaroo
