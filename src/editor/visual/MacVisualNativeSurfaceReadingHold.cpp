// The reading hold: a reading position the host hands over (after the tab switched editors) stays at the top of the
// view while the display is still settling, until the user shows an intention of their own.
#include "editor/visual/MacVisualNativeSurface.h"

#include "editor/common/ReadingAnchor.h"
#include "editor/source/ScrollDiagnosticsLog.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "platform/tasks/DelayedTaskRunner.h"
#include "platform/time/Clock.h"
#include "workspace/visual/MarkdownVisualReadingPosition.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>

#include <cmath>
#include <vector>

namespace lumaroo {

namespace {

// One observation of a hold. Its connections use it as their context and its event filters are its own, so
// stopping it ends all of them at once. It may be stopped from inside one of its own callbacks (a wheel turn over
// the scroll bar ends the hold that watches it), so it is only deleted on a later turn.
class ReadingHoldObserver final : public QObject {
public:
    explicit ReadingHoldObserver(QObject* parent) : QObject(parent) {}

    void watchEvents(QObject* watched, QEvent::Type type, std::function<void()> onEvent)
    {
        m_watches.push_back(Watch{watched, type, std::move(onEvent)});
        watched->installEventFilter(this);
    }
    void keep(QMetaObject::Connection connection) { m_connections.push_back(std::move(connection)); }
    bool isActive() const { return m_active; }

    void stop()
    {
        if (!m_active)
            return;
        m_active = false;
        for (const QMetaObject::Connection& connection : m_connections)
            QObject::disconnect(connection);
        for (const Watch& watch : m_watches) {
            if (watch.watched)
                watch.watched->removeEventFilter(this);
        }
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        for (const Watch& watch : m_watches) {
            if (m_active && watch.watched == watched && watch.type == event->type())
                watch.onEvent();
        }
        return false;
    }

private:
    struct Watch {
        QPointer<QObject> watched;
        QEvent::Type type;
        std::function<void()> onEvent;
    };

