// The first launch of a new writer: on an empty home the built application puts the editing-mode chooser over
// its main window, in the desktop's language. The writer picks the source editor, tries it on the sample and
// starts; the next launch asks nothing and opens a file in the source editor, and once the settings window
// picks the visual editor the next file opens in that one.

#include "EndToEndSupport.h"

#include "platform/defaults/UserDefaultsFile.h"
#include "platform/defaults/UserDefaultsValue.h"

#include <QColor>
#include <QHash>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace lumaroo {

namespace {

using namespace test;

const QString englishChooserTitle = QStringLiteral("How would you like to write?");

// Where things stand in English at the sizes the windows open with on the test's screen. The chooser (540 × 680,
// over the main window): the source card first under the heading, the sample's editing area under the cards,
// and Start at the bottom right once the chooser is scrolled to its end.
const QPoint chooserHeading(260, 40);
const QPoint sourceCard(260, 140);
const QRect sourceCardArea(24, 116, 478, 144);
const QPoint sampleText(300, 520);
const QRect sampleArea(24, 483, 478, 187);
const QPoint startAtTheEnd(459, 644);
// The settings window (620 × 720): the visual segment of the default editing mode's picker.
const QPoint visualSegment(528, 239);
// The main window (1280 × 820): the preview beside the source editor; the visual editor stands alone in the tab
// and its short lines never reach this far right.
const QSize mainWindowSize(1280, 820);
const QRect previewText(960, 330, 240, 450);
// The mode buttons at the top left of the editor column, source then visual; the formatting bar above them takes
// a line more beside the preview, so the row stands lower in the source editor.
const QRect modeButtons(270, 220, 200, 100);
constexpr int modeButtonsMiddle = 362;

// Short lines, so that only the preview puts text right of the middle of the window, and enough of them to fill
// the preview's part of it.
const QByteArray fixtureBody = "# Fixture\n\nA file opened after the choice.\n\n- one\n- two\n- three\n\n"
                               "Short words.\n\nMore words.\n\nThe end.\n";
const QByteArray secondBody = "# Second\n\nThe next file.\n\n- four\n- five\n- six\n\n"
                              "Short words.\n\nMore words.\n\nThe end.\n";

enum class Editor { source, visual };

// The pixels of `area` that stand out from its background (its commonest colour): text, not a caret's worth.
int inkPixels(const QImage& picture, const QRect& area)
{
    const QRgb background = commonestColour(picture, area);
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ink += std::abs(qGray(picture.pixel(x, y)) - qGray(background)) > 60 ? 1 : 0;
    }
    return ink;
}

// The mode button filled with the accent colour (green well above red), told by the side of the row it is on.
std::optional<Editor> highlightedMode(const QImage& picture)
{
    int source = 0;
    int visual = 0;
    for (int y = modeButtons.top(); y <= modeButtons.bottom(); ++y) {
        for (int x = modeButtons.left(); x <= modeButtons.right(); ++x) {
            const QColor colour = picture.pixelColor(x, y);
            if (colour.green() - colour.red() > 60)
                ++(x < modeButtonsMiddle ? source : visual);
        }
    }
    if (source > 300 && visual == 0)
        return Editor::source;
    if (visual > 300 && source == 0)
        return Editor::visual;
    return std::nullopt;
}

// The three keys of the editing-mode choice as the next launch reads them, from the file of the user defaults,
// without touching the folder of a running application.
QString storedChoice(const TemporaryDirectory& root)
{
    const std::optional<userDefaultsFile::Contents> contents =
        userDefaultsFile::decode(readFile(root.filePath(QStringLiteral("config/LumarooMarkdown/UserDefaults.json"))));
    const auto text = [&](const char* key) -> QString {
        if (!contents)
            return QStringLiteral("none");
        const auto value = contents->values.constFind(QString::fromLatin1(key));
        if (value == contents->values.cend())
            return QStringLiteral("none");
        if (const std::optional<QString> string = value->string())
            return *string;
        if (const std::optional<qint64> integer = value->integer())
            return QString::number(*integer);
        return QStringLiteral("unreadable");
    };
    return QStringLiteral("%1, generation %2, onboarding version %3")
        .arg(text("editor.experience"), text("editor.preferenceGeneration"), text("editor.onboardingVersion"));
}

class EditorOnboardingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString unavailable = XdotoolDriver::unavailableReason();
        if (!unavailable.isEmpty())
            GTEST_SKIP() << unavailable.toStdString();
    }

    bool alive() const { return app && app->running(); }

    // Starts the application on the home as it stands, on a desktop that speaks `language`: an empty home has
    // no language of its own, and storing one would make it a home the application has seen before.
    void launch(const QStringList& arguments, const QString& language, const QString& logName)
    {
        e.environment.insert(QStringLiteral("LANGUAGE"), language);
        app = std::make_unique<ApplicationProcess>(e.environment, arguments, logName);
        ASSERT_TRUE(app->process.waitForStarted());
        pid = app->process.processId();
    }

    // Waits for the application's window titled `title`.
    qulonglong windowNamed(const QString& title, const QString& step)
    {
        qulonglong window = 0;
        EXPECT_TRUE(XdotoolDriver::waitUntil([&] {
            window = windowTitled(e.x, pid, [&](const QString& name) { return name == title; });
            return window != 0 || !alive();
        })) << "no window titled \""
            << title.toStdString() << "\"" << keepScreen(QStringLiteral("onboarding-") + step);
        EXPECT_TRUE(alive()) << "the application ended; see " << outputFolder().toStdString();
        return window;
    }

    bool chooserShown() const
    {
        return windowTitled(e.x, pid, [](const QString& name) { return name == englishChooserTitle; }) != 0;
    }

    // The window as it shows once it is painted and nothing moves any more (but for a caret).
    static QImage steadyPicture(qulonglong window)
    {
        QImage picture = XdotoolDriver::grab(window);
        int unchangedGrabs = 0;
        XdotoolDriver::waitUntil([&] {
            const QImage next = XdotoolDriver::grab(window);
            unchangedGrabs = differingPixels(picture, next, picture.rect()) < 200 ? unchangedGrabs + 1 : 0;
            picture = next;
            return unchangedGrabs >= 4 && !looksBlank(picture);
        });
        EXPECT_FALSE(looksBlank(picture)) << "the window was never painted";
        return picture;
    }

    // Waits until `area` of the window shows something else than in `before`.
    static bool changes(qulonglong window, const QImage& before, const QRect& area)
    {
        return XdotoolDriver::waitUntil(
            [&] { return differingPixels(before, XdotoolDriver::grab(window), area) > 150; }, 20'000);
    }

    static void keep(const QImage& picture, const QString& name)
    {
        const QString path = outputFolder() + QStringLiteral("/editor-onboarding-") + name + QStringLiteral(".png");
        EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();
    }

    // The editor of the active tab by two signs: its mode button is the highlighted one, and the source editor
    // shares the tab with the preview while the visual editor stands alone. None while they disagree, as in the
    // moment a new tab shows its editor before its preview.
    static std::optional<Editor> shownEditor(const QImage& picture)
    {
        const int ink = inkPixels(picture, previewText);
        const std::optional<Editor> highlighted = highlightedMode(picture);
        if (highlighted == Editor::source && ink > 600)
            return Editor::source;
        if (highlighted == Editor::visual && ink < 100)
            return Editor::visual;
        return std::nullopt;
    }

    void expectEditor(qulonglong window, Editor editor, const QString& step)
    {
        QImage picture;
        EXPECT_TRUE(XdotoolDriver::waitUntil([&] {
            picture = steadyPicture(window);
            return shownEditor(picture) == editor;
        })) << "the file did not open in the "
            << (editor == Editor::visual ? "visual" : "source") << " editor"
            << keepScreen(QStringLiteral("onboarding-") + step);
        keep(picture, step);
    }

    void end()
    {
        app->process.terminate();
        EXPECT_TRUE(app->process.waitForFinished(XdotoolDriver::patienceMilliseconds));
        EXPECT_EQ(app->process.exitStatus(), QProcess::NormalExit);
    }

    EndToEnd e;
    std::unique_ptr<ApplicationProcess> app;
    qint64 pid = 0;
};

} // namespace

