// Reauthorising access to a tab's file after a save or move left its state in doubt: the user picks
// the very same file again, and only when it is exactly that file, reached by the same path, holding
// the bytes the tab last read, is the tab reconciled with it.

#include "workspace/files/WorkspaceFileOperations.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/files/FileSystemError.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/SessionBookmarks.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/files/FolderLetterCase.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace lumaroo {

namespace {

using ReauthorizationError = WorkspaceFileOperations::FileReauthorizationError;

// The status of what the path leads to, links followed.
struct stat statFile(const QUrl& url)
{
    const QString path = url.toLocalFile();
    struct stat status {};
    // Flags of 0 make the call follow links, so a link reports the device and inode of its target.
    // A relative path is taken from the process's working directory.
    if (::fstatat(AT_FDCWD, QFile::encodeName(path).constData(), &status, 0) != 0)
        throw FileSystemError(errno, path);
    return status;
}

QUrl folderOf(const QUrl& url)
{
    // Cleaned before the last part is cut off: "/a/b/../c.md" becomes "/a/c.md" and gives "/a",
    // where the raw path would give "/a/b/..".
    return QUrl::fromLocalFile(QFileInfo(QDir::cleanPath(url.toLocalFile())).path());
}

} // namespace

// Runs the whole exchange: the request freezes what the tab holds, the panel asks for the file,
// and the answer is checked against the frozen request. A refused request shows its reason and
// opens no panel.
void WorkspaceFileOperations::reauthorizeFileAccessCommand()
{
    FileReauthorizationRequest request;
    try {
        request = makeFileReauthorizationRequest();
    } catch (...) {
        m_context.setStatusMessage(fileReauthorizationFailureMessage(std::current_exception()));
        return;
    }
    const QString name = lastPathComponent(request.baseline.url);
    Dialogs::FileChoice panel;
    panel.title = localizedString(QStringLiteral("file.access.reauthorize.title"));
    panel.message = m_context.localization().localizedFormat(QStringLiteral("file.access.reauthorize.message"), {name});
    panel.prompt = localizedString(QStringLiteral("file.access.reauthorize.prompt"));
    panel.startingFolder = folderOf(request.baseline.url);
    panel.proposedName = name;
    // Taken before the modal panel opens, because this object may be destroyed while it runs. Once
    // the pointer has expired no member may be touched, so the answer is dropped without ending
    // the request.
    const std::weak_ptr<const bool> alive = m_alive;
    const QList<QUrl> chosen = m_context.dialogs().chooseFiles(panel);
    if (!alive.expired())
        finishFileReauthorizationPanel(chosen.isEmpty() ? std::nullopt : std::optional(chosen.first()), request);
}