    bool m_active = true;
    std::vector<Watch> m_watches;
    std::vector<QMetaObject::Connection> m_connections;
};

void stopObserver(QPointer<QObject>& observer)
{
    if (auto* watching = static_cast<ReadingHoldObserver*>(observer.data()))
        watching->stop();
    observer.clear();
}

} // namespace

std::optional<qint64> MacVisualNativeSurface::beginReadingHold(qint64 anchor,
                                                               const MarkdownVisualProjection& projection,
                                                               std::function<bool()> stillWanted)
{
    if (!m_textView)
        return std::nullopt;
    const std::optional<qint64> displayOffset = readingDisplayOffset(projection, anchor);
    if (!displayOffset)
        return std::nullopt;
    if (!stillWanted)
        stillWanted = [] { return true; };

    const int generation = ++m_readingRevealGeneration;
    m_readingRevealUserScrolled = false;
    m_readingHoldDisplayOffset = displayOffset;
    m_readingHoldUntil = readingHoldNow().addMSecs(qint64(std::llround(readingHoldWindow * 1000)));

    removeReadingHoldObservers();
    const QPointer<MacVisualNativeSurface> weak(this);
    m_textView->suppressesNonInputScroll = true;
    m_textView->onUserReadingIntent = [weak] {
        if (weak)
            weak->cancelReadingHold();
    };
    observeReadingHoldInterruptions(stillWanted);

    applyReadingHold(*displayOffset);
    traceReadingHold([&] {
        return QStringLiteral("visualHold.begin offset=") + QString::number(anchor) + QStringLiteral(" display=") +
               QString::number(*displayOffset) + QStringLiteral(" origin=") +
               scrollDiagnosticPair(m_textView->horizontalScrollBar()->value(),
                                    m_textView->verticalScrollBar()->value());
    });

    for (const double delay : readingHoldDelays) {
        scheduleReadingHoldCheck(delay, [weak, generation, stillWanted] {
            if (weak && weak->m_readingRevealGeneration == generation)
                weak->reapplyReadingHold(stillWanted);
        });
    }
    return displayOffset;
}

void MacVisualNativeSurface::reapplyReadingHold(const std::function<bool()>& stillWanted)
{
    const bool holding = !m_readingRevealUserScrolled && m_readingHoldUntil && readingHoldNow() <= *m_readingHoldUntil;
    if (holding && (!stillWanted || stillWanted())) {
        traceReadingHold([&] {
            return QStringLiteral("visualHold.reapply display=") +
                   QString::number(m_readingHoldDisplayOffset.value_or(-1));
        });
        if (m_readingHoldDisplayOffset)
            applyReadingHold(*m_readingHoldDisplayOffset);
        return;
    }
    if (m_readingHoldUntil)
        cancelReadingHold();
}

void MacVisualNativeSurface::cancelReadingHold()
{
    if (m_readingHoldDisplayOffset || m_readingHoldUntil)
        traceReadingHold([] { return QStringLiteral("visualHold.cancel"); });
    m_readingRevealUserScrolled = true;
    m_readingHoldDisplayOffset.reset();
    m_readingHoldUntil.reset();
    if (m_textView) {
        m_textView->suppressesNonInputScroll = false;
        m_textView->onUserReadingIntent = nullptr;
    }
    removeReadingHoldObservers();
}

QDateTime MacVisualNativeSurface::readingHoldNow() const
{
    return editClock ? editClock->now() : QDateTime::currentDateTimeUtc();
}

void MacVisualNativeSurface::scheduleReadingHoldCheck(double delay, std::function<void()> check)
{
    if (taskRunner) {
        taskRunner->schedule(delay, std::move(check));
        return;
    }
    QTimer::singleShot(int(std::lround(delay * 1000)), this, std::move(check));
}

void MacVisualNativeSurface::applyReadingHold(qint64 displayOffset)
{
    if (!m_textView)
        return;
    m_isApplyingReadingHold = true;
    m_textView->suppressesNonInputScroll = true;
    scrollTextViewToCharacter(displayOffset, *m_textView);
    m_isApplyingReadingHold = false;
}

void MacVisualNativeSurface::observeReadingHoldInterruptions(const std::function<bool()>& stillWanted)
{
    MacVisualWorkspaceTextView& view = *m_textView;
    const QPointer<MacVisualNativeSurface> weak(this);

    // The user taking the scroll bar starts a scroll of their own. Wheel turns over the text reach the view's intent
    // hook; those over the bar itself only the bar.
    auto* liveScroll = new ReadingHoldObserver(this);
    const auto userScrolls = [weak] {
        if (weak)
            weak->cancelReadingHold();
    };
    QScrollBar* bar = view.verticalScrollBar();
    liveScroll->keep(QObject::connect(bar, &QScrollBar::sliderPressed, liveScroll, userScrolls));
    liveScroll->keep(
        QObject::connect(bar, &QScrollBar::actionTriggered, liveScroll, [userScrolls](int) { userScrolls(); }));
    liveScroll->watchEvents(bar, QEvent::Wheel, userScrolls);
    m_readingRevealLiveScrollObserver = liveScroll;

    // The layout growing or shrinking moves the held line at once. A resize is followed once the view has dealt with
    // it: only then does the layout have its new width and the scroll range its new height.
    auto* frame = new ReadingHoldObserver(this);
    const auto reapplyNow = [weak, stillWanted] {
        if (weak && !weak->m_isApplyingReadingHold)
            weak->reapplyReadingHold(stillWanted);
    };
    frame->keep(QObject::connect(view.document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                                 frame, [reapplyNow](const QSizeF&) { reapplyNow(); }));
    frame->watchEvents(view.viewport(), QEvent::Resize, [weak, frame, reapplyNow] {
        if (!weak || weak->m_isApplyingReadingHold)
            return;
        QMetaObject::invokeMethod(
            frame,
            [frame, reapplyNow] {
                if (frame->isActive())
                    reapplyNow();
            },
            Qt::QueuedConnection);
    });
    m_readingRevealFrameObserver = frame;
}

void MacVisualNativeSurface::removeReadingHoldObservers()
{
    stopObserver(m_readingRevealLiveScrollObserver);
    stopObserver(m_readingRevealFrameObserver);
}

void MacVisualNativeSurface::traceReadingHold(const std::function<QString()>& message) const
{
    if (scrollDiagnostics && scrollDiagnostics->isEnabled())
        scrollDiagnostics->write(message());
}

} // namespace lumaroo
