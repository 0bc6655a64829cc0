#include "app/launch/StartupTrace.h"

#include "app/window/AppWindowCoordinator.h"
#include "preview/pane/PreviewPane.h"
#include "preview/web/PreviewWebView.h"
#include "ui/content/ContentView.h"

#include <QApplication>
#include <QFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace lumaroo {

namespace {

void writeLine(const char* label)
{
    std::fprintf(stderr, "[LumarooPerf] %s %.1f ms\n", label, StartupTrace::millisecondsSinceProcessStart());
    std::fflush(stderr);
}

} // namespace

double StartupTrace::millisecondsSinceProcessStart()
{
    // Field 22 of the process's stat line is its start in clock ticks since boot; the command name
    // before it may hold spaces, so the count starts after its closing parenthesis.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // The fields after the name start at field 3.
    constexpr int startTimeIndex = 22 - 3;
    if (fields.size() <= startTimeIndex)
        return -1;
    const double ticks = fields[startTimeIndex].toDouble();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMilliseconds = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    return nowMilliseconds - ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

void StartupTrace::installFromEnvironment(AppWindowCoordinator& coordinator, const QString& expectedFile)
{
    if (qEnvironmentVariable("LMKD_PERFORMANCE_TRACE") != QLatin1String("1"))
        return;
    QString firstLine;
    if (!expectedFile.isEmpty()) {
        QFile file(expectedFile);
        if (file.open(QIODevice::ReadOnly))
            firstLine = QString::fromUtf8(file.readLine(4096)).trimmed();
    }
    auto* trace = new StartupTrace(coordinator, firstLine);
    qApp->installEventFilter(trace);
    trace->watchPreview();
}

StartupTrace::StartupTrace(AppWindowCoordinator& coordinator, QString expectedFirstLine)
    : QObject(&coordinator), m_coordinator(coordinator), m_expectedFirstLine(std::move(expectedFirstLine))
{
}

void StartupTrace::watchPreview()
{
    ContentView* content = m_coordinator.contentView();
    if (!content)
        return;
    PreviewPane* pane = content->previewPane();
    auto watch = [this](PreviewWebView* view) {
        connect(view, &PreviewWebView::previewLoadFinished, this, [this](bool ok) {
            if (!ok || m_previewLoaded)
                return;
            m_previewLoaded = true;
            writeLine("startup.previewLoaded");
            finishIfDone();
        });
    };
    if (PreviewWebView* view = pane->existingWebView())
        watch(view);
    else
        connect(pane, &PreviewPane::webViewCreated, this, watch, Qt::SingleShotConnection);
}

bool StartupTrace::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint || m_textPainted)
        return false;
    auto* editor = qobject_cast<QTextEdit*>(watched->parent());
    if (!editor || editor->viewport() != watched)
        return false;
    const QString first = editor->document()->firstBlock().text().trimmed();
    if (first.isEmpty() || (!m_expectedFirstLine.isEmpty() && first != m_expectedFirstLine))
        return false;
    m_textPainted = true;
    writeLine("startup.firstTextPaint");
    finishIfDone();
    return false;
}

void StartupTrace::finishIfDone()
{
    if (m_textPainted && m_previewLoaded)
        qApp->removeEventFilter(this);
}

} // namespace lumaroo