// Settles the editors first and then records the tab's revision, snapshot and selection, so that
// validateFileReauthorizationRequest can later tell whether anything moved. Throws `unavailable`
// without touching the request ID or the flag when a condition fails.
WorkspaceFileOperations::FileReauthorizationRequest WorkspaceFileOperations::makeFileReauthorizationRequest()
{
    const auto unavailable = [] { return ReauthorizationError::unavailable; };
    if (!canReauthorizeFileAccess() || !m_context.tabs().activeSessionID() || !m_context.tabs().activeSessionIndex())
        throw unavailable();
    const QUuid documentID = *m_context.tabs().activeSessionID();
    // Copied, not referenced, since settling the editors may replace the tab list.
    const MarkdownWorkspaceEditingState::EditorRevision before =
        m_context.tabs().sessions()[*m_context.tabs().activeSessionIndex()].editingState.currentRevision();
    if (!m_callbacks.confirmEditorContent(documentID, true))
        throw unavailable();
    // Everything is asked again because the callback may have changed the active tab or started
    // another operation.
    if (!canReauthorizeFileAccess() || m_context.tabs().activeSessionID() != documentID ||
        !m_context.tabs().activeSessionIndex())
        throw unavailable();
    const DocumentSession& tab = m_context.tabs().sessions()[*m_context.tabs().activeSessionIndex()];
    const MarkdownWorkspaceEditingState::EditorRevision now = tab.editingState.currentRevision();
    // Only owner and document are compared: folding in the editors' text may rightly advance the
    // rest of the revision, and the request records the newer one.
    if (now.ownerID != before.ownerID || now.documentID != before.documentID)
        throw unavailable();
    const std::optional<MarkdownFileSnapshot>& baseline = tab.editingState.session.fileSnapshot;
    // The snapshot has to belong to the path the tab shows now; otherwise the picked file would be
    // compared with the bytes of another place.
    if (tab.hasPendingEditorInput || !baseline || !tab.fileURL || standardizedFileURL(*tab.fileURL) != baseline->url)
        throw unavailable();

    FileReauthorizationRequest request{QUuid::createUuid(), tab.id, now, *baseline, tab.selectedTextRange};
    // The ID goes in before the flag, whose setter announces the change, so a listener finds both.
    // From here canReauthorizeFileAccess answers false, which keeps a second request from starting
    // while the panel is open.
    setFileReauthorizationRequestID(request.id);
    setIsReauthorizingFile(true);
    return request;
}

void WorkspaceFileOperations::finishFileReauthorizationPanel(const std::optional<QUrl>& chosen,
                                                             const FileReauthorizationRequest& request)
{
    // A cancelled panel ends the request without a status message.
    if (!chosen) {
        endFileReauthorization(request);
        return;
    }
    try {
        completeFileReauthorization(request, *chosen);
    } catch (...) {
        // The request ends before the message is set, so a failure leaves the command available
        // for another try.
        endFileReauthorization(request);
        m_context.setStatusMessage(fileReauthorizationFailureMessage(std::current_exception()));
    }
}

// Throws `changed` unless the request is still the current one and the tab is exactly as recorded;
// returns the tab's index. The index holds only until the tab list changes, so callers validate
// again after each stretch of work.
qsizetype WorkspaceFileOperations::validateFileReauthorizationRequest(const FileReauthorizationRequest& request)
{
    const auto changed = [] { return ReauthorizationError::changed; };
    if (fileReauthorizationRequestID() != request.id)
        throw changed();
    // Repeats the conditions of canReauthorizeFileAccess instead of calling it, as that one
    // refuses while the reauthorising flag is set, and here the flag must be set.
    const auto workspaceIsStill = [&] {
        return isReauthorizingFile() && m_context.tabs().activeSessionID() == request.documentID &&
               !isFileMoveInProgress() && !isFileRecoveryBusy() && !m_components.saving.terminationSaveCompletion() &&
               !m_components.history.isRestoringPersistentHistory() &&
               !m_components.history.historyClosingDocumentIDs().contains(request.documentID) &&
               !m_components.history.historyLoadingDocumentIDs().contains(request.documentID);
    };
    // Asked on both sides of the callback, which may itself alter the workspace. It runs
    // unreported here, because the thrown reason already gives the user a message.
    if (!workspaceIsStill() || !m_callbacks.confirmEditorContent(request.documentID, false) || !workspaceIsStill())
        throw changed();
    const std::optional<qsizetype> index = m_context.tabs().activeSessionIndex();
    if (!index)
        throw changed();
    const DocumentSession& tab = m_context.tabs().sessions()[*index];
    const MarkdownEditingSession& editing = tab.editingState.session;
    // If settling the editors advanced the revision, this comparison fails, so text typed since
    // the request was made is never reconciled unnoticed.
    if (tab.editingState.currentRevision() != request.editorRevision || editing.fileSnapshot != request.baseline ||
        !tab.fileURL || standardizedFileURL(*tab.fileURL) != request.baseline.url ||
        tab.selectedTextRange != request.selection || tab.hasPendingEditorInput || editing.pendingSave ||
        !editing.needsDiskReconciliation)
        throw changed();
    return *index;
}

