// The windows the real application shows while it renders a PDF or a long image: the page is drawn off
// screen, so nothing but the main window and its dialogs may be on a screen before, during or after.

#include "app/window/MainWindow.h"
#include "export/service/ExportService.h"
#include "markdown/page/ExportFormat.h"
#include "support/AppFixture.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceExport.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;

// The Export menu's item for a format.
QAction* exportItem(AppFixture& f, ExportFormat format)
{
    for (QAction* action : f.window().menuWidget()->findChildren<QAction*>(QStringLiteral("export:"))) {
        if (action->data().toString() == exportFormatRawValue(format))
            return action;
    }
    return nullptr;
}

// A window on a screen that is neither the main window nor one of its dialogs, described for the failure.
QString strayWindow(const QWindow* window, const QWidget* mainWindow)
{
    if (!window->isVisible() && !window->isExposed())
        return {};
    if (window == mainWindow->windowHandle())
        return {};
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window && qobject_cast<const QDialog*>(widget) && widget->parentWidget() &&
            widget->parentWidget()->window() == mainWindow)
            return {};
    }
    const QRect frame = window->geometry();
    return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6%7")
        .arg(QString::fromLatin1(window->metaObject()->className()), window->title())
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(window->isExposed() ? QStringLiteral(", exposed") : QString());
}

// Every top-level window, looked at on each turn of the event loop while it lives.
class WindowWatch {
public:
    explicit WindowWatch(const QWidget* mainWindow) : m_mainWindow(mainWindow)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start(0);
    }

    void look()
    {
        for (const QWindow* window : QGuiApplication::topLevelWindows()) {
            if (const QString stray = strayWindow(window, m_mainWindow); !stray.isEmpty() && !m_seen.contains(stray))
                m_seen.append(stray);
        }
    }
    QStringList seen() const { return m_seen; }

private:
    const QWidget* m_mainWindow;
    QTimer m_timer;
    QStringList m_seen;
};

TEST(RealWindowExportWindows, APDFOrLongImageExportShowsNoWindowButTheMainWindow)
{
    AppFixture f;
    f.openFile("unseen.md", "# Rendered off screen\n\nA paragraph that only the exported file shows.\n");
    auto* exports = dynamic_cast<ExportService*>(f.exporting().webExportOperations());
    ASSERT_NE(exports, nullptr) << "the window's exports are not the real export service";

    struct Case {
        ExportFormat format;
        QString file;
        QByteArray magic;
    };
    const Case cases[] = {
        {ExportFormat::pdf, "unseen.pdf", "%PDF-"},
        {ExportFormat::longImage, "unseen.png", "\x89PNG\r\n\x1a\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QAction* item = exportItem(f, c.format);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled());
        const QString destination = f.folder.filePath(c.file);
        f.dialogs.saveLocationAnswers.push_back(QUrl::fromLocalFile(destination));
        const QString exported =
            f.localization().localizedFormat(QStringLiteral("status.exported"), {exportFormatTitle(c.format)});
        QSignalSpy released(exports, &ExportService::retainedRendererReleased);

        WindowWatch watch(&f.window());
        item->trigger();
        ASSERT_TRUE(AppFixture::waitFor([&] { return f.status().statusMessage() == exported; }, 120000))
            << f.status().statusMessage().toStdString();
        // The renderer is kept a moment after the file is written; its window is watched until it goes.
        ASSERT_TRUE(AppFixture::waitFor([&] { return released.count() > 0; }, 30000));
        watch.look();

        EXPECT_TRUE(watch.seen().isEmpty())
            << "on screen during the export: " << watch.seen().join(QStringLiteral("; ")).toStdString();
        EXPECT_TRUE(test::readFileBytes(destination).startsWith(c.magic));
    }
}

} // namespace

} // namespace lumaroo
