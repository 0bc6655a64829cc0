/*
 * Watches a launch for three moments: the document's text painted, a key typed into it, and its
 * preview loaded. An application-wide event filter catches the first two and the preview's load
 * signal the third. Each sets its own flag, writes its line once and calls finishIfDone(), which
 * takes the filter away when all three flags are set. The first line and the folder of the
 * expected file decide which document counts; where one of them is empty, that check is left out.
 */
#include "app/launch/StartupTrace.h"

#include "app/window/AppWindowCoordinator.h"
#include "preview/pane/PreviewPane.h"
#include "preview/web/PreviewWebView.h"
#include "ui/content/ContentView.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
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
    // The command name may itself contain a closing parenthesis, so the last one in the line is
    // the one that ends it.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    // The 2 skips the parenthesis and the space after it; with the space left in, an empty first
    // entry would shift each index by one.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // The fields after the name start at field 3.
    constexpr int startTimeIndex = 22 - 3;
    if (fields.size() <= startTimeIndex)
        return -1;
    const double ticks = fields[startTimeIndex].toDouble();
    timespec now{};
    // This clock counts time spent suspended, as the start ticks do; one that stops during sleep
    // would give too small a result.
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMilliseconds = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    // With 100 ticks a second, a start at tick 250000 lies 2500000 ms after boot; read at 2500840
    // ms, the result is 840.
    return nowMilliseconds - ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

void StartupTrace::installFromEnvironment(AppWindowCoordinator& coordinator, const QString& expectedFile)
{
    if (qEnvironmentVariable("LMKD_PERFORMANCE_TRACE") != QLatin1String("1"))
        return;
    QString firstLine;
    QString folder;
    if (!expectedFile.isEmpty()) {
        QFile file(expectedFile);
        // A file that cannot be opened leaves the first line empty, so any text then counts, while
        // the folder still limits the preview.
        if (file.open(QIODevice::ReadOnly))
            firstLine = QString::fromUtf8(file.readLine(4096)).trimmed();
        folder = QFileInfo(expectedFile).absolutePath();
        // The closing slash keeps the folder /a/doc from matching a page in /a/docs; the root
        // folder already ends with one.
        if (!folder.endsWith(u'/'))
            folder += u'/';
    }
    auto* trace = new StartupTrace(coordinator, firstLine, folder);
    qApp->installEventFilter(trace);
    trace->watchPreview();
}

// The coordinator is the parent and deletes the trace, so the reference held here stays valid
// while events and signals arrive.
StartupTrace::StartupTrace(AppWindowCoordinator& coordinator, QString expectedFirstLine, QString expectedFolder)
    : QObject(&coordinator), m_coordinator(coordinator), m_expectedFirstLine(std::move(expectedFirstLine)),
      m_expectedFolder(std::move(expectedFolder))
{
}

void StartupTrace::watchPreview()
{
    ContentView* content = m_coordinator.contentView();
    if (!content)
        return;
    PreviewPane* pane = content->previewPane();
    auto watch = [this](PreviewWebView* view) {
        connect(view, &PreviewWebView::previewLoadFinished, this, [this, view](bool ok) {
            // A page of another document (the welcome sample's, an empty one) is not the one waited for.
            if (!ok || m_previewLoaded ||
                (!m_expectedFolder.isEmpty() && !view->url().path().startsWith(m_expectedFolder)))
                return;
            m_previewLoaded = true;
            writeLine("startup.previewLoaded");
            finishIfDone();
        });
    };
    // The web view may not exist yet; then the watch begins when the pane creates it.
    if (PreviewWebView* view = pane->existingWebView())
        watch(view);
    else
        connect(pane, &PreviewPane::webViewCreated, this, watch, Qt::SingleShotConnection);
}

bool StartupTrace::showsExpectedDocument(const QTextEdit& editor) const
{
    const QString first = editor.document()->firstBlock().text().trimmed();
    return !first.isEmpty() && (m_expectedFirstLine.isEmpty() || first == m_expectedFirstLine);
}

void StartupTrace::noteKeyPress(QTextEdit& editor)
{
    if (!showsExpectedDocument(editor))
        return;
    // The key counts once the editor has put it into the document, which it does while handling the event.
    const int before = editor.document()->characterCount();
    QPointer<QTextEdit> watched(&editor);
    // Queued because the filter sees the key before the editor does. A count that grew, say from
    // 120 to 121, shows that text went in; Backspace leaves it equal or lower, and the trace waits
    // for another key.
    QMetaObject::invokeMethod(
        this,
        [this, watched, before] {
            if (m_keyAccepted || !watched || watched->document()->characterCount() <= before)
                return;
            m_keyAccepted = true;
            // Its first line now holds the key, and it is still the document waited for.
            m_keyEditor = watched;
            writeLine("startup.firstKeyAccepted");
            finishIfDone();
        },
        Qt::QueuedConnection);
}

bool StartupTrace::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && !m_keyAccepted) {
        auto* editor = qobject_cast<QTextEdit*>(watched);
        // Keys that carry no text, such as Shift or the arrows, are passed over.
        if (editor && !static_cast<QKeyEvent*>(event)->text().isEmpty())
            noteKeyPress(*editor);
        return false;
    }
    if (event->type() != QEvent::Paint || m_textPainted)
        return false;
    auto* editor = qobject_cast<QTextEdit*>(watched->parent());
    // Once a key is typed, the first line may differ from the expected one, so the editor that
    // took the key is accepted by identity.
    if (!editor || editor->viewport() != watched || (editor != m_keyEditor && !showsExpectedDocument(*editor)))
        return false;
    m_textPainted = true;
    writeLine("startup.firstTextPaint");
    finishIfDone();
    return false;
}

void StartupTrace::finishIfDone()
{
    if (m_textPainted && m_keyAccepted && m_previewLoaded)
        qApp->removeEventFilter(this);
}

} // namespace lumaroo
