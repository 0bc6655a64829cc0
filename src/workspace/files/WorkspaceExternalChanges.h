#pragma once
#include "document/buffer/DocumentTextRange.h"
#include "document/session/MarkdownFileSnapshot.h"
#include "document/session/MarkdownSaveRequest.h"
#include "persistence/files/MarkdownFileIO.h"
#include "workspace/core/AnnouncedAssignment.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace lumaroo {

class WorkspaceContext;
class WorkspaceFileOperations;
class WorkspaceHistory;
class WorkspacePreservedCopies;
class WorkspaceSaving;
struct DocumentSession;
struct ExternalChangeChoice;
struct LocalPreservation;

// Changes other programs make to the active tab's file: checked when the window becomes active and when a
// tab becomes the active one, never watched. A clean tab takes the disk version as one undoable edit; a tab
// holding unsaved work gets the prompt, whose three answers each keep the version they give up first (a copy
// beside the file, or a pending-save journal record) and act only while the prompt, the tab, its text, its
// editor and the file are exactly as the user saw them; a file changed once more renews the prompt instead.
// Held here: the disk version and token of the prompt (its tab is the status's
// `externalChangePromptDocumentID`, which the banner reads), the number of the newest check of each document,
// the reads still running, the synchronous re-read that resolutions and loads use, and whether a window that
// must not be interrupted is up. Prompt assignments store the value and then announce the change.
class WorkspaceExternalChanges final {
public:
    using FileSnapshotReader = std::function<MarkdownFileSnapshot(const QUrl&)>;

    // The components external changes call.
    struct Components {
        const WorkspaceHistory& history;
        const WorkspaceFileOperations& fileOperations;
        WorkspaceSaving& saving;
        const WorkspacePreservedCopies& preservedCopies;
    };
    // What external changes ask of the concerns above them, which stay with the workspace.
    struct Callbacks {
        // Folds what the tab's editors show into it; false, reported, when it cannot.
        std::function<bool(QUuid)> confirmEditorContent;
        // True while a sheet, a prompt, a modal window or recovery input held nowhere else is up.
        std::function<bool()> hasBlockingPresentation;
        // Starts access to the tab's file and what surrounds it, and the extra URL; the function returned ends it.
        std::function<std::function<void()>(const DocumentSession&, const std::optional<QUrl>&)> openSessionFileAccess;
        // The document's editors brought onto their source editor before a load replaces its text; false,
        // reported, when one refuses.
        std::function<bool(QUuid)> settleEditorRoutesForReplacement;
        // The one writer of the tab list.
        std::function<void(QList<DocumentSession>)> setSessions;
        // The document's editors shown the text that replaced `before`; throws when one cannot follow.
        std::function<void(QUuid, const QString& before, const QString& after, DocumentTextRange)> replaceEditorContent;
        std::function<void(QUuid)> clearAutoSaveFailure;
        std::function<void()> scheduleAutoSave;
        // A loaded disk version: the matches, preview, outline and counts computed again, the open tabs and the
        // drafts stored.
        std::function<void()> refreshAfterLoad;
        // Journals a save of the tab to the destination and starts it; the request the tab now waits for.
        std::function<MarkdownSaveRequest(QUuid, const QUrl&)> journalAndStartSave;
    };

    // `fileIO` runs the background checks; `announceChange` tells of a new prompt snapshot or token.
    WorkspaceExternalChanges(const WorkspaceContext& context, const MarkdownFileIO& fileIO, Components components,
                             Callbacks callbacks, std::function<void()> announceChange);
    WorkspaceExternalChanges(const WorkspaceExternalChanges&) = delete;
    WorkspaceExternalChanges& operator=(const WorkspaceExternalChanges&) = delete;

    const std::optional<MarkdownFileSnapshot>& promptSnapshot() const { return m_promptSnapshot; }
    void setPromptSnapshot(std::optional<MarkdownFileSnapshot> snapshot);
    const std::optional<QUuid>& promptToken() const { return m_promptToken; }
    void setPromptToken(std::optional<QUuid> token);

    // The number of the document's newest check or resolution; none before the first. A read that
    // carries another number is stale. Entries are never removed, so a number is never reused.
    std::optional<quint64> checkGeneration(const QUuid& documentID) const;
    quint64 raiseCheckGeneration(const QUuid& documentID);

    // Background reads started and not yet handed back, per document, and all reads ever started.
    int checksInFlight(const QUuid& documentID) const { return m_checksInFlight.value(documentID); }
    bool hasChecksInFlight() const { return !m_checksInFlight.isEmpty(); }
    quint64 readsStarted() const { return m_readsStarted; }
    void noteReadStarted(const QUuid& documentID);
    void noteReadFinished(const QUuid& documentID);

    // The coordinated read of a default file store, unless a test replaces it.
    const FileSnapshotReader& readFileForExternalChange() const { return m_readFileForExternalChange; }
    void setReadFileForExternalChange(FileSnapshotReader reader) { m_readFileForExternalChange = std::move(reader); }

    // Whether an application-modal window or a window's attached sheet or alert is up: the platform's
    // modal window, when there is a GUI application, unless a test replaces it.
    const std::function<bool()>& isModalWindowShowing() const { return m_isModalWindowShowing; }
    void setIsModalWindowShowing(std::function<bool()> query) { m_isModalWindowShowing = std::move(query); }

