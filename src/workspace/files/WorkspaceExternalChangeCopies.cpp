#include "workspace/files/WorkspaceExternalChanges.h"

#include "document/session/MarkdownEditingSessionError.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/files/PreservedCopies.h"
#include "workspace/files/WorkspacePreservedCopies.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFileInfo>
#include <QScopeGuard>

namespace lumaroo {

namespace {

QUrl folderOf(const QUrl& fileURL)
{
    return QUrl::fromLocalFile(QFileInfo(fileURL.toLocalFile()).path());
}

} // namespace

LocalPreservation WorkspaceExternalChanges::preserveLocalVersionCopy(qsizetype index, const MarkdownFileSnapshot& disk,
                                                                     const QDateTime& date)
{
    const DocumentSession tab = m_context.tabs().sessions()[index];
    const QList<QUrl> candidates = externalChangeCopyCandidates(disk.url, true, date);
    // Exactly what a save of the tab would write: its byte-order mark and line endings as held.
    const QByteArray bytes = tab.editingState.session.buffer.snapshot().snapshotRawData();
    {
        const auto endAccess = qScopeGuard(m_callbacks.openSessionFileAccess(tab, std::nullopt));
        try {
            return {LocalPreservation::Kind::file,
                    writeFirstFreeCopy(m_components.preservedCopies.externalChangeCopyStore(), bytes, candidates)};
        } catch (...) {
            // Whatever kept the copy out of the folder, the text still goes somewhere before the load.
        }
    }
    recordLocalVersionForRecovery(tab.id, candidates.first());
    return {LocalPreservation::Kind::recoveryRecord, {}};
}

void WorkspaceExternalChanges::recordLocalVersionForRecovery(QUuid documentID, const QUrl& destination)
{
    const WorkspaceContext::Operation operation(m_context);
    const MarkdownSaveRequest request = m_callbacks.journalAndStartSave(documentID, destination);
    // Only the journal entry is wanted: the tab does not wait for a write that never starts.
    QList<DocumentSession> tabs = m_context.tabs().sessions();
    const std::optional<qsizetype> index = indexOfSession(tabs, documentID);
    const bool released = index && tabs[*index].editingState.session.abandonPendingSave(request);
    m_callbacks.setSessions(std::move(tabs));
    if (!released)
        throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::saveInProgress);
}

std::optional<QUrl> WorkspaceExternalChanges::writePreservedVersionCopy(const ExternalChangeChoice& choice,
                                                                        bool localVersion, const QDateTime& date)
{
    const std::optional<qsizetype> index = validateExternalChangeChoice(choice);
    if (!index)
        return std::nullopt;
    // Exactly what a save of the tab would write (byte-order mark and line endings as held), or the
    // disk version as the user saw it.
    const QByteArray bytes =
        localVersion ? m_context.tabs().sessions()[*index].editingState.session.buffer.snapshot().snapshotRawData()
                     : choice.observed.data;
    const QUrl& fileURL = choice.observed.url;
    const MarkdownFileStore& store = m_components.preservedCopies.externalChangeCopyStore();
    {
        const auto endAccess =
            qScopeGuard(m_callbacks.openSessionFileAccess(m_context.tabs().sessions()[*index], std::nullopt));
        try {
            return writeFirstFreeCopy(store, bytes, externalChangeCopyCandidates(fileURL, localVersion, date));
        } catch (const std::exception& error) {
            if (!isCopyAccessDenied(error))
                throw;
        }
    }

    // The folder cannot take the copy: the user picks another place, while the choice still holds.
    if (!rereadForExternalChangeChoice(choice))
        return std::nullopt;
    const std::optional<QUrl> chosen =
        chooseCopyDestination(externalChangeCopyBaseName(fileURL, localVersion, date), folderOf(fileURL));
    if (!chosen)
        return std::nullopt;
    const std::optional<qsizetype> again = rereadForExternalChangeChoice(choice);
    if (!again)
        return std::nullopt;
    const auto endAccess = qScopeGuard(m_callbacks.openSessionFileAccess(m_context.tabs().sessions()[*again], chosen));
    store.storeWrite(bytes, *chosen, MarkdownFileWriteExpectation::createNew());
    return chosen;
}

std::optional<QUrl> WorkspaceExternalChanges::chooseCopyDestination(const QString& baseName, const QUrl& folder)
{
    Dialogs::SaveLocationChoice panel;
    panel.title = localizedString(QStringLiteral("file.recovery.manager.export"));
    panel.message = localizedString(QStringLiteral("file.recovery.export.message"));
    panel.prompt = localizedString(QStringLiteral("command.save"));
    panel.nameFieldLabel = localizedString(QStringLiteral("panel.nameFieldLabel"));
    panel.startingFolder = folder;
    panel.proposedName = baseName + QStringLiteral(".md");
    panel.allowedSuffixes = {QStringLiteral("md")};
    const WorkspacePreservedCopies::DestinationPicker& picker =
        m_components.preservedCopies.externalChangeCopyDestinationPicker();
    return picker ? picker(panel) : m_context.dialogs().chooseSaveLocation(panel);
}

} // namespace lumaroo
