#pragma once

#include "editor/common/MarkdownPlatformTextView.h"
#include "editor/source/MacSourceEditorContentParticipant.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextView.h"
#include "platform/tasks/DelayedTask.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/MacEditorRouteSurface.h"

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QSizeF>

#include <memory>
#include <optional>

namespace lumaroo {

// Calls one of the view's callbacks through a copy of it. A callback that changes the workspace makes the pane
// hand the view new fields, which replaces the very function that is still running; the copy outlives that.
template <typename Callback, typename... Arguments>
decltype(auto) callHeld(const Callback& callback, Arguments&&... arguments)
{
    const Callback held = callback;
    return held(std::forward<Arguments>(arguments)...);
}

// The long-lived controller of one source editor: the text view's delegate, its registrant with the content
// boundary and its surface on the tab's editing route. It never edits the document itself: typed text stays
// in the view until the coordinator asks the owner to flush, and the owner takes it through the boundary.
//
// Main thread only. Work it schedules holds it weakly and does nothing once it is gone.
class MarkdownTextView::Coordinator final : public MarkdownPlatformTextView::Delegate,
                                            public MacEditorRouteSurface,
                                            public std::enable_shared_from_this<MarkdownTextView::Coordinator> {
public:
    Coordinator(Fields parent, Services services);
    ~Coordinator() override;
    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;

    // --- Fields (the wrapper's latest value and the state kept between updates) ---
    Fields parent;
    std::optional<MarkdownEditorContentBoundary::Registration> registration;
    std::shared_ptr<MacSourceEditorContentParticipant> contentParticipant;
    QPointer<MarkdownNSTextView> textView;
    std::optional<QUuid> lastSelectionRequestID;
    std::optional<QUuid> lastPreviewNavigationRequestID;
    std::optional<QUuid> lastRevealRequestID;
    QSet<QUuid> attemptedNavigationIDs;
    QSet<QUuid> rejectedNavigationIDs;
    QList<TextRange> appliedSearchRanges;
    std::optional<TextRange> appliedCurrentRange;
    std::optional<TextRange> appliedActiveLineRange;
    qsizetype appliedTextLength = 0;
    std::optional<TextRange> lastReportedSelection;
    std::optional<QPointF> lastReportedSelectionAnchor;
    qsizetype lastReportedTextLength = 0;
    qsizetype cachedLineLocation = 0;
    qsizetype cachedLineNumber = 1;
    qsizetype cachedLineTextLength = 0;
    bool lastFocusMode = false;
    bool lastTypewriterMode = false;
    QSizeF lastClipBoundsSize;
    bool wasComposingText = false;
    DelayedTask pendingTextCommitWorkItem;
    QString lastKnownText;
    bool hasPendingLocalTextEdit = false;
    bool isApplyingExternalText = false;
    bool isApplyingStructuralEdit = false;
    int scrollGeneration = 0;
    // Viewport lock.
    std::optional<QPointF> viewportLockOrigin;
    std::optional<QDateTime> viewportLockUntil;
    std::optional<int> viewportLockGeneration;
    bool isRestoringViewportLock = false;
    std::optional<QString> lastDiagnosticNavigationRunID;
    // Reading hold.
    int routeReadingRevealGeneration = 0;
    bool routeReadingUserScrolled = false;
    QMetaObject::Connection routeReadingLiveScrollObserver;
    QMetaObject::Connection routeReadingFrameObserver;
    std::optional<qint64> readingHoldOffset;
    std::optional<QDateTime> readingHoldUntil;
    int readingHoldGeneration = 0;
    bool isApplyingReadingHold = false;
    std::optional<bool> readingHoldSavedSuppress;
    bool routeInputEnabled = true;
    // The furthest character the coordinator has asked the layout to reach: a tab switch, a first showing or a
    // keystroke asks for what is in view, never for the end of a long text.
    qsizetype furthestLayoutDemand = 0;

    const Services& services() const { return m_services; }
    Services& services() { return m_services; }

    // --- Registration, commit and owner text ---
    void ensureContentRegistration();
    void scheduleTextCommit();
    void flushPendingTextCommit();
    bool installText(const QString& text, DocumentTextRange selection);
    void reinstallCommittedContent();
    void tearDownCoordinator();
    // The commit of a teardown, for a view that stays registered.
    void commitBeforeLeaving();
    bool performDocumentHistory(const std::function<bool()>& action);
    bool performDocumentUndo();
    bool performDocumentRedo();
    bool canPerformDocumentUndo() const;
    bool canPerformDocumentRedo() const;
    bool isParticipantInSync() const;
    // Confirmed test of the update cycle: nothing the workspace has not acknowledged is in the view.
    bool hasConfirmedContent() const;
    void reportCursor();
    qsizetype lineNumber(qsizetype location, const QString& text);
    void resetLineCache();
    // Bounds or size of the visible area changed: container geometry, viewport lock, selection anchor.
    void handleScrollViewBoundsChange();
    void textDidEndEditing();

    // --- Update cycle ---
    // Hands the text view the owner's closures and the coordinator's history adapters and command keys.
    void wireTextViewCallbacks();
    void update(const Fields& fields);
    void applyHighlights();
    void reportSelectionAnchor();

    // --- Command keys ---
    bool doCommand(MarkdownNSTextView::Command command);
    bool handleListIndentation(bool outdent);

    // --- Scroll positioning, hold and lock ---
    int beginPreviewNavigation(int sourceLine);
    void setSelectionForPreviewNavigation(TextRange range);
    void scrollToPreviewNavigationTarget(TextRange range, int sourceLine, int generation, double alignment);
    void alignRangeInViewport(TextRange range, int generation, bool schedulesFollowUps, double alignment);
    void restoreViewportOrigin(QPointF origin);
    void scheduleViewportRestores(int generation, QPointF origin);
    void applyComfortScroll();
    void settleSelectionScrollSuppression(bool suppressionWish);
    bool runScrollDiagnosticNavigation();
    QString visibleTextDescription() const;
    int beginViewportPreservingScroll(QPointF origin);
    int beginProgrammaticScroll();
    int invalidateScrollGeneration();
    void beginViewportLock(int generation, QPointF origin, double duration);
    void clearViewportLock();
    bool enforceViewportLock();
    bool isReadingHoldActive() const;
    void applyReadingHold();
    void reapplyReadingHold(const QString& reason);
    void cancelReadingHold(const QString& reason);
    qreal ensureDocumentHeight(qreal minimum);
    void validatePreviewNavigation(int generation, TextRange range, int sourceLine, double alignment);
    void scheduleAlignFollowUps(TextRange range, int generation, double alignment);
    // The line holding a character in document coordinates; none without a text view. The text is laid out down
    // to the line, with `exactLayout` one visible area further and the scroll range brought up to date.
    std::optional<QRectF> lineRectForCharacter(qsizetype location, bool exactLayout);
    // Lays the text out down to document y (see the definition for why no further); the laid-out text's height
    // when the text ends above y.
    std::optional<qreal> layOutThrough(qreal y);
    QPointF clipOrigin() const;
    qreal clipHeight() const;
    void setClipOriginY(qreal y);

    // --- MarkdownPlatformTextView::Delegate ---
    bool shouldChangeText(MarkdownPlatformTextView& view, const TextChange& change) override;
    void didChangeText(MarkdownPlatformTextView& view, const TextChange& change) override;
    bool shouldSetMarkedText(MarkdownPlatformTextView& view, const MarkdownPlatformTextView::MarkedText& marked,
                             TextRange replaced) override;
    void didChangeMarkedText(MarkdownPlatformTextView& view,
                             const std::optional<MarkdownPlatformTextView::MarkedText>& marked) override;
    void didChangeSelection(MarkdownPlatformTextView& view, TextRange selection) override;
    bool canUndo(const MarkdownPlatformTextView& view) const override;
    bool canRedo(const MarkdownPlatformTextView& view) const override;
    void undo(MarkdownPlatformTextView& view) override;
    void redo(MarkdownPlatformTextView& view) override;

    // --- MacEditorRouteSurface ---
    std::optional<MarkdownEditorContentBoundary::Registration> contentRegistration() const override;
    std::optional<MarkdownEditorContentSnapshot> pendingInputSnapshot() override;
    MarkdownEditorContentSnapshot confirmedSnapshot() override;
    void installOwnerRead(const MarkdownVisualOwnerRead& owner) override;
    void setRouteInputEnabled(bool enabled) override;
    void focusEditor() override;
    QObject* inputReceiver() const override;
    void detachFromContentBoundary() override;
    std::optional<qint64> readingAnchor() const override;
    void holdReadingPosition(qint64 offset) override;

    void completeSourceNavigation(const QUuid& documentID, const std::optional<CommittedContent>& captured,
                                  const std::optional<MacEditorRouteController::SourceNavigationReview>& review,
                                  const QSet<QUuid>& requestIDs,
                                  const std::weak_ptr<MacEditorRouteController>& controller);
    void focusAfterSelectionRequest(const QUuid& requestID, TextRange range);

    // Work on a later turn of the main loop; it does nothing once the coordinator is gone.
    void runOnNextTurn(std::function<void(Coordinator&)> work);
    void runAfter(double seconds, std::function<void(Coordinator&)> work);

    bool isScrollDiagnosticsEnabled() const;
    void diagnose(const std::function<QString()>& message) const;

private:
    struct UpdatePass;
    struct RaisedScrollRange {
        int maximum = 0;
        int revision = 0;
        int viewportHeight = 0;
    };

    void syncScrollRange();
    bool isCurrentGeneration(int generation, const QString& skipMessage) const;
    void revealWithOwnScroll(TextRange range);
    void noteLayoutDemand(qsizetype position);

    void textDidChange();
    void textViewDidChangeSelection();
    void applyExternalText(const QString& committedText, bool preserveViewport);
    void applyPreviewNavigation(const PreviewSourceNavigationRequest& request);
    // True when the text view revealed the selection itself, so that the comfort scroll follows.
    bool applySelection(const TextSelectionRequest& request, std::optional<int> selectionGeneration);
    void applyReveal(const TextRevealRequest& request, bool selectionPending);
    void focusForSelectionRequest(const TextSelectionRequest& request, TextRange range);
    void reviewRouteNavigation(const std::optional<CommittedContent>& committed);
    void removeReadingHoldObservers();

    Services m_services;
    std::optional<RaisedScrollRange> m_raisedScrollRange;
};

} // namespace lumaroo
