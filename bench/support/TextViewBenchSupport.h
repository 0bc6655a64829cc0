#pragma once

// What the text-view benchmarks share: a Markdown-like sample text, the editors' look, an owner that takes
// every change, latency percentiles and the keystroke-to-repaint loop. Benchmarks that include it link
// lumaroo_editor_common.

#include "editor/common/MarkdownPlatformTextView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QString>
#include <QTextCursor>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace lumaroo::bench {

// A Markdown-like text of about `units` UTF-16 units: headings, paragraphs of 60-unit lines, lists.
inline QString sampleText(qsizetype units)
{
    QString text;
    text.reserve(units + 100);
    int line = 0;
    while (text.size() < units) {
        if (line % 40 == 0)
            text += QStringLiteral("## Section %1\n\n").arg(line / 40);
        else if (line % 7 == 0)
            text += QStringLiteral("- item %1 with *emphasis* and `code`\n").arg(line);
        else
            text += QStringLiteral("Line %1 of the sample text, long enough to be a line.\n").arg(line, 6);
        ++line;
    }
    text.truncate(units);
    return text;
}

inline MarkdownPlatformTextView::Typography editorLook()
{
    MarkdownPlatformTextView::Typography look;
    look.font = QFont(QStringLiteral("DejaVu Sans"), 13);
    look.lineHeight = 29;
    look.paragraphSpacing = 8;
    look.insets = QMarginsF(24, 56, 24, 96);
    return look;
}

class AcceptingOwner final : public MarkdownPlatformTextView::Delegate {
public:
    bool shouldChangeText(MarkdownPlatformTextView&, const TextChange&) override { return true; }
    void didChangeText(MarkdownPlatformTextView&, const TextChange&) override {}
};

// Records each sample and reports its median and 95th percentile in milliseconds.
class Latencies {
public:
    void add(double seconds) { m_samples.push_back(seconds * 1000.0); }
    // `name` tells the counters of one part of the sample apart from those of the whole.
    void report(benchmark::State& state, const std::string& name = {})
    {
        if (m_samples.empty())
            return;
        std::sort(m_samples.begin(), m_samples.end());
        const auto at = [&](double fraction) {
            return m_samples[std::min(m_samples.size() - 1, size_t(fraction * double(m_samples.size())))];
        };
        state.counters[name + "p50_ms"] = at(0.50);
        state.counters[name + "p95_ms"] = at(0.95);
    }

private:
    std::vector<double> m_samples;
};

// Puts the caret at the end of the line in the middle of the text and shows it.
inline void placeCaretInTheMiddle(MarkdownPlatformTextView& view)
{
    QTextCursor cursor(view.document());
    cursor.setPosition(int(view.textLength() / 2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    view.setSelectedRange(TextRange{cursor.position(), 0});
    view.ensureCursorVisible();
    QApplication::processEvents();
}

// Types a key and repaints, then takes it back and repaints, so that the text keeps its size; each sample is
// one keystroke to its repaint, and to whatever `afterKey` runs before the sample ends (an owner's deferred commit).
inline void typeAndRepaint(benchmark::State& state, QTextEdit& edit, const std::function<void()>& afterKey = {})
{
    Latencies latencies;
    QElapsedTimer timer;
    int count = 0;
    for (auto _ : state) {
        const bool typing = count++ % 2 == 0;
        QKeyEvent press(QEvent::KeyPress, typing ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
                        typing ? QStringLiteral("x") : QString());
        timer.start();
        QApplication::sendEvent(&edit, &press);
        edit.viewport()->repaint();
        if (afterKey)
            afterKey();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        latencies.add(seconds);
    }
    latencies.report(state);
}

// One keystroke, timed: an "x" (or, for `letter` false, Backspace) sent to the view, the commit the editor owes its
// document, and the repaint of the viewport; the key's release is sent after the clock stops.
inline double timedKeystroke(QAbstractScrollArea& view, bool letter, const std::function<void()>& commit = {})
{
    QKeyEvent press(QEvent::KeyPress, letter ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
                    letter ? QStringLiteral("x") : QString());
    QKeyEvent release(QEvent::KeyRelease, letter ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
                      letter ? QStringLiteral("x") : QString());
    QElapsedTimer timer;
    timer.start();
    QApplication::sendEvent(&view, &press);
    if (commit)
        commit();
    view.viewport()->repaint();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QApplication::sendEvent(&view, &release);
    return seconds;
}

} // namespace lumaroo::bench
