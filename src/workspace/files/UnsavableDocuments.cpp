/*
 * Finds documents that cannot be saved where they belong and leads the user to save them elsewhere
 * or give them up. Failed saves leave a mark per document, which is read together with the present
 * state of the disk to give a reason. That reason selects the tabs to ask about, after a single
 * failed save or while quitting. The quit shares its progress through the sets in WorkspaceSaving:
 * documents waited for, failed and discarded.
 */
#include "workspace/files/UnsavableDocuments.h"

#include "document/session/MarkdownFileURL.h"
#include "persistence/files/MarkdownFileStore.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/files/FileSystemError.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace lumaroo::unsavable {

namespace {

using StoreCase = MarkdownFileStoreError::Case;

// The pointer leads into the given list and is good only while that list stays unchanged; null
// when the tab is gone.
const DocumentSession* findTab(const QList<DocumentSession>& tabs, const QUuid& id)
{
    for (const DocumentSession& tab : tabs) {
        if (tab.id == id)
            return &tab;
    }
    return nullptr;
}

QString reasonText(Reason reason)
{
    switch (reason) {
    case Reason::fileMissing:
        return localizedString(QStringLiteral("alert.unsavable.reason.fileMissing"));
    case Reason::folderMissing:
        return localizedString(QStringLiteral("alert.unsavable.reason.folderMissing"));
    case Reason::readOnly:
        return localizedString(QStringLiteral("alert.unsavable.reason.readOnly"));
    }
    return QString();
}

// One line per document: its title, the folder it should be saved in, and why that cannot be done.
QString documentLines(const AppLocalization& localization, const WorkspaceTabs& tabList, const WorkspaceSaving& saving,
                      const QList<DocumentSession>& tabs)
{
    QStringList lines;
    for (const DocumentSession& tab : tabs) {
        const QString folder =
            tab.fileURL ? QDir::toNativeSeparators(QFileInfo(tab.fileURL->toLocalFile()).path()) : QString();
        // The reason is worked out afresh and may have vanished since the tab was chosen; the line
        // then falls back to the read-only wording.
        lines.append(localization.localizedFormat(
            QStringLiteral("alert.unsavable.item"),
            {tabList.tabTitle(tab), folder, reasonText(reason(saving, tab).value_or(Reason::readOnly))}));
    }
    return lines.join(u'\n');
}

} // namespace

bool isUnwritableSaveError(const std::exception_ptr& error)
{
    // rethrow_exception() needs a non-null pointer.
    if (!error)
        return false;
    if (MarkdownFileStore::isAccessDeniedError(error))
        return true;
    try {
        std::rethrow_exception(error);
    } catch (const MarkdownFileStoreError& storeError) {
        // The file the save was to replace is no longer there to be replaced.
        return storeError.errorCase() == StoreCase::baselineUnavailable;
    } catch (const FileSystemError& fileError) {
        // A read-only file system, or a path whose file or folder is gone. Other system errors,
        // such as a full disk, do not count as unwritable.
        return fileError.reason() == FileSystemError::Reason::systemCall &&
               (fileError.code() == EROFS || fileError.code() == ENOENT || fileError.code() == ENOTDIR);
    } catch (...) {
    }
    return false;
}

void noteSaveFailure(WorkspaceSaving& saving, QUuid documentID, const QUrl& file, const std::exception_ptr& error)
{
    // The location is kept with the mark, so that it applies to this file and not to wherever the
    // document is saved later. Other errors leave an earlier mark as it was.
    if (isUnwritableSaveError(error))
        saving.unwritableDocuments().insert(documentID, standardizedFileURL(file));
}

void noteSaveSuccess(WorkspaceSaving& saving, QUuid documentID)
{
    saving.unwritableDocuments().remove(documentID);
}

