// A PDF and a long-image export from the built application's Export menu, on an X server with a window
// manager, as a new user's desktop has one: the export's success alert stays answerable after the
// renderer behind it has gone, the application lives on, the files are whole, and nothing but the main
// window and its dialogs ever reaches the screen.

#include "EndToEndSupport.h"
#include "WindowManagerEndToEnd.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace lumaroo {

namespace {

using namespace test;

// Longer than the renderer is kept after an export (1.2 s), with room for a loaded machine.
constexpr int aliveAfterExportMilliseconds = 5'000;

class ExportUnderWindowManager : public WindowManagerEndToEnd {
protected:
    // The document alone in a folder of its own, opened by name; the offer of the folder as a project is
    // declined with Escape.
    void openTheDocument()
    {
        QDir(e.root.path()).mkpath(QStringLiteral("documents/article"));
        const QString path = e.root.filePath(QStringLiteral("documents/article/article.md"));
        ASSERT_TRUE(writeFile(path, "# Exported heading\n\nA paragraph of the exported article, long enough to be "
                                    "seen in the picture.\n\n- one\n- two\n"));
        app = std::make_unique<ApplicationProcess>(e.environment, QStringList{path},
                                                   QStringLiteral("export-under-window-manager.log"));
        ASSERT_TRUE(app->process.waitForStarted());
        pid = app->process.processId();
        ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
            window = largestWindow(e.x, pid);
            return window != 0 || !alive();
        }));
        ASSERT_TRUE(alive()) << "the application ended at launch; see " << outputFolder().toStdString();
        ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
            const qulonglong named =
                windowTitled(e.x, pid, [](const QString& shown) { return shown == QLatin1String("article"); });
            window = named ? named : window;
            return named != 0;
        })) << "title: "
            << e.x.windowName(window).toStdString() << keepScreen("export-launch");
        ASSERT_NO_FATAL_FAILURE(declineTheFolderOffer(e.x, pid, window, QStringLiteral("export")));
    }

    // The Export menu from the keyboard, as a person without a mouse reaches it: Alt puts the menu bar in
    // charge, Right walks to the sixth menu (the application's, File, Edit, View, Editor, Export: the
    // publishing menu is off for a new user), Down opens it on its first item. Its items are copy
    // Markdown, copy rich text, then the formats in their order (HTML, PDF, long image, DOCX).
    void chooseFromTheExportMenu(int formatRow)
    {
        e.focusTheEditor(window);
        ASSERT_TRUE(e.x.key(QStringLiteral("alt")));
        QThread::msleep(400);
        ASSERT_TRUE(e.x.key(QStringLiteral("Right Right Right Right Right Down")));
        QThread::msleep(400);
        QStringList keys;
        for (int row = 0; row < 2 + formatRow; ++row)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Return");
        ASSERT_TRUE(e.x.key(keys.join(u' ')));
    }

    // Types the destination into the save panel, then watches the screen until the file is there: any
    // window of the application on the screen meanwhile, but for the main window, is reported.
    QStringList saveAndWatch(const QString& destination)
    {
        qulonglong panel = 0;
        if (!XdotoolDriver::waitUntil([&] {
                panel = largestWindow(e.x, pid, window);
                return panel != 0 || !alive();
            }) ||
            !alive()) {
            ADD_FAILURE() << "no save panel" << keepScreen("export-save-panel");
            return {};
        }
        e.x.focus(panel);
        e.x.key(QStringLiteral("ctrl+a"));
        e.x.type(destination);
        e.x.key(QStringLiteral("Return"));
        const auto panelGone = [&] { return !e.x.visibleWindows(pid).contains(panel) || !alive(); };
        // The name field's completion list may take the first Return for itself.
        if (!XdotoolDriver::waitUntil(panelGone, 10'000))
            e.x.key(QStringLiteral("Return"));
        if (!XdotoolDriver::waitUntil(panelGone)) {
            ADD_FAILURE() << "the save panel stayed open" << keepScreen("export-save-panel-stays");
            return {};
        }
        // The success alert comes only after the file is written, so a window listed while the file is
        // not yet there is no alert.
        QStringList strays;
        const auto written = [&] { return QFileInfo(destination).size() > 0; };
        XdotoolDriver::waitUntil([&] {
            if (written() || !alive())
                return true;
            QList<qulonglong> shown = e.x.visibleWindows(pid);
            shown.removeAll(window);
            if (written())
                return true;
            for (qulonglong other : std::as_const(shown)) {
                const QRect frame = e.x.windowGeometry(other);
                const QString stray = QStringLiteral("window %1 \"%2\" at %3,%4 %5x%6")
                                          .arg(other)
                                          .arg(e.x.windowName(other))
                                          .arg(frame.x())
                                          .arg(frame.y())
                                          .arg(frame.width())
                                          .arg(frame.height());
                if (!strays.contains(stray))
                    strays.append(stray);
            }
            return false;
        });
        return strays;
    }

    // The export's alert, once the renderer has had time to go: answered with Return.
    void answerTheAlert(const std::string& step)
    {
        qulonglong alert = 0;
        ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
                        alert = largestWindow(e.x, pid, window);
                        return alert != 0 || !alive();
                    }) &&
                    alive())
            << "no alert after the " << step << keepScreen("export-alert");
        e.x.focus(alert);
        ASSERT_TRUE(e.x.key(QStringLiteral("Return")));
        ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return !e.x.visibleWindows(pid).contains(alert) || !alive(); }));
        ASSERT_TRUE(alive()) << "the application ended when the alert of the " << step << " was answered";
    }
};