// Checks identity, path, bytes and bookmark in turn, and changes the tab only after all of them
// hold. Every failure is thrown before setSessions, which leaves the tab as it was;
// finishFileReauthorizationPanel then ends the request.
void WorkspaceFileOperations::completeFileReauthorization(const FileReauthorizationRequest& request, const QUrl& chosen)
{
    validateFileReauthorizationRequest(request);
    const FileAccessServices& access = m_context.fileAccess();
    const std::function<void()> stopAccess =
        startSessionSecurityScopedAccess(chosen, std::nullopt, std::nullopt, {}, access);
    // Gives the access back on every way out, thrown errors included.
    const auto stop = qScopeGuard([&] { stopAccess(); });

    const QUrl& baselineURL = request.baseline.url;
    const FileReauthorizationIdentity expected = makeFileReauthorizationIdentity(baselineURL);
    const FileReauthorizationIdentity picked = makeFileReauthorizationIdentity(chosen);
    // Compared on the device, not by path: another file with the same bytes, or a second hard link
    // under another name, is refused here.
    if (expected != picked)
        throw ReauthorizationError::differentFile;
    // The same file can still be reached by another path, such as through a linked folder, or as
    // "Note.md" for "note.md" where case is ignored. If the standardised URLs differ, it is
    // refused, since the tab keeps its own path.
    if (standardizedFileURL(chosen) != baselineURL)
        throw ReauthorizationError::unsupportedAlias;

    const FileSnapshotReader& read = readFileForReauthorization();
    const MarkdownFileSnapshot snapshot = read ? read(chosen) : MarkdownFileStore().readFileSnapshot(chosen);
    // The bytes must equal the baseline, so reconciling never brings in text the tab has not read.
    if (snapshot.url != baselineURL || snapshot.data != request.baseline.data)
        throw ReauthorizationError::externalChange;
    validateFileReauthorizationRequest(request);

    const bool started = access.startAccessing(chosen);
    // An exception only leaves the bookmark empty, so the access started above is still stopped
    // before the failure is thrown.
    std::optional<QByteArray> bookmark;
    try {
        bookmark = access.makeBookmark(chosen);
    } catch (...) {
    }
    if (started)
        access.stopAccessing(chosen);
    if (!bookmark)
        throw ReauthorizationError::bookmarkUnavailable;
    // The new bookmark is resolved at once to prove that it leads back to the tab's own path; a
    // stale one is not stored.
    const std::optional<Bookmark::Resolution> resolved = access.resolveBookmark(*bookmark);
    if (!resolved || resolved->isStale || standardizedFileURL(resolved->url) != baselineURL)
        throw ReauthorizationError::bookmarkUnavailable;

    // The file may have been swapped while it was read and bookmarked, so both paths are looked up
    // again and held against the first answers.
    if (makeFileReauthorizationIdentity(baselineURL) != expected || makeFileReauthorizationIdentity(chosen) != picked)
        throw ReauthorizationError::changed;
    // This last validation supplies the index used below; no callback runs between here and the
    // change to the list.
    const qsizetype index = validateFileReauthorizationRequest(request);
    // One more read, directly through the file store even where the reader was replaced, narrows
    // the time in which the file could change before the tab is reconciled.
    if (MarkdownFileStore().readFileSnapshot(chosen).data != request.baseline.data ||
        makeFileReauthorizationIdentity(baselineURL) != expected || makeFileReauthorizationIdentity(chosen) != picked)
        throw ReauthorizationError::externalChange;

    // Changed as a copy and handed over with the whole list, so an exception on the way leaves the
    // open tab untouched.
    DocumentSession tab = m_context.tabs().sessions()[index];
    tab.editingState.session.reconcileSessionWithDisk(snapshot);
    // The access URL is the one the bookmark resolved to, while the bookmark is filed under the
    // tab's own path.
    tab.fileAccessURL = resolved->url;
    tab.fileBookmarkData = *bookmark;
    tab.fileBookmarkURL = baselineURL;
    QList<DocumentSession> sessions = m_context.tabs().sessions();
    sessions[index] = std::move(tab);
    m_callbacks.setSessions(std::move(sessions));

    // These follow setSessions because they work from the tab list, which must already hold the
    // reconciled tab and its bookmark.
    m_callbacks.reloadImages();
    m_callbacks.persistSessionState();
    m_components.history.persistHistoryCheckpoints(m_context.tabs().sessions(), true);
    m_callbacks.refreshDerivedState();
    m_context.setStatusMessage(localizedString(QStringLiteral("file.access.reauthorize.success")));
    // The busy flag is held until here, so no other reauthorisation starts during the follow-up
    // work.
    endFileReauthorization(request);
}