// Looks at the disk from the outside in: folder, file, folder permission, and last the mark of a
// refused save. The order matters, as a missing folder would otherwise be reported as a missing
// file. A document without a file has no place to fail at, so it gets no reason.
std::optional<Reason> reason(const WorkspaceSaving& saving, const DocumentSession& tab)
{
    if (!tab.fileURL)
        return std::nullopt;
    const QUrl file = standardizedFileURL(*tab.fileURL);
    const QFileInfo info(file.toLocalFile());
    const QFileInfo folder(info.path());
    if (!folder.isDir())
        return Reason::folderMissing;
    // exists() follows links and is false for a dangling one; the link test keeps that from being
    // reported as missing.
    if (!info.exists() && !info.isSymLink())
        return Reason::fileMissing;
    // An atomic save writes a new file beside the old one, so the folder must take writes.
    if (!folder.isWritable())
        return Reason::readOnly;
    // Catches refusals the permission check cannot foresee. A mark for another URL is ignored, as
    // the document has moved since.
    const auto refused = saving.unwritableDocuments().constFind(tab.id);
    if (refused != saving.unwritableDocuments().cend() && *refused == file)
        return Reason::readOnly;
    return std::nullopt;
}

QList<DocumentSession> dirtyUnsavableTabs(const WorkspaceTabs& tabList, const WorkspaceSaving& saving)
{
    QList<DocumentSession> tabs;
    for (const DocumentSession& tab : tabList.sessions()) {
        // The dirty test comes first, which spares unchanged tabs the disk checks.
        if (tab.isDirty() && reason(saving, tab))
            tabs.append(tab);
    }
    return tabs;
}

Choice askAboutUnsavableDocuments(MarkdownWorkspace& workspace, const QList<DocumentSession>& tabs, bool quitting)
{
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::warning;
    alert.message = localizedString(quitting ? QStringLiteral("alert.unsavable.quitTitle")
                                             : QStringLiteral("alert.unsavable.closeTitle"));
    alert.informativeText = workspace.services().localization.localizedFormat(
        quitting ? QStringLiteral("alert.unsavable.quitMessage") : QStringLiteral("alert.unsavable.closeMessage"),
        {documentLines(workspace.services().localization, workspace.tabs(), workspace.saving(), tabs)});
    alert.buttons = {localizedString(QStringLiteral("alert.unsavable.saveAs")),
                     localizedString(QStringLiteral("alert.unsavable.discard")),
                     localizedString(QStringLiteral("button.cancel"))};
    // The cases follow the button order above; any other result, such as a closed dialog, cancels
    // and so discards nothing.
    switch (workspace.services().dialogs.runAlert(alert)) {
    case 0:
        return Choice::saveAs;
    case 1:
        return Choice::discard;
    default:
        return Choice::cancel;
    }
}

bool confirmDiscardingAtQuit(MarkdownWorkspace& workspace, const QList<DocumentSession>& tabs)
{
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::warning;
    alert.message = localizedString(QStringLiteral("alert.unsavable.discardTitle"));
    alert.informativeText = workspace.services().localization.localizedFormat(
        QStringLiteral("alert.unsavable.discardMessage"),
        {documentLines(workspace.services().localization, workspace.tabs(), workspace.saving(), tabs)});
    // Cancel is the default: discarding takes a deliberate choice.
    alert.buttons = {localizedString(QStringLiteral("button.cancel")),
                     localizedString(QStringLiteral("alert.unsavable.discardAndQuit"))};
    // Index 1 is the discard button, since Cancel stands first here.
    return workspace.services().dialogs.runAlert(alert) == 1;
}

// Answers true only when a save is pending for the document afterwards, so the caller can tell a
// started write from a panel that led to none.
bool startSaveAs(MarkdownWorkspace& workspace, QUuid documentID)
{
    if (!findTab(workspace.tabs().sessions(), documentID))
        return false;
    // The command takes no document, so the tab has to be the active one before it runs.
    if (workspace.tabs().activeSessionID() != documentID)
        workspace.switchToSession(documentID);
    // The switch may not have taken place; going on would run the command with another document
    // active.
    if (workspace.tabs().activeSessionID() != documentID)
        return false;
    workspace.documentSaves().saveAsCommand();
    // Looked up again, because the tab may have changed or gone while the command ran.
    const DocumentSession* tab = findTab(workspace.tabs().sessions(), documentID);
    return tab && tab->editingState.session.pendingSave;
}

