// The file recovery manager's side of the workspace: showing it, reloading its rows off the main
// thread with only the newest reload publishing, the rule that lets one recovery action run at a
// time and never beside a save, a move or the save before quitting, and the one way its failures
// are reported.

#include "workspace/core/MarkdownWorkspace.h"

#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/recovery/FileRecoveryErrorMessage.h"
#include "workspace/recovery/WorkspaceFileRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDesktopServices>

#include <algorithm>

namespace lumaroo {

const QList<FileRecoveryItem>& MarkdownWorkspace::fileRecoveryItems() const
{
    return m_fileRecovery->fileRecoveryItems();
}

void MarkdownWorkspace::showFileRecoveryManager()
{
    Operation operation(*this);
    m_sheets->setIsFileRecoveryManagerVisible(true);
    reloadFileRecoveryItems(true);
}

void MarkdownWorkspace::reloadFileRecoveryItems(bool clearError)
{
    Operation operation(*this);
    if (clearError)
        m_fileRecovery->setFileRecoveryManagerError(std::nullopt);
    const QUuid refreshID = QUuid::createUuid();
    m_launchRestore->setFileRecoveryRefreshID(refreshID);
    m_fileRecovery->setIsFileRecoveryLoading(true);
    const std::optional<QUrl> directory = pendingFileSavesDirectory();

    std::optional<MarkdownPendingSaveJournal> journal;
    try {
        journal.emplace(makePendingSaveJournal());
    } catch (...) {
        m_fileRecovery->setIsFileRecoveryLoading(false);
        reportFileRecoveryError(std::current_exception());
        return;
    }

    // The localisation outlives the workspace, and so the queue; the workspace itself is reached only
    // through the answer, which is dropped once it is gone.
    const AppLocalization& localization = m_services.localization;
    m_fileRecoveryQueue.async<FileRecoveryListingResult>(
        [journal = *journal, directory, &localization]() -> FileRecoveryListingResult {
            try {
                return makeFileRecoveryItems(journal, directory, localization);
            } catch (...) {
                return std::current_exception();
            }
        },
        this, [this, refreshID](FileRecoveryListingResult result) { applyFileRecoveryItems(refreshID, result); });
}

void MarkdownWorkspace::applyFileRecoveryItems(const QUuid& refreshID, const FileRecoveryListingResult& result)
{
    // A newer reload, or a save that changed the journal since, owns the flags now.
    if (refreshID != m_launchRestore->fileRecoveryRefreshID())
        return;
    Operation operation(*this);
    m_fileRecovery->setIsFileRecoveryLoading(false);
    if (const auto* error = std::get_if<std::exception_ptr>(&result)) {
        reportFileRecoveryError(*error);
        return;
    }
    const FileRecoveryListing& listing = std::get<FileRecoveryListing>(result);
    m_fileRecovery->setFileRecoveryItems(listing.items);
    m_fileRecovery->setFileRecoveryStorageSummary(listing.storageSummary);
    if (listing.items.isEmpty())
        m_status->setFileRecoveryNotice(std::nullopt);
}

void MarkdownWorkspace::fileRecoveryJournalDidChange()
{
    Operation operation(*this);
    m_launchRestore->setFileRecoveryRefreshID(QUuid::createUuid());
    m_fileRecovery->setIsFileRecoveryLoading(false);
    // The sheets look at the journal again.
    announce(&MarkdownWorkspace::sheetsChanged);
    if (m_sheets->isFileRecoveryManagerVisible())
        reloadFileRecoveryItems(false);
}

bool MarkdownWorkspace::canRunFileRecoveryAction() const
{
    if (m_fileOperations->isFileRecoveryBusy() || m_fileOperations->isFileMoveInProgress())
        return false;
    if (m_saving->terminationSaveCompletion())
        return false;
    // Unconfirmed editor input does not hold recovery back: opening a content confirms the active
    // editor itself.
    return std::none_of(m_tabs->sessions().cbegin(), m_tabs->sessions().cend(),
                        [](const DocumentSession& tab) { return tab.editingState.session.pendingSave.has_value(); });
}

std::optional<MarkdownPendingSaveJournal> MarkdownWorkspace::beginFileRecoveryOperation()
{
    if (!checkFileRecoveryActionAllowed())
        return std::nullopt;
    Operation operation(*this);
    m_fileRecovery->setFileRecoveryManagerError(std::nullopt);
    m_fileOperations->setIsFileRecoveryBusy(true);
    try {
        return makePendingSaveJournal();
    } catch (...) {
        m_fileOperations->setIsFileRecoveryBusy(false);
        reportFileRecoveryError(std::current_exception());
        return std::nullopt;
    }
}

bool MarkdownWorkspace::checkFileRecoveryActionAllowed()
{
    if (canRunFileRecoveryAction())
        return true;
    m_fileRecovery->setFileRecoveryManagerError(localizedString(QStringLiteral("file.recovery.error.busy")));
    return false;
}

void MarkdownWorkspace::reportFileRecoveryError(const std::exception_ptr& error)
{
    const QString text = fileRecoveryErrorMessage(error, pendingFileSavesDirectory(), m_services.localization);
    Operation operation(*this);
    m_fileRecovery->setFileRecoveryManagerError(text);
    m_status->setFileRecoveryNotice(text);
    setStatusMessage(text);
}

void MarkdownWorkspace::showFileRecoveryFolder()
{
    std::optional<MarkdownPendingSaveJournal> journal;
    try {
        journal.emplace(makePendingSaveJournal());
    } catch (...) {
        reportFileRecoveryError(std::current_exception());
        return;
    }
    const QUrl folder = journal->directory();
    const bool opened = systemURLOpener ? systemURLOpener(folder) : QDesktopServices::openUrl(folder);
    if (opened)
        return;
    const QString text =
        m_services.localization.localizedFormat(QStringLiteral("status.openLinkFailed"), {folder.toLocalFile()});
    Operation operation(*this);
    m_fileRecovery->setFileRecoveryManagerError(text);
    setStatusMessage(text);
}

} // namespace lumaroo
