#pragma once

// Only the front door's own files include this: its steps are no one else's.

#include "workspace/core/MarkdownWorkspace.h"

namespace lumaroo {

struct OpenFailure;

// The steps of opening, closing and quitting that the front door runs and no one else: the open panels' origin
// and the draft an open may replace, the offer of a file's folder as the project, the questions before dirty tabs
// close, what follows once they have, and the quit's history and settings writes. They reach the workspace's
// components through it.
class MarkdownWorkspace::TabSteps final {
public:
    explicit TabSteps(MarkdownWorkspace& workspace) : m_workspace(workspace) {}
    TabSteps(const TabSteps&) = delete;
    TabSteps& operator=(const TabSteps&) = delete;

    void checkActiveDocumentForExternalChange(QUuid id);
    // Editor input that exists nowhere but in memory or in an editor and still waits for the user: an
    // unresolved missing-input review, detached input, a live visual observation outside a composition, or
    // retained visual input without a saved record. Input already kept elsewhere (saved records, opened
    // copies, retained source input) no longer counts.
    bool holdsUnsettledRecoveryInput() const;
    OpenPanelActionOrigin makeOpenPanelActionOrigin(bool allowsReplacement) const;
    bool isActiveTabReplaceableDraft() const;
    bool confirmOpenPanelActionOrigin(std::optional<QUuid> documentID);
    std::optional<qsizetype> replaceableSessionForOpenOrigin(const std::optional<OpenPanelActionOrigin>& origin) const;
    std::optional<OpenFailure> tryOpenDocument(const QUrl& url, const std::optional<OpenPanelActionOrigin>& origin);
    void scheduleOpenContainingProjectPrompt(const QUrl& fileURL);
    bool openFirstProjectDocument(const std::optional<OpenPanelActionOrigin>& origin);
    std::optional<ProjectFolder> resolveStoredProjectFolder(const ProjectFolder& candidate,
                                                            const std::optional<QByteArray>& newBookmark,
                                                            const QUrl& url) const;
    void offerContainingProject(const QUrl& fileURL, const QUrl& folderURL);
    void handleContainingProjectAnswer(int response, const QUrl& folderURL, const QUrl& fileURL);
    bool confirmClosingDirtySession(const DocumentSession& session);
    bool confirmClosingDirtySessions(const QList<DocumentSession>& sessions);
    void finishClosingTab(bool discardedChanges, QUuid id, const DocumentSession& closed);
    void finishClosingOtherTabs(const QList<DocumentSession>& closed, QUuid keptID);
    void finishClosingAllTabs(const QSet<QUuid>& ids);
    void trashUnusedImages(QUuid id);
    void persistTerminationHistory();
    void handleTerminationHistoryResult(bool succeeded, const QList<DocumentSession>& capturedTabs);
    // Writes the settings store; while that fails, asks whether to quit anyway (true) or stay (false).
    bool settingsSavedOrQuitConfirmed();
    // Appends a recovered draft's tab as the active one and has the tab list, the autosaved drafts and the derived
    // state follow.
    void openRecoveryDraftTab(const DocumentSession& tab);
    // Closes the tabs of the files at or under a folder that went away, keeping the active tab where it remains.
    void closeSessionsInsideFolder(const QUrl& url);

    // Drafts, history writes, closing tabs and quitting.
    void finishClosingSessions(bool succeeded, const QList<QUuid>& ids, const QList<DocumentSession>& collected,
                               std::function<void()> completion);
    bool closingSessionsUnchanged(const QList<QUuid>& ids, const QList<DocumentSession>& collected);
    void abandonClosingSessions(const QList<QUuid>& ids);
    bool terminationStateStillReady(const QList<DocumentSession>& capturedTabs);
    // After tabs were closed: the open-session list, the drafts, the search matches, the derived state.
    void persistClosedTabs();

private:
    MarkdownWorkspace& m_workspace;
};

} // namespace lumaroo