TEST_F(EditorOnboardingEndToEnd, TheSourceEditorChosenOnTheSampleOpensFilesUntilTheSettingsPickTheVisualEditor)
{
    // The first launch on an empty home: the chooser stands over the main window, which it was made for.
    ASSERT_NO_FATAL_FAILURE(launch({}, QStringLiteral("en"), QStringLiteral("editor-onboarding-first.log")));
    const qulonglong firstWindow = windowNamed(QStringLiteral("Untitled"), QStringLiteral("first-window"));
    const qulonglong chooser = windowNamed(englishChooserTitle, QStringLiteral("chooser"));
    ASSERT_TRUE(firstWindow != 0 && chooser != 0);
    const QRect frame = e.x.windowGeometry(firstWindow);
    const QRect chooserFrame = e.x.windowGeometry(chooser);
    EXPECT_TRUE(frame.contains(chooserFrame))
        << "the chooser does not stand over the main window" << keepScreen(QStringLiteral("onboarding-over"));
    ASSERT_EQ(chooserFrame.size(), QSize(540, 680))
        << "not the chooser's size, whose layout this test knows" << keepScreen(QStringLiteral("onboarding-size"));
    const QImage shown = steadyPicture(chooser);
    keep(shown, QStringLiteral("chooser-en"));
    const auto at = [&](const QPoint& inChooser) { return chooserFrame.topLeft() + inChooser; };

    // The source card, then words typed where the writer clicks into the sample, which now shows that editor.
    e.x.focus(chooser);
    ASSERT_TRUE(e.x.click(at(sourceCard)));
    EXPECT_TRUE(changes(chooser, shown, sourceCardArea))
        << "the source card never showed as selected" << keepScreen(QStringLiteral("onboarding-source-card"));
    const QImage sourceChosen = steadyPicture(chooser);
    ASSERT_TRUE(e.x.click(at(sampleText)));
    ASSERT_TRUE(e.x.type(QStringLiteral("Tried here. ")));
    EXPECT_TRUE(changes(chooser, sourceChosen, sampleArea))
        << "the typing never showed in the sample" << keepScreen(QStringLiteral("onboarding-sample-typing"));
    keep(steadyPicture(chooser), QStringLiteral("chooser-sample-typed"));
    EXPECT_EQ(e.x.windowName(firstWindow).toStdString(), "Untitled") << "the typing reached the document behind";

    // Start stands below the sample: the chooser scrolls to its end under the heading.
    ASSERT_TRUE(e.x.scroll(at(chooserHeading), 15));
    steadyPicture(chooser);
    ASSERT_TRUE(e.x.click(at(startAtTheEnd)));
    EXPECT_TRUE(XdotoolDriver::waitUntil([&] { return !e.x.visibleWindows(pid).contains(chooser) || !alive(); }))
        << "Start left the chooser open" << keepScreen(QStringLiteral("onboarding-start"));
    const QString chosen = QStringLiteral("source, generation 1, onboarding version 1");
    EXPECT_TRUE(XdotoolDriver::waitUntil([&] { return storedChoice(e.root) == chosen; }))
        << storedChoice(e.root).toStdString();
    ASSERT_TRUE(alive()) << "the application ended after Start; see " << outputFolder().toStdString();
    end();
    EXPECT_EQ(storedChoice(e.root), chosen);

    // The next launch asks nothing about the editor and opens a file in the source editor. The offer to make the
    // application the default one for Markdown files, put off while the chooser stood, is no part of this.
    ASSERT_NO_FATAL_FAILURE(answerTheFirstLaunchQuestion(e.root));
    ASSERT_TRUE(writeFile(e.fixturePath, fixtureBody));
    ASSERT_TRUE(writeFile(e.secondPath, secondBody));
    ASSERT_NO_FATAL_FAILURE(
        launch({e.fixturePath}, QStringLiteral("en"), QStringLiteral("editor-onboarding-relaunch.log")));
    const qulonglong window = windowNamed(QStringLiteral("fixture"), QStringLiteral("relaunch"));
    ASSERT_NE(window, 0u);
    // The first window to come over the main window is the offer to open the file's folder, never the chooser.
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return largestWindow(e.x, pid, window) != 0; }))
        << "no offer of the folder as a project" << keepScreen(QStringLiteral("onboarding-relaunch-offer"));
    ASSERT_FALSE(chooserShown()) << keepScreen(QStringLiteral("onboarding-relaunch-chooser"));
    ASSERT_NO_FATAL_FAILURE(declineTheFolderOffer(e.x, pid, window, QStringLiteral("onboarding-relaunch")));
    EXPECT_FALSE(chooserShown()) << keepScreen(QStringLiteral("onboarding-relaunch-chooser"));
    ASSERT_EQ(e.x.windowGeometry(window).size(), mainWindowSize)
        << "the window did not open at the size whose layout this test knows"
        << keepScreen(QStringLiteral("onboarding-relaunch-size"));
    expectEditor(window, Editor::source, QStringLiteral("source-after-the-choice"));

    // The settings window picks the visual editor.
    e.x.focus(window);
    ASSERT_TRUE(e.x.key(QStringLiteral("ctrl+comma")));
    const qulonglong settings = windowNamed(QStringLiteral("Settings"), QStringLiteral("settings"));
    ASSERT_NE(settings, 0u);
    steadyPicture(settings);
    e.x.focus(settings);
    ASSERT_TRUE(e.x.click(e.x.windowGeometry(settings).topLeft() + visualSegment));
    EXPECT_TRUE(XdotoolDriver::waitUntil([&] {
        return storedChoice(e.root) == QStringLiteral("visual, generation 2, onboarding version 1");
    })) << storedChoice(e.root).toStdString()
        << keepScreen(QStringLiteral("onboarding-settings-pick"));
    keep(steadyPicture(settings), QStringLiteral("settings-visual"));

    // The next file, handed over by another launch as a file manager does, opens in the visual editor; the
    // hand-over brings the main window forward, over the settings window.
    {
        ApplicationProcess handOver(e.environment, {e.secondPath}, QStringLiteral("editor-onboarding-hand-over.log"));
        ASSERT_TRUE(handOver.process.waitForStarted());
        ASSERT_TRUE(handOver.process.waitForFinished(XdotoolDriver::patienceMilliseconds));
    }
    EXPECT_TRUE(XdotoolDriver::waitUntil([&] { return e.x.windowName(window) == QLatin1String("second"); }))
        << "title: " << e.x.windowName(window).toStdString() << keepScreen(QStringLiteral("onboarding-next-file"));
    expectEditor(window, Editor::visual, QStringLiteral("visual-after-the-settings"));
    end();
}

// A first launch on a desktop in each other language the application speaks shows the chooser in it; the
// pictures are kept for a person who reads that language.
TEST_F(EditorOnboardingEndToEnd, TheChooserSpeaksTheDesktopsLanguage)
{
    struct Case {
        const char* language;
        const char* name;
        QString title;
    };
    const Case cases[] = {
        {"zh_CN", "zh-Hans", QStringLiteral("你想以哪种方式写作？")},
        {"ja_JP", "ja", QStringLiteral("どの方法で書きますか？")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryDirectory emptyHome;
        e.environment = privateEnvironment(emptyHome);
        const QString name = QString::fromLatin1(c.name);
        ASSERT_NO_FATAL_FAILURE(launch({}, QString::fromLatin1(c.language),
                                       QStringLiteral("editor-onboarding-") + name + QStringLiteral(".log")));
        const qulonglong chooser = windowNamed(c.title, QStringLiteral("chooser-") + name);
        ASSERT_NE(chooser, 0u);
        keep(steadyPicture(chooser), QStringLiteral("chooser-") + name);
        end();
    }
}

} // namespace lumaroo