// Serves the cancelled, failed and finished request alike. A second call does nothing, as the
// cleared ID no longer matches.
void WorkspaceFileOperations::endFileReauthorization(const FileReauthorizationRequest& request)
{
    // An older panel cannot end a newer request.
    if (fileReauthorizationRequestID() != request.id)
        return;
    // Cleared before the flag, so the announcement finds no request left.
    setFileReauthorizationRequestID(std::nullopt);
    setIsReauthorizingFile(false);
}

// Expects a non-null pointer, as std::current_exception gives inside a handler. Reasons thrown by
// the reauthorisation get their own text; anything else, such as a FileSystemError from a missing
// file, goes to the message used for failed saves.
QString WorkspaceFileOperations::fileReauthorizationFailureMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (ReauthorizationError reason) {
        switch (reason) {
        case ReauthorizationError::unavailable:
            return localizedString(QStringLiteral("file.access.reauthorize.unavailable"));
        case ReauthorizationError::changed:
            return localizedString(QStringLiteral("editor.content.changedDuringAction"));
        case ReauthorizationError::differentFile:
            return localizedString(QStringLiteral("file.access.reauthorize.differentFile"));
        case ReauthorizationError::unsupportedAlias:
            return localizedString(QStringLiteral("file.access.reauthorize.unsupportedAlias"));
        case ReauthorizationError::externalChange:
            return localizedString(QStringLiteral("file.save.conflict"));
        case ReauthorizationError::bookmarkUnavailable:
            return localizedString(QStringLiteral("file.access.reauthorize.bookmarkUnavailable"));
        }
    } catch (...) {
    }
    return m_callbacks.saveFailureMessage(error);
}

// Looks at the disk on each call, so comparing two results shows whether a file was replaced or
// moved in between. A path that cannot be looked up throws FileSystemError.
WorkspaceFileOperations::FileReauthorizationIdentity
WorkspaceFileOperations::makeFileReauthorizationIdentity(const QUrl& url) const
{
    const QUrl folder = folderOf(url);
    const struct stat folderStatus = statFile(folder);
    const struct stat fileStatus = statFile(url);
    // A picked folder or device counts as a different file, because only a regular file can be the
    // tab's document.
    if (!S_ISDIR(folderStatus.st_mode) || !S_ISREG(fileStatus.st_mode))
        throw ReauthorizationError::differentFile;
    QString leaf = lastPathComponent(url);
    const bool ignoresCase = m_folderIgnoresLetterCase ? m_folderIgnoresLetterCase(folder)
                                                       : FolderLetterCase::folderIgnoresLetterCase(folder);
    // In a folder that ignores case, "Note.md" and "note.md" both become "note.md" and compare
    // equal; elsewhere they stay two names.
    if (ignoresCase)
        leaf = leaf.toCaseFolded();
    return {quint64(folderStatus.st_dev), quint64(folderStatus.st_ino), quint64(fileStatus.st_dev),
            quint64(fileStatus.st_ino), leaf};
}

} // namespace lumaroo