void offerSaveAsAfterFailedSave(MarkdownWorkspace& workspace, QUuid documentID, const QString& failure)
{
    // A quit waiting for this save asks about it itself, with every other document that failed.
    if (workspace.saving().terminationSaveCompletion())
        return;
    const DocumentSession* tab = findTab(workspace.tabs().sessions(), documentID);
    // A failure with no lasting reason at its place, such as a passing disk error, brings no offer
    // from here.
    if (!tab || !reason(workspace.saving(), *tab))
        return;
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::warning;
    alert.message = workspace.services().localization.localizedFormat(QStringLiteral("alert.unsavable.saveFailedTitle"),
                                                                      {workspace.tabs().tabTitle(*tab)});
    alert.informativeText = workspace.services().localization.localizedFormat(
        QStringLiteral("alert.unsavable.saveFailedMessage"),
        {failure, documentLines(workspace.services().localization, workspace.tabs(), workspace.saving(), {*tab})});
    alert.buttons = {localizedString(QStringLiteral("alert.unsavable.saveAs")),
                     localizedString(QStringLiteral("button.cancel"))};
    if (workspace.services().dialogs.runAlert(alert) == 0)
        startSaveAs(workspace, documentID);
}

// Answers false when nothing here holds up the quit any longer: no tab is left to ask about, or
// the rest were discarded. True means the quit was cancelled, is no longer pending, or waits for
// writes that have started.
bool resolveAtQuit(MarkdownWorkspace& workspace)
{
    WorkspaceSaving& saving = workspace.saving();
    // Asks only while a quit is pending and no write is waited for. Each round collects the tabs
    // anew, so documents saved meanwhile drop out.
    while (saving.terminationSaveCompletion() && saving.terminationSaveDocumentIDs().isEmpty()) {
        QList<DocumentSession> tabs;
        for (const DocumentSession& tab : dirtyUnsavableTabs(workspace.tabs(), saving)) {
            // A discarded tab stays dirty, so without this test it would be asked about again.
            if (!saving.terminationDiscardedIDs().contains(tab.id))
                tabs.append(tab);
        }
        if (tabs.isEmpty())
            return false;
        switch (askAboutUnsavableDocuments(workspace, tabs, true)) {
        case Choice::cancel:
            workspace.finishTermination(false);
            return true;
        case Choice::discard:
            // Declining the second question leads back to the first; nothing has been discarded
            // yet.
            if (!confirmDiscardingAtQuit(workspace, tabs))
                continue;
            for (const DocumentSession& tab : tabs) {
                // Only marks the tab as given up for this quit. It also leaves the failed set, so
                // that its earlier failure no longer counts against the quit.
                saving.terminationDiscardedIDs().insert(tab.id);
                saving.terminationFailedSaveIDs().remove(tab.id);
            }
            // Failures of documents outside this question remain in the set and keep the flag
            // true.
            saving.setTerminationSaveFailed(!saving.terminationFailedSaveIDs().isEmpty());
            return false;
        case Choice::saveAs:
            break;
        }
        // Each document in turn; the quit goes on once every write has ended, and asks again about
        // any document still not saved.
        // All are waited for before the first write starts, so that none that ends early finds the quit
        // with nothing left to wait for.
        for (const DocumentSession& tab : tabs) {
            saving.terminationSaveDocumentIDs().insert(tab.id);
            saving.terminationFailedSaveIDs().remove(tab.id);
        }
        for (const DocumentSession& tab : tabs) {
            // A panel or write just before may have ended the quit; no further panel is opened
            // then.
            if (!saving.terminationSaveCompletion())
                return true;
            // No write began, so nothing would ever report its end. The document moves from the
            // waited-for set to the failed one, or the quit would wait for good.
            if (!startSaveAs(workspace, tab.id)) {
                saving.terminationSaveDocumentIDs().remove(tab.id);
                saving.terminationFailedSaveIDs().insert(tab.id);
            }
        }
        saving.setTerminationSaveFailed(!saving.terminationFailedSaveIDs().isEmpty());
        // With three documents and two panels cancelled, one ID remains and the quit waits for
        // that write. With all three cancelled the set is empty and the loop goes round.
        if (!saving.terminationSaveDocumentIDs().isEmpty())
            return true;
        // Every panel was cancelled: the question again.
    }
    // Reached when the loop condition fails: no quit is pending, or writes are already being
    // waited for.
    return true;
}

} // namespace lumaroo::unsavable