    // Reads the tab's file again in the background, unless the tab has no file or a check must wait.
    void scheduleExternalChangeCheck(QUuid documentID);
    // True while a check must neither start nor apply: history being restored, loaded or closed, a blocking
    // window, a file operation, the save before quitting, or a save of the tab.
    bool shouldDeferExternalChangeCheck(const DocumentSession& session) const;

    // ---- The answers of the main window's external-change banner; the moment dates the copies kept.
    // Load external: the local text beside the file ("我的版本", or a pending-save journal record when the
    // folder takes no copy), then the disk version as one undoable edit.
    void chooseLoadExternal(const QDateTime& moment);
    // Keep mine: the disk version beside the file ("外部版本"); the tab keeps its text, unsaved against the
    // new disk version, and the next autosave writes it.
    void chooseKeepMine(const QDateTime& moment);
    // Save mine: the local text beside the file (or where the user puts it when the folder refuses it), then
    // the disk version as one undoable edit.
    void chooseSaveMine(const QDateTime& moment);

    // ---- The copies an answer keeps before it gives a version up.
    // Keeps the tab's text (local version) or the disk version the user saw as the first free sibling
    // copy, "stem（我的版本 date）.md" or "stem（外部版本 date）.md", then "-2" … "-20". When the folder
    // refuses it (denied access, or a read-only file system), asks for another place after re-reading.
    // Answers the copy, or nothing when the choice no longer holds or the user cancelled; throws what
    // else failed (destinationAlreadyExists when all twenty names are taken).
    std::optional<QUrl> writePreservedVersionCopy(const ExternalChangeChoice& choice, bool localVersion,
                                                  const QDateTime& date);
    // Journals a save of the tab's text to the destination and releases it from the tab at once, so the
    // file recovery manager lists it as an unfinished save. Throws saveInProgress while a move or the
    // recovery manager is busy.
    void recordLocalVersionForRecovery(QUuid documentID, const QUrl& destination);
    // Keeps the text as a version of the file, at once and under the next free name of its second; nothing
    // when that version is already kept or the workspace keeps no versions. Throws what failed.
    void writeLocalVersionSnapshot(const QString& text, const QUrl& fileURL, const QDateTime& date);

private:
    void handleExternalChangeRead(QUuid documentID, quint64 generation, const QUrl& url,
                                  const MarkdownFileOutcome<MarkdownFileSnapshot>& outcome);
    void publishExternalChangePrompt(QUuid documentID, const MarkdownFileSnapshot& snapshot);
    // Takes the prompt down when it is about the document.
    void clearExternalChangePrompt(QUuid documentID);
    // Replaces the active tab's text by the disk version read again now, as one undoable edit when that
    // gives the file's bytes, else by a state rebuilt from them; stops when anything moved meanwhile.
    void loadExternalVersion(const MarkdownFileSnapshot& snapshot, QUuid documentID, const QDateTime& moment);
    // Loads the disk version the user saw while the file still holds it.
    void loadObservedVersion(const std::optional<ExternalChangeChoice>& choice, const QDateTime& moment);

    // The answer being given now: the active tab's prompt, confirmed editor content and a file that still
    // holds what the prompt shows. Cancels the pending autosave and voids background checks still running.
    std::optional<ExternalChangeChoice> beginExternalChangeResolution();
    // The answer being given, once `keep` has kept the version it gives up: `keep` answers false when the
    // choice no longer holds or the user cancelled, and throws when no copy could be kept, which the user is
    // told.
    std::optional<ExternalChangeChoice>
    beginKeepingVersion(const std::function<bool(const ExternalChangeChoice&)>& keep);
    // The index of the choice's tab while the choice still holds: the tab is active, the prompt is the one
    // answered, its editing state, file and baseline's file are the choice's, no editor input waits and no
    // check would be deferred.
    std::optional<qsizetype> validateExternalChangeChoice(const ExternalChangeChoice& choice) const;
    // The same after the file was read once more and still holds the disk version the user saw. A read
    // that fails posts "externalChange.readFailed"; bytes equal to the tab's baseline end the prompt; other
    // bytes renew the prompt with them under a new token.
    std::optional<qsizetype> rereadForExternalChangeChoice(const ExternalChangeChoice& choice);
    // Keeps the tab's text before a load: a sibling copy "stem（我的版本 date）.md", or, when none can be
    // written, a pending-save journal record aimed at the first of those names. Throws only when the
    // record cannot be kept either.
    LocalPreservation preserveLocalVersionCopy(qsizetype index, const MarkdownFileSnapshot& disk,
                                               const QDateTime& date);
    // A save panel in the folder with the copy's name proposed; nothing when cancelled.
    std::optional<QUrl> chooseCopyDestination(const QString& baseName, const QUrl& folder);

    template <typename T> void assign(T& field, T value)
    {
        assignAndAnnounce(field, std::move(value), m_announceChange);
    }

    const WorkspaceContext& m_context;
    const MarkdownFileIO& m_fileIO;
    Components m_components;
    Callbacks m_callbacks;
    std::function<void()> m_announceChange;
    std::optional<MarkdownFileSnapshot> m_promptSnapshot;
    std::optional<QUuid> m_promptToken;
    QHash<QUuid, quint64> m_checkGenerations;
    QHash<QUuid, int> m_checksInFlight;
    quint64 m_readsStarted = 0;
    FileSnapshotReader m_readFileForExternalChange;
    std::function<bool()> m_isModalWindowShowing;
    // The background reads' answers come back while this object lives; once it is gone they are dropped.
    QObject m_answers;
};

} // namespace lumaroo
