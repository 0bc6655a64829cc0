// The built application as a writer who chose an interface language meets it: launched with "appLanguage"
// stored, its main window with the welcome sample, the find bar, the command palette, the settings window, the
// alert that closing an edited tab asks, and on a first launch the editing-mode chooser, each kept as a picture
// of what the X server shows, for a person to read for cut or untranslated texts. One test per language.

#include "EndToEndSupport.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using namespace test;

// The language stored as the settings window stores it, and, unless the chooser is to be seen, the editing-mode
// choice already made, so that the first thing on the screen is the main window.
void storeLanguage(const TemporaryDirectory& root, const QString& language, bool editorChosen)
{
    ManualClock clock;
    ManualTaskRunner runner(clock);
    UserDefaults defaults(root.filePath(QStringLiteral("config/LumarooMarkdown")), runner);
    defaults.set(QStringLiteral("appLanguage"), language);
    // Any stored default would otherwise make the launch take the home for an earlier version's.
    defaults.set(QStringLiteral("editor.installationOrigin"), QStringLiteral("fresh"));
    if (editorChosen) {
        defaults.set(QStringLiteral("editor.experience"), QStringLiteral("source"));
        defaults.set(QStringLiteral("editor.onboardingVersion"), 1);
    }
    ASSERT_TRUE(defaults.synchronize());
}

// Lets the window repaint for a moment; nothing waits on it.
void settle(int milliseconds)
{
    XdotoolDriver::waitUntil([] { return false; }, milliseconds);
}

class LanguageScreenshotsEndToEnd : public ::testing::TestWithParam<const char*> {
protected:
    QString pictureName(const QString& what) const
    {
        return outputFolder() + QStringLiteral("/language-%1-%2.png").arg(QLatin1String(GetParam()), what);
    }

    // Keeps the picture and asks that it shows more than one flat colour.
    void keep(qulonglong window, const QString& what)
    {
        const QImage picture = XdotoolDriver::grab(window);
        ASSERT_FALSE(picture.isNull()) << what.toStdString();
        picture.save(pictureName(what));
        EXPECT_FALSE(looksBlank(picture))
            << what.toStdString() << " came out blank: " << pictureName(what).toStdString();
    }
};

} // namespace

TEST_P(LanguageScreenshotsEndToEnd, TheWindowsAsTheyShowInTheLanguage)
{
    const QString unavailable = XdotoolDriver::unavailableReason();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();

    EndToEnd e;
    answerTheFirstLaunchQuestion(e.root);
    ASSERT_NO_FATAL_FAILURE(storeLanguage(e.root, QLatin1String(GetParam()), true));
    const XdotoolDriver& x = e.x;
    QProcessEnvironment environment = e.environment;
    // The window's own rendering once the sample's preview has drawn its diagram and formulas.
    const QString snapshot = pictureName(QStringLiteral("window-rendered"));
    QFile::remove(snapshot);
    environment.insert(QStringLiteral("LUMAROO_MARKDOWN_WINDOW_SNAPSHOT"), snapshot);
    environment.insert(QStringLiteral("LUMAROO_MARKDOWN_WINDOW_SNAPSHOT_DELAY_MS"), QStringLiteral("6000"));

    ApplicationProcess app(environment, {}, QStringLiteral("language-%1.log").arg(QLatin1String(GetParam())));
    ASSERT_TRUE(app.process.waitForStarted());
    const qint64 pid = app.process.processId();
    qulonglong window = 0;
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
        window = largestWindow(x, pid);
        return (window != 0 && !x.windowName(window).isEmpty()) || !app.running();
    }));
    ASSERT_TRUE(app.running()) << "the application ended at launch; see " << outputFolder().toStdString();
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return QFileInfo::exists(snapshot); }, 60'000))
        << "no window snapshot at " << snapshot.toStdString();
    keep(window, QStringLiteral("window"));

    e.focusTheEditor(window);
    ASSERT_TRUE(x.key(QStringLiteral("ctrl+f")));
    settle(1500);
    keep(window, QStringLiteral("find-bar"));
    x.key(QStringLiteral("Escape"));

    e.focusTheEditor(window);
    ASSERT_TRUE(x.key(QStringLiteral("ctrl+k")));
    settle(1500);
    keep(window, QStringLiteral("command-palette"));
    x.key(QStringLiteral("Escape"));
    settle(500);

    // An edited tab closed asks whether to lose the changes.
    e.focusTheEditor(window);
    ASSERT_TRUE(x.type(QStringLiteral("x")));
    settle(500);
    ASSERT_TRUE(x.key(QStringLiteral("ctrl+w")));
    qulonglong alert = 0;
    ASSERT_TRUE(XdotoolDriver::waitUntil(
        [&] {
            alert = largestWindow(x, pid, window);
            return alert != 0;
        },
        30'000))
        << "no alert after closing an edited tab" << keepScreen(QStringLiteral("language-alert"));
    settle(1000);
    keep(alert, QStringLiteral("alert"));
    x.focus(alert);
    x.key(QStringLiteral("Escape"));
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return !x.visibleWindows(pid).contains(alert); }, 30'000))
        << "the alert stayed" << keepScreen(QStringLiteral("language-alert-answer"));

    // The settings window last: nothing here closes a window of its own without a window manager.
    e.focusTheEditor(window);
    ASSERT_TRUE(x.key(QStringLiteral("ctrl+comma")));
    qulonglong settings = 0;
    ASSERT_TRUE(XdotoolDriver::waitUntil(
        [&] {
            settings = largestWindow(x, pid, window);
            return settings != 0;
        },
        30'000))
        << "no settings window after Ctrl+," << keepScreen(QStringLiteral("language-settings"));
    settle(1500);
    keep(settings, QStringLiteral("settings"));
}

// A first launch on an empty home: the editing-mode chooser over the main window, in the stored language.
TEST_P(LanguageScreenshotsEndToEnd, TheEditingModeChooserOfAFirstLaunch)
{
    const QString unavailable = XdotoolDriver::unavailableReason();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();

    EndToEnd e;
    answerTheFirstLaunchQuestion(e.root);
    ASSERT_NO_FATAL_FAILURE(storeLanguage(e.root, QLatin1String(GetParam()), false));
    const XdotoolDriver& x = e.x;
    ApplicationProcess app(e.environment, {}, QStringLiteral("language-%1-chooser.log").arg(QLatin1String(GetParam())));
    ASSERT_TRUE(app.process.waitForStarted());
    const qint64 pid = app.process.processId();
    qulonglong window = 0;
    qulonglong chooser = 0;
    ASSERT_TRUE(XdotoolDriver::waitUntil(
        [&] {
            window = largestWindow(x, pid);
            chooser = window != 0 ? largestWindow(x, pid, window) : 0;
            return chooser != 0 || !app.running();
        },
        60'000))
        << "no chooser over the main window" << keepScreen(QStringLiteral("language-chooser"));
    ASSERT_TRUE(app.running()) << "the application ended at launch; see " << outputFolder().toStdString();
    settle(2000);
    keep(chooser, QStringLiteral("editing-mode-chooser"));
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageScreenshotsEndToEnd, ::testing::Values("en", "zh-Hans", "ja"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return QString::fromLatin1(info.param).remove(QLatin1Char('-')).toStdString();
                         });

} // namespace lumaroo
