// The file recovery manager: its state, showing it, reloading its rows off the main thread with only the
// newest reload publishing, the rule that lets one recovery action run at a time and never beside a save,
// a move or the save before quitting, and the one way its failures are reported.

#include "workspace/recovery/WorkspaceFileRecovery.h"

#include "platform/localization/Localization.h"
#include "workspace/core/AnnouncedAssignment.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/recovery/FileRecoveryErrorMessage.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <algorithm>

namespace lumaroo {

WorkspaceFileRecovery::WorkspaceFileRecovery(const WorkspaceContext& context, Components components,
                                             Callbacks callbacks, std::function<void()> announceChange)
    : m_context(context), m_components(components), m_callbacks(std::move(callbacks)),
      m_announceChange(std::move(announceChange))
{
}

WorkspaceFileRecovery::~WorkspaceFileRecovery() = default;

void WorkspaceFileRecovery::setFileRecoveryItems(QList<FileRecoveryItem> items)
{
    assignAndAnnounce(m_fileRecoveryItems, std::move(items), m_announceChange);
}

void WorkspaceFileRecovery::setFileRecoveryStorageSummary(QString summary)
{
    assignAndAnnounce(m_fileRecoveryStorageSummary, std::move(summary), m_announceChange);
}

void WorkspaceFileRecovery::setFileRecoveryManagerError(std::optional<QString> error)
{
    assignAndAnnounce(m_fileRecoveryManagerError, std::move(error), m_announceChange);
}

void WorkspaceFileRecovery::setIsFileRecoveryLoading(bool loading)
{
    assignAndAnnounce(m_isFileRecoveryLoading, loading, m_announceChange);
}

void WorkspaceFileRecovery::showFileRecoveryManager()
{
    WorkspaceContext::Operation operation(m_context);
    m_components.sheets.setIsFileRecoveryManagerVisible(true);
    // Opening the manager starts with a clean error line; the rows of an earlier showing remain
    // until the new listing arrives.
    reloadFileRecoveryItems(true);
}

// Each reload takes a new identifier, and only the answer that carries the latest one is
// published. If reload A is followed by reload B, A's answer no longer matches and is dropped,
// even if it arrives last.
void WorkspaceFileRecovery::reloadFileRecoveryItems(bool clearError)
{
    WorkspaceContext::Operation operation(m_context);
    if (clearError)
        setFileRecoveryManagerError(std::nullopt);
    const QUuid refreshID = QUuid::createUuid();
    m_fileRecoveryRefreshID = refreshID;
    setIsFileRecoveryLoading(true);
    // Read here and handed over by value, so the queued work does not have to reach into the
    // manager.
    const std::optional<QUrl> directory = m_callbacks.pendingFileSavesDirectory();

    std::optional<MarkdownPendingSaveJournal> journal;
    try {
        journal.emplace(makePendingSaveJournal());
    } catch (...) {
        // No listing will be queued, so no answer would ever lower the loading flag; it has to
        // happen here.
        setIsFileRecoveryLoading(false);
        reportFileRecoveryError(std::current_exception());
        return;
    }

    // The localisation outlives the workspace, and so the queue; the manager itself is reached only
    // through the answer, which is dropped once it is gone.
    const AppLocalization& localization = m_context.localization();
    // The queued work gets its own copy of the journal and reports through its return value alone.
    m_fileRecoveryQueue.async<FileRecoveryListingResult>(
        [journal = *journal, directory, &localization]() -> FileRecoveryListingResult {
            try {
                return makeFileRecoveryItems(journal, directory, localization);
            } catch (...) {
                // The failure is returned as a value, so it travels to the answer in the same way
                // as a listing does.
                return std::current_exception();
            }
        },
        &m_answers, [this, refreshID](FileRecoveryListingResult result) { applyFileRecoveryItems(refreshID, result); });
}

void WorkspaceFileRecovery::applyFileRecoveryItems(const QUuid& refreshID, const FileRecoveryListingResult& result)
{
    // A newer reload, or a save that changed the journal since, owns the flags now.
    if (refreshID != m_fileRecoveryRefreshID)
        return;
    WorkspaceContext::Operation operation(m_context);
    // Lowered before the result is looked at, so that a failed listing ends the loading state too.
    setIsFileRecoveryLoading(false);
    // A failure leaves the previous rows and storage summary in place and only reports the error.
    if (const auto* error = std::get_if<std::exception_ptr>(&result)) {
        reportFileRecoveryError(*error);
        return;
    }
    const FileRecoveryListing& listing = std::get<FileRecoveryListing>(result);
    setFileRecoveryItems(listing.items);
    setFileRecoveryStorageSummary(listing.storageSummary);
    // With no rows left there is nothing for the notice to point at. A listing that still has rows
    // leaves the notice alone.
    if (listing.items.isEmpty())
        m_context.status().setFileRecoveryNotice(std::nullopt);
}

// Called when the journal's contents have changed, which makes a listing still under way out of
// date.
void WorkspaceFileRecovery::fileRecoveryJournalDidChange()
{
    WorkspaceContext::Operation operation(m_context);
    // A fresh identifier that no reload carries makes the answer of a running listing miss its
    // match.
    m_fileRecoveryRefreshID = QUuid::createUuid();
    // The dropped answer can no longer lower the flag, so it is lowered here; the reload below
    // raises it again if the manager is showing.
    setIsFileRecoveryLoading(false);
    m_callbacks.announceJournalChange();
    // A hidden manager needs no reload, since showing it starts one. The error is kept because it
    // may belong to the action that changed the journal.
    if (m_components.sheets.isFileRecoveryManagerVisible())
        reloadFileRecoveryItems(false);
}

// A pending save in a background tab counts just as much as one in the active tab.
bool WorkspaceFileRecovery::hasPendingSave() const
{
    const QList<DocumentSession>& tabs = m_context.tabs().sessions();
    return std::any_of(tabs.cbegin(), tabs.cend(),
                       [](const DocumentSession& tab) { return tab.editingState.session.pendingSave.has_value(); });
}

// Only reads state, so it can be asked at will; beginFileRecoveryOperation is what claims the busy
// flag.
bool WorkspaceFileRecovery::canRunFileRecoveryAction() const
{
    const WorkspaceFileOperations& operations = m_components.fileOperations;
    if (operations.isFileRecoveryBusy() || operations.isFileMoveInProgress())
        return false;
    // A completion waiting here means that the save before quitting is under way.
    if (m_components.saving.terminationSaveCompletion())
        return false;
    // Unconfirmed editor input does not hold recovery back: opening a content confirms the active
    // editor itself.
    return !hasPendingSave();
}

// When a journal is returned the busy flag is up, and the caller must lower it when the action
// ends, whether it succeeded or failed. An empty answer means this call left no flag raised and
// the reason has already been reported.
std::optional<MarkdownPendingSaveJournal> WorkspaceFileRecovery::beginFileRecoveryOperation()
{
    if (!checkFileRecoveryActionAllowed())
        return std::nullopt;
    WorkspaceContext::Operation operation(m_context);
    setFileRecoveryManagerError(std::nullopt);
    // Raised before the journal is made, so a second action asking from now on is refused.
    m_components.fileOperations.setIsFileRecoveryBusy(true);
    try {
        return makePendingSaveJournal();
    } catch (...) {
        // The caller gets no journal and so will not finish an action; the flag must be dropped
        // here or later actions would stay blocked.
        m_components.fileOperations.setIsFileRecoveryBusy(false);
        reportFileRecoveryError(std::current_exception());
        return std::nullopt;
    }
}

// The refusal is shown in the manager only; the status line and the recovery notice keep what they
// say.
bool WorkspaceFileRecovery::checkFileRecoveryActionAllowed()
{
    if (canRunFileRecoveryAction())
        return true;
    setFileRecoveryManagerError(localizedString(QStringLiteral("file.recovery.error.busy")));
    return false;
}

// The same text goes to the manager, the recovery notice and the status line, so the failure is
// visible even when the manager is closed.
void WorkspaceFileRecovery::reportFileRecoveryError(const std::exception_ptr& error)
{
    const QString text =
        fileRecoveryErrorMessage(error, m_callbacks.pendingFileSavesDirectory(), m_context.localization());
    WorkspaceContext::Operation operation(m_context);
    setFileRecoveryManagerError(text);
    m_context.status().setFileRecoveryNotice(text);
    m_context.setStatusMessage(text);
}

// Neither checks nor takes the busy flag, so the folder can be opened while a recovery action
// runs.
void WorkspaceFileRecovery::showFileRecoveryFolder()
{
    std::optional<MarkdownPendingSaveJournal> journal;
    try {
        journal.emplace(makePendingSaveJournal());
    } catch (...) {
        reportFileRecoveryError(std::current_exception());
        return;
    }
    // The journal is made only to learn its directory; nothing is read from it here.
    const QUrl folder = journal->directory();
    if (m_callbacks.openURL(folder))
        return;
    const QString text =
        m_context.localization().localizedFormat(QStringLiteral("status.openLinkFailed"), {folder.toLocalFile()});
    WorkspaceContext::Operation operation(m_context);
    // Failing to open the folder says nothing about the saved files, so unlike other failures it
    // does not set the recovery notice.
    setFileRecoveryManagerError(text);
    m_context.setStatusMessage(text);
}

} // namespace lumaroo
