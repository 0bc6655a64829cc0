#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownEditorContentSnapshot.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "workspace/tabs/MarkdownVisualOwnerRead.h"
#include "workspace/visual/MacEditorRouteController.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lumaroo {

struct MarkdownVisualRecoveryEvidence;
class WorkspaceAssets;
class WorkspaceContext;
class WorkspaceDerivedState;
class WorkspaceFileOperations;
class WorkspaceFind;
class WorkspaceHistory;
class WorkspaceLaunchRestore;
class WorkspaceProjectedRecovery;
class WorkspaceSaving;
class WorkspaceSheets;
class WorkspaceTabs;
class WritingPreferences;
struct DocumentSession;

// The tabs' editing routes and the visual editor's owner side: every route controller the workspace made, held
// weakly so that a tab's route host alone keeps it alive; the route remembered for each tab within one
// editing-preference generation; the route each tab shows, which the toolbar redraws on; and the operations an
// editor that never owns document text asks of its document (read, select, commit), with the callbacks a
// controller is made with. Main thread only.
class WorkspaceEditorRoutes final {
public:
    struct RememberedRoute {
        qint64 generation = 0;
        MacExperimentalEditorRoute route = MacExperimentalEditorRoute::source;
        bool operator==(const RememberedRoute&) const = default;
    };

    // The components the routes call. The tabs are written here only by the commit step, which edits the tab
    // where it is stored.
    struct Components {
        WorkspaceTabs& tabs;
        WorkspaceSheets& sheets;
        const WorkspaceFileOperations& fileOperations;
        const WorkspaceSaving& saving;
        WorkspaceHistory& history;
        const WorkspaceLaunchRestore& launchRestore;
        WorkspaceProjectedRecovery& projectedRecovery;
        WorkspaceAssets& assets;
        WorkspaceFind& find;
        WorkspaceDerivedState& derivedState;
        MarkdownEditorContentBoundary& contentBoundary;
        const WritingPreferences& preferences;
    };
    // What the routes ask of the concerns that still live on the workspace.
    struct Callbacks {
        // The one writer of the tab list.
        std::function<void(QList<DocumentSession>)> setSessions;
        // Folds what the tab's editors show into it; false, reported when asked to, when it cannot.
        std::function<bool(QUuid, bool)> confirmEditorContent;
        // Keeps a source editor's unconfirmed input, and a visual editor's, for recovery.
        std::function<void(const MarkdownEditorContentBoundary::Registration&, const MarkdownEditorContentSnapshot&)>
            retainSourceInput;
        std::function<void(const MarkdownEditorContentSnapshot&)> retainProjectedInput;
        std::function<void()> scheduleAutosavedDraftPersist;
        std::function<void()> scheduleAutoSave;
    };

    WorkspaceEditorRoutes(const WorkspaceContext& context, Components components, Callbacks callbacks,
                          std::function<void()> announceDisplayedRoutes);
    WorkspaceEditorRoutes(const WorkspaceEditorRoutes&) = delete;
    WorkspaceEditorRoutes& operator=(const WorkspaceEditorRoutes&) = delete;

    // In the order of creation; dead entries stay until the next controller is added.
    const QList<std::weak_ptr<MacEditorRouteController>>& experimentalRoutes() const { return m_experimentalRoutes; }
    // Appends the controller and drops the entries whose controller is gone.
    void addExperimentalRoute(const std::shared_ptr<MacEditorRouteController>& controller);
    // The controllers still alive, in the order of creation, or newest first.
    QList<std::shared_ptr<MacEditorRouteController>> liveRoutes() const;
    QList<std::shared_ptr<MacEditorRouteController>> liveRoutesNewestFirst() const;

    const QHash<QUuid, RememberedRoute>& documentEditorRoutes() const { return m_documentEditorRoutes; }
    void setDocumentEditorRoutes(QHash<QUuid, RememberedRoute> routes) { m_documentEditorRoutes = std::move(routes); }

    const QHash<QUuid, MacExperimentalEditorRoute>& displayedEditorRoutes() const { return m_displayedEditorRoutes; }
    // Stores and announces the routes, unless they are the ones already shown.
    void setDisplayedEditorRoutes(QHash<QUuid, MacExperimentalEditorRoute> routes);

    // ---- The visual editor's owner operations, for the tab whose session id is documentID. A closed tab
    // answers MarkdownEditorContentBoundaryError(editorUnavailable); a running file move refuses the two that
    // change anything with MarkdownEditingSessionError(saveInProgress).
    // The tab's document as the visual editor works from it; changes nothing.
    MarkdownVisualOwnerRead visualOwnerRead(const QUuid& documentID) const;
    // Moves the tab's selection, provided the tab is still at `expected` (else
    // MarkdownVisualParticipantError(ownerChanged)); a real move starts a new editing context. Answers the read
    // afterwards.
    MarkdownVisualOwnerRead selectVisualSource(DocumentTextRange range, const QUuid& documentID,
                                               const MarkdownWorkspaceEditingState::EditorRevision& expected);
    // Commits a visual editor's prepared edit through the registry and the commit step. Throws when nothing
    // was committed; once the edit is committed, an editor's failure to acknowledge it is answered, not thrown.
    std::exception_ptr commitVisualEdit(const QUuid& documentID,
                                        const MarkdownWorkspaceEditingState::PreparedEditorEdit& edit,
                                        const MarkdownEditorContentBoundary::Registration& registration,
                                        const MarkdownEditorContentSnapshot& snapshot,
                                        const std::function<void(const MarkdownVisualOwnerRead&)>& completion,
                                        const std::function<void()>& check, double timestamp);

