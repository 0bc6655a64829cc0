// Save As over an existing file in the built application, on an X server with a window manager and with real
// key presses, as a writer does it: the panel's question whether to replace the file is on the screen with its
// text and buttons (read from the screen itself, where a window nobody painted shows one colour), and answering
// it replaces the file with the document's text and nothing else.

#include "EndToEndSupport.h"
#include "WindowManagerEndToEnd.h"

#include <QDir>
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace lumaroo {

namespace {

using namespace test;

// A window nobody painted is one colour from edge to edge; a painted question has text and buttons on it.
constexpr double mostlyOneColour = 0.97;

// The share of the picture's pixels that have its most common colour, in [0, 1].
double dominantShare(const QImage& image)
{
    std::map<QRgb, qsizetype> counts;
    qsizetype most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, ++counts[image.pixel(x, y)]);
    }
    const qsizetype all = qsizetype(image.width()) * image.height();
    return all == 0 ? 1.0 : double(most) / double(all);
}

class SavePanelUnderWindowManager : public WindowManagerEndToEnd {
protected:
    // A window of the application other than those given, once one shows.
    qulonglong nextWindow(const QList<qulonglong>& known, int milliseconds = XdotoolDriver::patienceMilliseconds)
    {
        qulonglong found = 0;
        XdotoolDriver::waitUntil(
            [&] {
                for (qulonglong shown : e.x.visibleWindows(pid)) {
                    if (!known.contains(shown))
                        found = shown;
                }
                return found != 0 || !alive();
            },
            milliseconds);
        return found;
    }
};

} // namespace

TEST_F(SavePanelUnderWindowManager, TheReplaceQuestionIsOnTheScreenAndReplacesTheFileWithTheDocument)
{
    QDir(e.root.path()).mkpath(QStringLiteral("documents"));
    const QString source = e.root.filePath(QStringLiteral("documents/draft.md"));
    const QString taken = e.root.filePath(QStringLiteral("documents/taken.md"));
    const QByteArray text = "# Draft\n\nThe text that replaces the older file.\n";
    ASSERT_TRUE(writeFile(source, text));
    ASSERT_TRUE(writeFile(taken, "older text\n"));

    app = std::make_unique<ApplicationProcess>(e.environment, QStringList{source},
                                               QStringLiteral("save-panel-under-window-manager.log"));
    ASSERT_TRUE(app->process.waitForStarted());
    pid = app->process.processId();
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
                    window =
                        windowTitled(e.x, pid, [](const QString& shown) { return shown == QLatin1String("draft"); });
                    return window != 0 || !alive();
                }) &&
                alive())
        << keepScreen(QStringLiteral("replace-launch"));
    ASSERT_NO_FATAL_FAILURE(declineTheFolderOffer(e.x, pid, window, QStringLiteral("replace")));

    // Save As from its shortcut, the destination typed into the panel's name field.
    e.focusTheEditor(window);
    ASSERT_TRUE(e.x.key(QStringLiteral("ctrl+shift+s")));
    const qulonglong panel = nextWindow({window});
    ASSERT_NE(panel, 0u) << "no save panel" << keepScreen(QStringLiteral("replace-panel"));
    e.x.focus(panel);
    ASSERT_TRUE(e.x.key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(e.x.type(taken));
    ASSERT_TRUE(e.x.key(QStringLiteral("Return")));
    // The name field's completion list may take the first Return for itself; a second one goes to the panel only
    // while no question is up, since Return on the question would answer it.
    qulonglong question = nextWindow({window, panel}, 10'000);
    if (question == 0 && alive()) {
        ASSERT_TRUE(e.x.key(QStringLiteral("Return")));
        question = nextWindow({window, panel});
    }
    ASSERT_NE(question, 0u) << "no question about the existing file" << keepScreen(QStringLiteral("replace-none"));

    // What the screen shows where the question stands, read from the whole screen as a display shows it.
    const QRect frame = e.x.windowGeometry(question);
    ASSERT_TRUE(frame.isValid());
    double share = 1;
    XdotoolDriver::waitUntil(
        [&] {
            share = dominantShare(XdotoolDriver::grab(0).copy(frame));
            return share < mostlyOneColour;
        },
        10'000);
    XdotoolDriver::grab(0).save(outputFolder() + QStringLiteral("/save-replace-question-screen.png"), "PNG");
    EXPECT_LT(share, mostlyOneColour) << "the question is one colour on the screen"
                                      << keepScreen(QStringLiteral("replace-question-unpainted"));

    // Its "Yes" by its mnemonic, as the keyboard answers it.
    e.x.focus(question);
    ASSERT_TRUE(e.x.key(QStringLiteral("y")));
    EXPECT_TRUE(XdotoolDriver::waitUntil([&] { return readFile(taken) == text || !alive(); }))
        << "the file holds: " << readFile(taken).toStdString() << keepScreen(QStringLiteral("replace-not-written"));
    EXPECT_EQ(readFile(source), text);
    EXPECT_TRUE(XdotoolDriver::waitUntil([&] { return e.x.windowName(window) == QLatin1String("taken"); }))
        << "the window is titled " << e.x.windowName(window).toStdString();
    ASSERT_TRUE(alive());
}

} // namespace lumaroo
