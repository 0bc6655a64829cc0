// The tabs the launch makes at once from what the last run left: the open-session state and the
// autosaved drafts in user defaults, and the saves and moves the pending-save journal still holds.

#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/MarkdownWorkspaceLaunchSteps.h"

#include "document/session/MarkdownFileURL.h"
#include "persistence/files/MarkdownFileStore.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "persistence/journal/PendingSaveJournalLeftovers.h"
#include "platform/app/ApplicationLog.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/core/TextPositions.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFileInfo>
#include <QScopeGuard>

namespace lumaroo {

namespace {

using LineEnding = MarkdownDocumentBuffer::LineEnding;

// A missing value compares unequal to both strings, so it ends as a line feed, as does any text
// not recognised here.
LineEnding lineEndingFromRawValue(const std::optional<QString>& value)
{
    if (value == QStringLiteral("\r\n"))
        return LineEnding::crlf;
    if (value == QStringLiteral("\r"))
        return LineEnding::cr;
    return LineEnding::lf;
}

// An untitled tab over the rebuilt document, with no undo history, that needs a save.
DocumentSession recoveryTab(MarkdownDocumentBuffer buffer)
{
    DocumentSession tab(QString(), std::nullopt, true);
    // The editing session is made with the tab's own id, so the tab has to exist before its state
    // can be filled in.
    tab.editingState = MarkdownWorkspaceEditingState(MarkdownEditingSession(std::move(buffer), tab.id),
                                                     QUuid::createUuid(), true, QUuid::createUuid());
    return tab;
}

std::optional<QUrl> draftFileURL(const AutosavedSessionDraft& draft)
{
    if (!draft.filePath)
        return std::nullopt;
    return standardizedFileURL(QUrl::fromLocalFile(*draft.filePath));
}

// The tab is untitled even if the draft came from a file; the file survives only as a name and a
// source URL. A draft of /n/a.md opens with the display name a.md and does not claim to be that
// file.
DocumentSession tabFromDraft(const AutosavedSessionDraft& draft)
{
    // Stored bytes are preferred to the text. In the test below, hasUTF8BOM is an optional, so the
    // negation means "not recorded" and not "recorded as false": a draft that recorded false is
    // still built from content, with no mark.
    const QByteArray bytes = draft.rawData.value_or(draft.text.toUtf8());
    const std::optional<QUrl> fileURL = draftFileURL(draft);
    std::optional<DocumentSession> tab;
    try {
        // Bytes without a recorded mark are read as a file is: the mark and line endings are their own.
        MarkdownDocumentBuffer buffer =
            !draft.hasUTF8BOM && draft.rawData
                ? MarkdownDocumentBuffer::makeDocumentBuffer(bytes)
                : MarkdownDocumentBuffer::makeDocumentBufferFromContent(
                      bytes, draft.hasUTF8BOM.value_or(false), lineEndingFromRawValue(draft.fallbackLineEnding));
        tab = recoveryTab(std::move(buffer));
        tab->recoveryRequestID = draft.recoveryRequestID;
        if (draft.recoveryDisplayName)
            tab->recoveryDisplayName = draft.recoveryDisplayName;
        else if (fileURL)
            tab->recoveryDisplayName = QFileInfo(fileURL->path()).fileName();
        tab->recoverySourceURL = draft.recoverySourceURL ? draft.recoverySourceURL : fileURL;
    } catch (const std::exception&) {
        // If no buffer can be made from the bytes, the draft's plain text still opens as a tab, so
        // one bad draft does not stop the launch.
        tab.emplace(draft.text, std::nullopt, true);
    }
    applyDraftSelection(&draft, *tab);
    return *tab;
}

// A save names its temporary file only once the file is complete and renames it at once; one that
// has stood this long belongs to no save still running, in this process or another.
constexpr qint64 leftoverTemporaryMinimumAgeSeconds = 60;

// Leftovers of a process killed while it wrote are tidied where the journal proves them needless; a
// failure here costs only the tidying, never the launch.
void tidyUnfinishedRecords(const MarkdownPendingSaveJournal& journal)
{
    try {
        // A count of zero is false here, so a launch with nothing to tidy logs nothing.
        if (const int removed = removeCutShortRecordTemporaries(journal))
            qCInfo(applicationLog(), "removed %d unfinished pending-save records", removed);
    } catch (const std::exception& error) {
        qCWarning(applicationLog(), "unfinished pending-save records were not tidied: %s", error.what());
    }
}

void tidyInterruptedSaveTemporaries(const MarkdownPendingSaveJournal::PendingOperations& operations,
                                    const QDateTime& now)
{
    try {
        if (const int removed = removeCompletedDocumentTemporaries(operations, now, leftoverTemporaryMinimumAgeSeconds))
            qCInfo(applicationLog(), "removed %d temporary files of interrupted saves", removed);
    } catch (const std::exception& error) {
        qCWarning(applicationLog(), "temporary files of interrupted saves were not tidied: %s", error.what());
    }
}

} // namespace

// Builds tabs from the stored drafts alone; the bookmarks and the preferred path are only set
// aside in launchRestore. It replaces the whole session list, so it has to run before
// restorePendingFileOperations, whose added tabs it would otherwise drop.
void MarkdownWorkspace::LaunchSteps::restoreOpenSessions()
{
    UserDefaults& defaults = m_workspace.m_services.defaults;
    m_workspace.launchRestore().pendingStartupBookmarks() =
        defaults.dataList(WorkspaceSessionPersistence::openSessionBookmarksKey).value_or(QList<QByteArray>());
    m_workspace.launchRestore().startupPreferredActivePath() =
        defaults.string(WorkspaceSessionPersistence::activeSessionPathKey);
    if (!defaults.stringList(WorkspaceSessionPersistence::openSessionUnavailablePathsKey)
             .value_or(QStringList())
             .isEmpty())
        m_workspace.history().setHistoryPersistenceNotice(
            localizedString(QStringLiteral("file.access.bookmarkRetained")));

    const QList<AutosavedSessionDraft> storedDrafts = m_workspace.drafts().loadAutosavedSessionDrafts();
    QList<std::pair<QString, AutosavedSessionDraft>> keyed;
    for (const AutosavedSessionDraft& draft : storedDrafts) {
        // Only drafts with a file path are grouped. Untitled drafts have nothing in common to be
        // merged by, so each gets its own tab below.
        if (const std::optional<QUrl> url = draftFileURL(draft))
            keyed.append({url->path(), draft});
    }
    QHash<QString, AutosavedSessionDraft> newest;
    newestDraftsByPath(keyed, newest);

    QList<DocumentSession> tabs;
    QSet<QString> usedPaths;
    // A file gets one tab, placed where its first draft stands but filled from its newest. With
    // drafts a.md (old), untitled, a.md (new), the result is two tabs: a.md with the new text,
    // then the untitled one.
    for (const AutosavedSessionDraft& draft : storedDrafts) {
        const std::optional<QUrl> url = draftFileURL(draft);
        if (!url) {
            tabs.append(tabFromDraft(draft));
            continue;
        }
        if (!hasMarkdownFileExtension(*url) || usedPaths.contains(url->path()))
            continue;
        usedPaths.insert(url->path());
        tabs.append(tabFromDraft(newest.value(url->path())));
    }
    // The id has to be taken before the list is moved away in the next statement.
    const std::optional<QUuid> first = tabs.isEmpty() ? std::nullopt : std::optional(tabs.first().id);
    m_workspace.m_tabs->setSessions(std::move(tabs));
    m_workspace.m_tabs->setActiveSessionID(first);
    m_workspace.selectProjectForActiveDocument();
}

// Adds a tab for each journal record whose text is not already in its file or in an open tab. If
// the journal cannot be read or a record cannot be turned into a document, it stops with the
// retained notice; tabs added up to then stay open.
void MarkdownWorkspace::LaunchSteps::restorePendingFileOperations()
{
    const auto retained = [this] {
        const QString text = localizedString(QStringLiteral("file.recovery.retained"));
        m_workspace.m_status->setFileRecoveryNotice(text);
        m_workspace.m_status->setStatusMessage(text);
    };
    MarkdownPendingSaveJournal::PendingOperations operations;
    try {
        const MarkdownPendingSaveJournal journal = makePendingSaveJournal();
        // Tidying comes before the listing, so the operations are read from the journal as tidying
        // left it.
        tidyUnfinishedRecords(journal);
        operations = journal.pendingOperations();
    } catch (...) {
        retained();
        return;
    }
    tidyInterruptedSaveTemporaries(operations, m_workspace.m_services.clock.now());

    // Adds the record's tab unless a tab of its request is open; false when its bytes are no document.
    const auto addRecoveryTab = [this](const QUuid& requestID, const QByteArray& bytes, bool hasUTF8BOM,
                                       const QString& fallbackLineEnding, const QUrl& destination, const QUrl& source) {
        // A draft restored earlier carries the id of the request it came from. Its tab may hold
        // later edits than the record, so it is kept, and the record counts as handled.
        if (std::any_of(m_workspace.m_tabs->sessions().cbegin(), m_workspace.m_tabs->sessions().cend(),
                        [&](const DocumentSession& session) { return session.recoveryRequestID == requestID; }))
            return true;
        std::optional<DocumentSession> tab;
        try {
            tab = recoveryTab(MarkdownDocumentBuffer::makeDocumentBufferFromContent(
                bytes, hasUTF8BOM, lineEndingFromRawValue(fallbackLineEnding)));
        } catch (...) {
            return false;
        }
        tab->recoveryRequestID = requestID;
        tab->recoveryDisplayName = lastPathComponent(destination);
        tab->recoverySourceURL = source;
        // Marks the tab as made from this journal record, which tells it apart from tabs restored
        // from drafts.
        tab->startupRecoveryOrigin = DocumentSession::PendingFileOperationOrigin{requestID};
        tab->selectionRequest = TextSelectionRequest::make({0, 0}, true);
        const QUuid id = tab->id;
        QList<DocumentSession> sessions = m_workspace.m_tabs->sessions();
        sessions.append(std::move(*tab));
        m_workspace.m_tabs->setSessions(std::move(sessions));
        // A tab already made active from the drafts stays active. Otherwise the first recovery tab
        // takes the place and later ones leave it alone.
        if (!m_workspace.m_tabs->activeSessionID())
            m_workspace.m_tabs->setActiveSessionID(id);
        return true;
    };

    // A save whose bytes its file holds did land: only its record's removal was cut short. Its text is
    // the file's, which its own tab shows; a tab beside it would be a copy of the file.
    const auto landed = [this](const MarkdownPendingSaveJournal::Entry& attempt) {
        // Access is given back only if it was granted, and the guard does so on every way out, a
        // failed read included.
        const bool granted = m_workspace.m_services.fileAccess.startAccessing(attempt.destinationURL);
        const auto stop = qScopeGuard([&] {
            if (granted)
                m_workspace.m_services.fileAccess.stopAccessing(attempt.destinationURL);
        });
        // A file that is missing or cannot be read proves nothing about the save, so it counts as
        // not landed and its text gets a tab.
        try {
            return MarkdownFileStore().readFileSnapshot(attempt.destinationURL).data == attempt.attemptedData;
        } catch (...) {
            return false;
        }
    };
    qsizetype landedSaves = 0;
    for (const MarkdownPendingSaveJournal::Entry& attempt : operations.attempts) {
        if (landed(attempt)) {
            ++landedSaves;
            continue;
        }
        // The source is the file the save started from, if one was recorded; a save without a
        // baseline has only its destination to name.
        const QUrl source = attempt.sourceBaseline ? attempt.sourceBaseline->url : attempt.destinationURL;
        if (!addRecoveryTab(attempt.requestID, attempt.attemptedData, attempt.hasUTF8BOM, attempt.fallbackLineEnding,
                            attempt.destinationURL, source)) {
            // Returning here also skips the closing notice, which would otherwise replace this one
            // and say that the work was restored.
            retained();
            return;
        }
    }

    // Moves are gathered from three lists, since a located or failed move wraps its own attempt.
    // Should one request appear in more than one list, addRecoveryTab finds the tab already open
    // and adds no second.
    QList<MarkdownPendingSaveJournal::MoveEntry> moves = operations.moveAttempts;
    for (const auto& location : operations.moveLocations)
        moves.append(location.attempt);
    for (const auto& outcome : operations.moveFailures)
        moves.append(outcome.attempt);
    // Where the file really was: what the failure found, else where the move located it, else its baseline.
    const auto moveSource = [&operations](const MarkdownPendingSaveJournal::MoveEntry& move) {
        // The lookup goes by request id and not by the list the move came from, so a failure's
        // finding wins even for an entry taken from another list.
        for (const auto& outcome : operations.moveFailures) {
            if (outcome.attempt.requestID == move.requestID)
                return outcome.actualSourceURL;
        }
        for (const auto& location : operations.moveLocations) {
            if (location.attempt.requestID == move.requestID)
                return location.actualSourceURL;
        }
        return move.sourceBaseline.url;
    };
    // Moves are not compared with their destination as saves are; each gets a tab unless one for
    // its request is open.
    for (const MarkdownPendingSaveJournal::MoveEntry& move : moves) {
        if (!addRecoveryTab(move.requestID, move.attemptedData, move.hasUTF8BOM, move.fallbackLineEnding,
                            move.destinationURL, moveSource(move))) {
            retained();
            return;
        }
    }

    // Landed saves alone give no notice: with two attempts and two landed, 2 > 2 is false. With
    // one landed, 2 > 1 is true and the user is told. Journal issues raise the notice even when no
    // tab was added.
    if (operations.attempts.size() > landedSaves || !moves.isEmpty() || !operations.issues.isEmpty()) {
        const QString text = localizedString(QStringLiteral("file.recovery.restored"));
        m_workspace.m_status->setFileRecoveryNotice(text);
        m_workspace.m_status->setStatusMessage(text);
    }
}

} // namespace lumaroo
