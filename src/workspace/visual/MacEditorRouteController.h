#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownEditorContentSnapshot.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "workspace/tabs/MarkdownVisualOwnerRead.h"
#include "workspace/visual/MacEditorRouteError.h"
#include "workspace/visual/MacEditorRouteSurface.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace lumaroo {

enum class MacExperimentalEditorRoute {
    source,
    visual,
};

// Moves one tab between its source and its visual editor, and only when every keystroke of both is confirmed
// and both show exactly the document's text; otherwise it leaves the tab where it was and says why. It holds
// no text: the document is reached through the callbacks the workspace supplies, the editors through their
// route surfaces, all of them held weakly so that a tab torn down mid-switch turns into a refusal. Main
// thread only.
class MacEditorRouteController : public QObject {
    Q_OBJECT

public:
    using EditorRevision = MarkdownWorkspaceEditingState::EditorRevision;

    // A navigation that had to fall back from the visual to the source editor, checked again before it ends.
    struct SourceNavigationReview {
        QUuid routeIdentity;
        MarkdownEditorContentBoundary::Registration sourceRegistration;
        MarkdownVisualOwnerRead owner;
    };

    // The source surface's registration with the input it holds that belongs to this tab's document.
    struct SourceRegistration {
        MarkdownEditorContentBoundary::Registration registration;
        MarkdownEditorContentSnapshot snapshot;
    };

    explicit MacEditorRouteController(const QUuid& documentID = QUuid(), QObject* parent = nullptr);
    ~MacEditorRouteController() override;

    QUuid documentID;

    // What the host shows; the setters tell it only about real changes.
    MacExperimentalEditorRoute effectiveRoute() const { return m_effectiveRoute; }
    void setEffectiveRoute(MacExperimentalEditorRoute route);
    // Present while a visual editor is being mounted or is mounted for this tab.
    std::optional<QUuid> visualMountID() const { return m_visualMountID; }
    void setVisualMountID(const std::optional<QUuid>& mountID);

    std::weak_ptr<MacEditorRouteSurface> source;
    std::weak_ptr<MacEditorRouteSurface> visual;    // set only when a visual mount completes
    std::optional<EditorRevision> preparedRevision; // where a requested visual mount must find the document
    std::optional<qint64> pendingReadingAnchor;     // a source offset to bring back into view after a switch
    bool entryCaretWasMoved = false;
    bool isTransitioning = false;
    bool isHandlingLinkCommand = false;
    bool isReviewedRecoverySourceStaged = false;

    // Once set, no surface is driven again (a reviewed return to the source editor is the one way back).
    bool isInvalidated() const { return m_isInvalidated; }
    void setInvalidated(bool invalidated);

    QUuid routeIdentity = QUuid::createUuid();

    // The workspace's side. An absent callback answers as a workspace that is gone.
    std::function<bool(const MarkdownVisualOwnerRead&)> navigationIsReady;
    std::function<void()> reportNavigationFallback;
    std::function<MarkdownVisualOwnerRead(const DocumentTextRange&, const EditorRevision&)> selectEntryCaret;
    std::function<void()> reportEntryCaretMapping;
    std::function<MarkdownVisualOwnerRead()> readOwner;
    std::function<bool()> flush;
    std::function<MarkdownVisualOwnerRead(const EditorRevision&)> endGroup;
    std::function<void(const MarkdownEditorContentBoundary::Registration&, const MarkdownEditorContentSnapshot&)>
        retainSourceRecovery;
    std::function<void(const MacEditorRouteError&)> reportFailure;

    // True when the tab shows the target route or, for the visual route, a mount has been requested. Refusals
    // go to reportFailure; nothing throws.
    bool routeTransition(MacExperimentalEditorRoute target);
    // The host could not build the visual editor of that mount; a stale mount identity is ignored.
    void routeVisualMountFailed(const QUuid& mountID, const MacEditorRouteError& error);
    // The host's visual editor has appeared. When the controller refuses it, `dismantle` is called (the host
    // takes its editor down) and, unless the mount is stale or no longer wanted, the tab goes back to the
    // source editor as after routeVisualMountFailed. True when the tab now shows the visual editor.
    bool completeVisualMount(const std::shared_ptr<MacEditorRouteSurface>& surface, const QUuid& hostDocumentID,
                             const QUuid& mountID, const std::function<void()>& dismantle);
    // Turns each surface's input on exactly when the current state says it should be.
    void routeRestoreSurfaceInput();
    // Throws unless the surface shows exactly the read's text with nothing pending.
    void routeReadOwnerSnapshot(MacEditorRouteSurface& surface, const MarkdownVisualOwnerRead& owner) const;

    // Throws MacEditorRouteError::unavailable when invalidated, switching or not showing the visual route.
    virtual SourceNavigationReview routeMakeSourceNavigationReview();
    // Checks the review again and switches to the source route; false when anything moved on.
    virtual bool routeCompleteSourceNavigation(const SourceNavigationReview& review);
    // Present only when the source surface's pending snapshot exists, holds no projected input and belongs to
    // this tab's document.
    virtual std::optional<SourceRegistration> routeSourceRegistration();

    // Hands a link command to the visual editor; `expectedSelection` is the selection the command was meant for.
    void routeHandleLinkCommand(const std::optional<DocumentTextRange>& expectedSelection);
    // Shows the visual editor's input under review in a read-only source editor; throws when anything moved on.
    void routeReturnToSource(const EditorRevision& revision);
    // Releases a staged source once confirmed (by `confirm` when given, else by the flush callback).
    bool flushStagedRecoverySource(const std::function<bool(const MarkdownVisualOwnerRead&)>& confirm = {});
    bool routeSurfacesAreSettled();
    // Brings the tab to a settled source editor before an external change is reviewed.
    bool routeReviewSourceRegistration();
    // Detaches both editors before the document's content is replaced or closed; false leaves them in place.
    bool returnToSourceAndInvalidate();

signals:
    void effectiveRouteChanged();
    void visualMountIDChanged();
    void invalidatedChanged();

private:
    MarkdownVisualOwnerRead readOwnerNow() const;
    bool flushNow() const;
    bool navigationReadyFor(const MarkdownVisualOwnerRead& owner) const;
    void report(const MacEditorRouteError& error) const;
    void clearMountState();
    bool commitSourceRoute(const MarkdownVisualOwnerRead& read3, const std::optional<qint64>& anchor);
    bool prepareVisualMount(const MarkdownVisualOwnerRead& read3, const std::optional<qint64>& anchor);

    MacExperimentalEditorRoute m_effectiveRoute = MacExperimentalEditorRoute::source;
    std::optional<QUuid> m_visualMountID;
    bool m_isInvalidated = false;
};

} // namespace lumaroo