    // ---- The commit step of a visual edit, which commitVisualEdit runs inside the registry's commit: the prepared
    // edit into the tab's editing state, the tab's selection and cursor brought up to date and published, and the
    // owner's read handed back. Throws MarkdownEditorContentBoundaryError (workspaceChanged, unconfirmedNativeText) or
    // the commit's error, leaving the tab as it was.
    void commitVisualEditStep(const QUuid& documentID, const std::function<void()>& hook,
                              const MarkdownWorkspaceEditingState::PreparedEditorEdit& edit,
                              const MarkdownEditorContentSnapshot& snapshot, double timestamp,
                              std::optional<MarkdownVisualOwnerRead>& ownerRead,
                              const std::function<void(const MarkdownVisualOwnerRead&)>& receiveOwnerRead,
                              bool& committedEdit, bool& selectionChanged);

    // ---- The tabs' editing routes. Each tab's route host makes one controller at a time; the routes hold
    // them weakly and remember, within one editing-preference generation, the route each tab was last shown in.
    // Adds a controller made for a tab's route host; never keeps it alive.
    void registerEditorRouteController(const std::shared_ptr<MacEditorRouteController>& controller);
    // A tab's new route controller, wired to these routes through callbacks that hold them weakly, and registered.
    std::shared_ptr<MacEditorRouteController> makeEditorRouteController(const QUuid& documentID);
    // Whether a read taken a moment ago still describes the active tab exactly, with nothing else in the way;
    // asks the document's editors to confirm the read's text between two passes of the checks.
    bool isVisualReadReady(const MarkdownVisualOwnerRead& read, const QUuid& documentID);
    // Closes the undo group and starts a new editing context before the visual editor takes over, so that its
    // typing never joins a group begun in the source editor. Refuses with MacEditorRouteError(unconfirmedInput).
    MarkdownVisualOwnerRead endVisualEditGroup(const QUuid& documentID,
                                               const MarkdownWorkspaceEditingState::EditorRevision& expected);
    // Moves the selection to where the visual editor will put its caret, only while nothing else changes;
    // MacEditorRouteError(ownerChanged) otherwise.
    MarkdownVisualOwnerRead selectVisualEntryCaret(DocumentTextRange range, const QUuid& documentID,
                                                   const MarkdownWorkspaceEditingState::EditorRevision& expected);
    // Keeps input a visual editor could not hand to its document, for review.
    void recordVisualRecoveryEvidence(const MarkdownVisualRecoveryEvidence& evidence);
    // Shows the projected-input recovery sheet with the records written just before.
    void openProjectedRecovery();
    // Brings every route of the documents onto a settled source editor and detaches it before their content is
    // replaced or closed; false, with "editor.content.unconfirmed", when one cannot be confirmed.
    bool prepareExperimentalRoutesForDocument(const QList<QUuid>& documentIDs);
    // The editors of the document brought onto their source editor before a load replaces its text; false,
    // with "editor.content.unconfirmed", when one refuses.
    bool settleEditorRoutesForReplacement(QUuid documentID);
    // The route the controller's tab shows, announced as the displayed routes' change; nothing for a controller
    // that is not registered and alive or whose tab is closed. An invalidated controller shows the source route.
    void publishDisplayedEditorRoute(const MacEditorRouteController& controller);
    // The route a tab should open with: the one remembered for it in the current preference generation, else the
    // preferred editing mode; always source while the visual editor is unavailable.
    MacExperimentalEditorRoute requestedEditorRoute(const QUuid& documentID) const;
    // Remembers the route a tab shows, only for an open tab and the current preference generation.
    void rememberEditorRoute(MacExperimentalEditorRoute route, const QUuid& documentID, qint64 generation);
    // No tab changes its route while persisted history is restored at launch, loaded or written for closing tabs.
    bool canEnterVisualRoute() const;
    // Whether the newest live, valid controller of the active tab shows the visual route.
    bool activeDocumentUsesVisualRoute() const;
    // Whether a file move, the file recovery manager, a quit's save wait, a closing tab's history write or the
    // launch's history restore runs: recovered editor input is then neither written, reviewed, restored nor
    // discarded.
    bool isProjectedRecoveryBusy() const;

private:
    // What a controller's callbacks and the later turns hold: none once the routes are gone.
    struct WeakRoutes {
        QPointer<QObject> alive;
        WorkspaceEditorRoutes* routes;
        WorkspaceEditorRoutes* get() const { return alive ? routes : nullptr; }
    };
    WeakRoutes weakRoutes() { return {QPointer<QObject>(&m_alive), this}; }

    // Persisting happens a turn later so that a callback made from inside an editor's input handling never
    // writes while that handling is still open.
    void persistRecoveryLater();
    void requireMainThread() const;
    bool isOpenTab(const QUuid& documentID) const;
    template <class Map> Map withoutClosedTabs(Map map) const;
    // The checks of a ready read that do not ask the editors anything.
    bool readDescribesActiveTab(const MarkdownVisualOwnerRead& read, const QUuid& documentID) const;

    const WorkspaceContext& m_context;
    Components m_components;
    Callbacks m_callbacks;
    std::function<void()> m_announceDisplayedRoutes;
    QList<std::weak_ptr<MacEditorRouteController>> m_experimentalRoutes;
    QHash<QUuid, RememberedRoute> m_documentEditorRoutes;
    QHash<QUuid, MacExperimentalEditorRoute> m_displayedEditorRoutes;
    // Lives on the thread the routes were made on, and tells the later turns and the controllers' callbacks
    // whether the routes still exist.
    QObject m_alive;
};

} // namespace lumaroo
