#pragma once

// What the benchmarks that time the direct visual editor's keys share: its probe over a source, shown and laid out
// with the clock standing still, a key to its repaint, the controller's own phase timings of the timed keys, and the
// check that it still agrees with its view. Benchmarks that include it link lumaroo_editor_alternate.

#include "document/session/MarkdownEditingSession.h"
#include "editor/alternate/NativeVisualEditingController.h"
#include "editor/alternate/NativeVisualEditingError.h"
#include "editor/alternate/NativeVisualEditingProbe.h"
#include "editor/alternate/NativeVisualEditingTextView.h"
#include "support/TextViewBenchSupport.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace lumaroo::bench {

// One key to its repaint: the press sent to the view and the viewport repainted; the release is sent after the clock
// stops. The repaint's own share goes to `repaint` where given.
inline double timedKey(QAbstractScrollArea& view, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                       const QString& text = QString(), Latencies* repaint = nullptr)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QElapsedTimer timer;
    timer.start();
    QApplication::sendEvent(&view, &press);
    const qint64 handled = timer.nsecsElapsed();
    view.viewport()->repaint();
    const qint64 painted = timer.nsecsElapsed();
    QApplication::sendEvent(&view, &release);
    if (repaint)
        repaint->add(double(painted - handled) / 1e9);
    return double(painted) / 1e9;
}

inline void untimedKey(QAbstractScrollArea& view, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                       const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(&view, &press);
    QApplication::sendEvent(&view, &release);
}

// "x" or Backspace to its repaint: typed in turn, they keep the text at its size.
inline double typeOrDelete(QAbstractScrollArea& view, bool typing, Latencies& repaint)
{
    return typing ? timedKey(view, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"), &repaint)
                  : timedKey(view, Qt::Key_Backspace, Qt::NoModifier, QString(), &repaint);
}

// Lays the document out to its end: the background layout would otherwise be timed with the first keys.
inline void layOutAll(QTextEdit& view)
{
    view.document()->documentLayout()->blockBoundingRect(view.document()->lastBlock());
}

// The caret at a display offset, scrolled into view.
inline void showCaret(MarkdownPlatformTextView& view, qsizetype displayOffset)
{
    view.setSelectedRange(TextRange{displayOffset, 0});
    view.ensureCursorVisible();
    QApplication::processEvents();
}

// The direct visual editor over `source`, shown at 1000 x 800. The clock stands still, so that typing groups as one
// run however long a key takes. The caller lays it out once the event loop has run.
inline std::unique_ptr<NativeVisualEditingProbe> shownDirectVisualProbe(const QString& source)
{
    auto controller =
        std::make_shared<NativeVisualEditingController>(MarkdownEditingSession::untitled(QUuid::createUuid(), source));
    controller->setTimestamp([] { return 100.0; });
    auto probe = std::make_unique<NativeVisualEditingProbe>(std::move(controller));
    probe->resize(1000, 800);
    probe->show();
    return probe;
}

// Why the direct editor no longer agrees with its view, if it does not; a flush compares the whole texts. A diverged
// editor refuses every key and would look fast.
inline std::optional<std::string> directVisualDisagreement(NativeVisualEditingController& controller)
{
    try {
        controller.flushNativeState();
    } catch (const NativeVisualEditingError& error) {
        return std::string("the direct editor diverged: ") + error.what();
    }
    if (controller.unconfirmedNativeText())
        return "the direct editor holds unconfirmed text";
    if (controller.lastError())
        return "the direct editor refused a key or a command";
    return std::nullopt;
}

// The controller's own timings of the timed actions only: they are cleared before each one and collected after it,
// so that the untimed steps that restore the text do not count. Reported as milliseconds per action, with how much
// display the projection's updates of an action spanned, which is what the view must replace and restyle.
class DirectVisualPhases {
public:
    explicit DirectVisualPhases(NativeVisualEditingController* controller) : m_controller(controller) {}

    void begin() const
    {
        if (m_controller)
            m_controller->clearOperationTimings();
    }
    void end()
    {
        if (!m_controller)
            return;
        for (const auto& [phase, milliseconds] : m_controller->operationTimingsMilliseconds())
            m_totals[phase] += milliseconds;
        for (const NativeVisualProjectionUpdateDiagnostics& update : m_controller->lastProjectionUpdates()) {
            m_reparsedUnits += double(update.reparsedUTF16Count);
            if (update.fullRebuildReason) {
                ++m_fullRebuilds;
                m_rebuildReason = update.fullRebuildReason->toStdString();
            }
        }
        ++m_actions;
    }
    void report(benchmark::State& state) const
    {
        if (m_actions == 0)
            return;
        double all = 0;
        for (const auto& [phase, milliseconds] : m_totals) {
            state.counters["ms_" + phase.toStdString()] = milliseconds / m_actions;
            all += milliseconds;
        }
        state.counters["ms_controller"] = all / m_actions;
        state.counters["reparsed_units"] = m_reparsedUnits / m_actions;
        state.counters["full_rebuilds"] = m_fullRebuilds;
        if (!m_rebuildReason.empty())
            state.SetLabel("rebuilt: " + m_rebuildReason);
    }

private:
    NativeVisualEditingController* m_controller;
    std::map<QString, double> m_totals;
    int m_actions = 0;
    double m_reparsedUnits = 0;
    int m_fullRebuilds = 0;
    std::string m_rebuildReason;
};

} // namespace lumaroo::bench
