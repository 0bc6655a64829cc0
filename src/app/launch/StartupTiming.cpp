/*
 * Puts one event filter on the whole application and turns what it sees into timing lines on
 * standard error. A Polish event on a preview view makes the filter connect to that view's load
 * signal, while a Paint event on a text edit's viewport marks the first text. Events are only
 * observed, and without the environment switch no filter is created.
 */
#include "app/launch/StartupTiming.h"

#include "preview/web/PreviewWebView.h"

#include <QApplication>
#include <QEvent>
#include <QTextEdit>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace lumaroo {

namespace {

void writeLine(const char* what)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Counting in microseconds keeps a fraction of the millisecond: 1234567 is written as 1234.6.
    std::fprintf(stderr, "lumaroo-startup %s %.1f\n", what,
                 double(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) / 1000.0);
}

class StartupTimingFilter final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish) {
            // A widget can be polished more than once; the list keeps a second connection from
            // doubling each load line.
            if (auto* preview = qobject_cast<PreviewWebView*>(watched); preview && !m_previews.contains(preview)) {
                m_previews.append(preview);
                connect(preview, &PreviewWebView::previewLoadFinished, this, [](bool ok) {
                    if (ok)
                        writeLine("preview-loaded");
                });
            }
        } else if (event->type() == QEvent::Paint && !m_painted) {
            // A text edit paints on its viewport, so the event's receiver is the child and the
            // edit its parent.
            const auto* edit = watched->parent() ? qobject_cast<QTextEdit*>(watched->parent()) : nullptr;
            if (edit && edit->viewport() == watched && !edit->document()->isEmpty()) {
                m_painted = true;
                // Once the paint and the flush that follows it are done.
                QTimer::singleShot(0, this, [] { writeLine("first-text-paint"); });
            }
        }
        return false;
    }

private:
    bool m_painted = false;
    QList<QObject*> m_previews;
};

} // namespace

void StartupTiming::installFromEnvironment()
{
    if (qEnvironmentVariable(variable) != QLatin1String("1"))
        return;
    qApp->installEventFilter(new StartupTimingFilter(qApp));
}

} // namespace lumaroo