bool isWholePDF(const QByteArray& bytes)
{
    return bytes.startsWith("%PDF-") && bytes.trimmed().endsWith("%%EOF");
}

// The text of a PDF as poppler reads it, or none without poppler.
std::optional<QString> pdfText(const QString& path)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    if (!process.waitForFinished(XdotoolDriver::patienceMilliseconds))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Some of the picture is the page's text: not one colour nearly everywhere.
bool showsContent(const QImage& image)
{
    if (image.isNull())
        return false;
    qsizetype dark = 0;
    qsizetype samples = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
            ++samples;
        }
    }
    return dark > samples / 1000;
}

TEST_F(ExportUnderWindowManager, PDFAndLongImageExportsLeaveTheApplicationRunning)
{
    ASSERT_NO_FATAL_FAILURE(openTheDocument());

    struct Case {
        const char* name;
        int formatRow;
        QString file;
    };
    const Case cases[] = {
        {"PDF export", 1, QStringLiteral("article.pdf")},
        {"long-image export", 2, QStringLiteral("article.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString destination = e.root.filePath(QStringLiteral("documents/") + c.file);
        ASSERT_NO_FATAL_FAILURE(chooseFromTheExportMenu(c.formatRow));
        const QStringList strays = saveAndWatch(destination);
        ASSERT_TRUE(alive()) << "the application ended during the " << c.name << "; see "
                             << outputFolder().toStdString();
        ASSERT_GT(QFileInfo(destination).size(), 0) << "nothing written" << keepScreen("export-nothing-written");
        EXPECT_TRUE(strays.isEmpty()) << "on the screen during the " << c.name << ": "
                                      << strays.join(QStringLiteral("; ")).toStdString();

        // The process ending within these seconds is the failure; living through them is the pass.
        EXPECT_FALSE(XdotoolDriver::waitUntil([&] { return !alive(); }, aliveAfterExportMilliseconds))
            << "the application ended after the " << c.name << "; see " << outputFolder().toStdString();
        ASSERT_TRUE(alive());
        ASSERT_NO_FATAL_FAILURE(answerTheAlert(c.name));
    }

    const QString pdfPath = e.root.filePath(QStringLiteral("documents/article.pdf"));
    const QByteArray pdf = readFile(pdfPath);
    EXPECT_TRUE(isWholePDF(pdf)) << pdf.left(16).toStdString();
    if (const std::optional<QString> text = pdfText(pdfPath)) {
        EXPECT_TRUE(text->contains(QStringLiteral("Exported heading"))) << text->toStdString();
    }
    const QImage picture(e.root.filePath(QStringLiteral("documents/article.png")), "PNG");
    picture.save(outputFolder() + QStringLiteral("/exported-long-image.png"), "PNG");
    EXPECT_GE(picture.width(), 300);
    EXPECT_TRUE(showsContent(picture)) << "the long image shows nothing of the page: " << outputFolder().toStdString()
                                       << "/exported-long-image.png";

    app->process.terminate();
    EXPECT_TRUE(app->process.waitForFinished(XdotoolDriver::patienceMilliseconds));
    EXPECT_EQ(app->process.exitStatus(), QProcess::NormalExit);
}

} // namespace

} // namespace lumaroo
