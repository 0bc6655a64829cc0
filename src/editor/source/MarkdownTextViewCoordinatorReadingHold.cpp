// The reading hold (a character kept at the top after the route switched to the source editor) and the
// viewport lock (an origin kept after a selection that preserves the viewport).
#include "editor/source/MarkdownTextViewCoordinator.h"

#include "editor/common/ReadingAnchor.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/ScrollDiagnosticsLog.h"
#include "platform/time/Clock.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextDocument>

#include <cmath>

namespace lumaroo {

// ---------------------------------------------------------------------------------------------------------
// Viewport lock

void MarkdownTextView::Coordinator::beginViewportLock(int generation, QPointF origin, double duration)
{
    // The three lock fields are set together, because enforceViewportLock does nothing while one
    // of them is unset. A lock already in place is overwritten.
    viewportLockOrigin = origin;
    // The duration is given in seconds: the 0.9 passed by beginViewportPreservingScroll puts the
    // deadline 900 ms from now.
    viewportLockUntil = m_services.clock->now().addMSecs(qint64(std::llround(duration * 1000)));
    viewportLockGeneration = generation;
    diagnose([&] {
        return QStringLiteral("viewportLock.begin generation=") + QString::number(generation) +
               QStringLiteral(" origin=") + scrollDiagnosticPair(origin.x(), origin.y()) +
               QStringLiteral(" duration=") + QString::asprintf("%.2f", duration) + QStringLiteral(" visible=") +
               visibleTextDescription();
    });
}

// Without a lock this resets fields that are already empty and logs nothing, so the methods that
// start a new scroll call it unconditionally.
void MarkdownTextView::Coordinator::clearViewportLock()
{
    if (viewportLockOrigin || viewportLockGeneration) {
        diagnose([&] {
            return QStringLiteral("viewportLock.clear generation=") +
                   (viewportLockGeneration ? QString::number(*viewportLockGeneration) : QStringLiteral("nil"));
        });
    }
    viewportLockOrigin.reset();
    viewportLockUntil.reset();
    viewportLockGeneration.reset();
}

// Returns true only when the view had drifted and restoreViewportOrigin was run. A lock that is
// out of date is dropped on the way, so later calls end at the first test.
bool MarkdownTextView::Coordinator::enforceViewportLock()
{
    // The flag is up while the restore below runs, so a call made from inside that restore returns
    // instead of starting another one.
    if (isRestoringViewportLock || !viewportLockOrigin || !viewportLockUntil || !viewportLockGeneration)
        return false;
    const int generation = *viewportLockGeneration;
    // A lock taken at generation 7 ends as soon as a newer scroll has raised the counter to 8,
    // even if its time has not run out; otherwise it would undo the newer scroll.
    if (generation != scrollGeneration) {
        diagnose([&] {
            return QStringLiteral("viewportLock.skipStale generation=") + QString::number(generation) +
                   QStringLiteral(" current=") + QString::number(scrollGeneration);
        });
        clearViewportLock();
        return false;
    }
    if (m_services.clock->now() > *viewportLockUntil) {
        diagnose([&] { return QStringLiteral("viewportLock.expired generation=") + QString::number(generation); });
        clearViewportLock();
        return false;
    }
    // Copied, so that the target stays valid if the lock is cleared while the restore runs.
    const QPointF origin = *viewportLockOrigin;
    const QPointF current = clipOrigin();
    // Offsets are set in whole pixels: an origin of 120.4 is applied as 120, and the remaining 0.4
    // must not count as a drift, or each call would restore again.
    if (std::abs(current.x() - origin.x()) <= 1 && std::abs(current.y() - origin.y()) <= 1)
        return false;
    isRestoringViewportLock = true;
    diagnose([&] {
        return QStringLiteral("viewportLock.restore generation=") + QString::number(generation) +
               QStringLiteral(" current=") + scrollDiagnosticPair(current.x(), current.y()) +
               QStringLiteral(" target=") + scrollDiagnosticPair(origin.x(), origin.y()) + QStringLiteral(" visible=") +
               visibleTextDescription();
    });
    restoreViewportOrigin(origin);
    isRestoringViewportLock = false;
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Reading hold

void MarkdownTextView::Coordinator::holdReadingPosition(qint64 offset)
{
    if (!textView)
        return;
    // Requests the owner has pending count as honoured, so that none scrolls over the held position.
    if (parent.readCommittedContent) {
        if (const std::optional<CommittedContent> committed = parent.readCommittedContent()) {
            // An id the owner does not have leaves the last one as it was, so a request honoured
            // earlier is not forgotten.
            if (committed->selectionRequestID)
                lastSelectionRequestID = committed->selectionRequestID;
            if (committed->previewNavigationRequestID)
                lastPreviewNavigationRequestID = committed->previewNavigationRequestID;
            if (committed->revealRequestID)
                lastRevealRequestID = committed->revealRequestID;
        }
    }
    // The new generation makes queued passes of older scrolls stale and clears the viewport lock,
    // which would otherwise pull the view back to its own origin. An earlier reading hold is not
    // cancelled by this; the fields below replace it.
    const int generation = beginProgrammaticScroll();
    // Follow-up passes compare this count as well as the scroll generation, so those queued by an
    // earlier hold do nothing once this one has begun.
    const int revealGeneration = ++routeReadingRevealGeneration;
    // cancelReadingHold leaves this flag raised, and a hold does not count as active while it is,
    // so a new hold has to lower it.
    routeReadingUserScrolled = false;
    readingHoldOffset = offset;
    readingHoldGeneration = generation;
    // One second from now. The follow-up at 1.05 comes after this deadline and so ends the hold
    // through reapplyReadingHold, even if the user and the layout do nothing.
    readingHoldUntil = m_services.clock->now().addMSecs(1000);

    // The connections of an earlier hold go first; once the handles below are overwritten, they
    // could no longer be disconnected.
    removeReadingHoldObservers();
    // The handlers hold the coordinator weakly, so neither the connections nor the callback on the
    // view keep it alive.
    std::weak_ptr<Coordinator> weak = weak_from_this();
    MarkdownNSTextView& view = *textView;
    // The user dragging the scroll bar is a live scroll; the layout growing the document is a frame change.
    routeReadingLiveScrollObserver =
        QObject::connect(view.verticalScrollBar(), &QScrollBar::actionTriggered, &view, [weak](int) {
            if (const auto self = weak.lock())
                self->cancelReadingHold(QStringLiteral("live-scroll"));
        });
    routeReadingFrameObserver =
        QObject::connect(view.document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, &view,
                         [weak](const QSizeF&) {
                             const auto self = weak.lock();
                             // Scrolling to the held character can lay out more text and so change
                             // the document size. The flag keeps that signal from starting a
                             // second pass inside the running one.
                             if (self && !self->isApplyingReadingHold)
                                 self->reapplyReadingHold(QStringLiteral("frame"));
                         });
    view.callbacks.onUserReadingIntent = [weak] {
        if (const auto self = weak.lock())
            self->cancelReadingHold(QStringLiteral("user-intent"));
    };
    // The first scroll happens within this call; the passes queued next repeat it, as layout that
    // goes on afterwards can still move the line.
    applyReadingHold();
    for (const double delay : {0.0, 0.05, 0.16, 0.36, 0.72, 1.05}) {
        runAfter(delay, [generation, revealGeneration, delay](Coordinator& self) {
            if (self.readingHoldGeneration != generation || self.routeReadingRevealGeneration != revealGeneration)
                return;
            self.reapplyReadingHold(QString::asprintf("followUp%.2f", delay));
        });
    }
    diagnose([&] {
        const QPointF origin = clipOrigin();
        return QStringLiteral("readingHold.begin offset=") + QString::number(offset) + QStringLiteral(" generation=") +
               QString::number(generation) + QStringLiteral(" origin=") + scrollDiagnosticPair(origin.x(), origin.y()) +
               QStringLiteral(" visible=") + visibleTextDescription();
    });
}

// Time, the user and a newer generation can each end the hold; the deadline itself still belongs
// to it. When a newer scroll raises scrollGeneration, this turns false while the other fields are
// still set, and they stay so until cancelReadingHold clears them.
bool MarkdownTextView::Coordinator::isReadingHoldActive() const
{
    return readingHoldUntil && readingHoldOffset && m_services.clock->now() <= *readingHoldUntil &&
           !routeReadingUserScrolled && readingHoldGeneration == scrollGeneration;
}

// Used for the first scroll and for each repeat. It does not test the deadline or the generation;
// reapplyReadingHold does that for the repeats.
void MarkdownTextView::Coordinator::applyReadingHold()
{
    if (!textView || !readingHoldOffset)
        return;
    isApplyingReadingHold = true;
    // Saved on the first pass only. A second pass would read the true set below, and
    // cancelReadingHold would then restore that in place of the view's earlier setting.
    if (!readingHoldSavedSuppress)
        readingHoldSavedSuppress = textView->suppressesProgrammaticSelectionScroll;
    // Stays on when this method returns, so selection changes between the passes are covered too;
    // cancelReadingHold puts the saved value back.
    textView->suppressesProgrammaticSelectionScroll = true;
    scrollTextViewToCharacter(*readingHoldOffset, *textView);
    isApplyingReadingHold = false;
}

void MarkdownTextView::Coordinator::reapplyReadingHold(const QString& reason)
{
    // A hold that is set but no longer active is ended here and not merely skipped, since the
    // view's suppression setting would otherwise stay on.
    if (readingHoldOffset && !isReadingHoldActive()) {
        cancelReadingHold(QStringLiteral("expired"));
        return;
    }
    if (!isReadingHoldActive())
        return;
    // While the visual editor is shown, the hidden source editor is not scrolled.
    const std::shared_ptr<MacEditorRouteController>& controller = parent.experimentalRouteController;
    // The hold itself is kept, so a later pass can still apply it if the route returns to the
    // source editor before the deadline.
    if (!controller || controller->effectiveRoute() != MacExperimentalEditorRoute::source)
        return;
    diagnose([&] {
        return QStringLiteral("readingHold.reapply reason=") + reason + QStringLiteral(" offset=") +
               QString::number(readingHoldOffset.value_or(-1));
    });
    applyReadingHold();
}

// Ends the hold whatever the reason, which goes only to the log. Calling it again is harmless:
// with the offset and the saved setting both gone, it returns at once.
void MarkdownTextView::Coordinator::cancelReadingHold(const QString& reason)
{
    // The saved setting is tested as well, so that it is still restored when the offset has
    // already been reset.
    if (!readingHoldOffset && !readingHoldSavedSuppress)
        return;
    diagnose([&] { return QStringLiteral("readingHold.cancel reason=") + reason; });
    // Raised for an expired or invalidated hold too, not only after a user scroll, so it says that
    // the hold is over and not why.
    routeReadingUserScrolled = true;
    readingHoldOffset.reset();
    readingHoldUntil.reset();
    // The saved value is dropped even if the view is gone, so the next hold saves the setting of
    // the view it works on.
    if (readingHoldSavedSuppress) {
        if (textView)
            textView->suppressesProgrammaticSelectionScroll = *readingHoldSavedSuppress;
        readingHoldSavedSuppress.reset();
    }
    if (textView)
        textView->callbacks.onUserReadingIntent = nullptr;
    removeReadingHoldObservers();
}

void MarkdownTextView::Coordinator::removeReadingHoldObservers()
{
    // Disconnecting an empty or already broken connection has no effect in Qt, so this can run
    // before the first hold and several times in a row.
    QObject::disconnect(routeReadingLiveScrollObserver);
    QObject::disconnect(routeReadingFrameObserver);
    routeReadingLiveScrollObserver = {};
    routeReadingFrameObserver = {};
}

} // namespace lumaroo
