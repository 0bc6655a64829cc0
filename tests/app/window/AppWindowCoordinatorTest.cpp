/*
 * Launches the application through AppFixture and checks the main window from outside: its tabs,
 * title, stored frame, menu bar, banners, palette and closing. A test acts on the workspace or
 * clicks a widget, lets posted events run where the content updates later, and then reads the
 * widgets or the stored defaults. Calling the fixture's start again stands for the next launch
 * over the same stored defaults. Tests that need a minimised or full screen window, or a folder
 * for pictures, skip themselves when they cannot have it.
 */
#include "app/window/AppWindowCoordinator.h"
#include "app/launch/LumarooApplication.h"
#include "app/palette/CommandPaletteView.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowFrame.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "platform/app/BuildSettings.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "ui/content/DocumentTabBar.h"
#include "ui/content/EmptyDocumentWorkspace.h"
#include "ui/content/PublishingMigrationBanner.h"
#include "ui/pane/EditorPane.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;

// Works out the frame that a stored text should give on this machine, since the result depends on
// the screens present. It asks MainWindowFrame::restored itself, so the tests check that the
// window applies that answer and not the arithmetic behind it.
QRect expectedWindowFrame(const QString& saved)
{
    QList<QRect> areas;
    for (QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    QRect frame = MainWindowFrame::restored(saved, areas, QGuiApplication::primaryScreen()->availableGeometry());
    // The window never goes below its minimum, even on a screen smaller than that.
    frame.setSize(frame.size().expandedTo(QSize(MainWindowFrame::minimumWidth, MainWindowFrame::minimumHeight)));
    return frame;
}

// The offscreen platform may shift a window by its simulated frame; the size is exact.
void expectFrame(const QRect& actual, const QRect& expected, const QString& saved)
{
    EXPECT_EQ(actual.size(), expected.size()) << saved.toStdString();
    // manhattanLength adds the two offsets, so a shift of 2 by 2 passes and one of 3 by 2 fails.
    EXPECT_LE((actual.topLeft() - expected.topLeft()).manhattanLength(), 4) << saved.toStdString();
}

} // namespace

TEST(MainWindow, ShowsOneTabPerSessionAndTheEmptyViewWithoutAny)
{
    AppFixture f;
    ASSERT_EQ(f.tabs().sessions().size(), 1); // the welcome sample
    EXPECT_EQ(f.tabSelectButtons().size(), 1);
    EXPECT_TRUE(f.content().emptyWorkspace()->isHidden());
    ASSERT_NE(f.content().editorPane()->sourceEditor(), nullptr);

    f.content().tabBar()->newTabButton()->click();
    ASSERT_EQ(f.tabs().sessions().size(), 2);
    const QList<QToolButton*> tabs = f.tabSelectButtons();
    ASSERT_EQ(tabs.size(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(tabs[i]->objectName(),
                  "document-tab.select." + DocumentTabBar::tabIdentifier(f.tabs().sessions()[i]));
    // The new tab is active and has its own editor; choosing the first tab builds one for it.
    const QUuid first = f.tabs().sessions()[0].id;
    tabs[0]->click();
    EXPECT_EQ(f.tabs().activeSessionID(), first);
    // The editor is asked for again after the click, because the pane now shows the first tab's
    // editor and not the one seen before.
    EXPECT_EQ(f.content().editorPane()->sourceEditor()->coordinator()->parent.documentID, first);

    // Clearing the sessions and clearing the active id are two separate changes, so the widgets
    // are read after both are made and the posted events have run.
    f.tabs().setSessions({});
    f.tabs().setActiveSessionID(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.tabSelectButtons().isEmpty());
    EXPECT_FALSE(f.content().tabBar()->newTabButton()->isHidden());
    EXPECT_FALSE(f.content().emptyWorkspace()->isHidden());
    EXPECT_TRUE(f.content().previewPane()->isHidden());
    EXPECT_EQ(f.content().editorPane()->sourceEditor(), nullptr);
    EXPECT_EQ(f.window().windowTitle(), "Lumaroo Markdown");

    f.content().emptyWorkspace()->newButton()->click();
    EXPECT_EQ(f.tabs().sessions().size(), 1);
    EXPECT_TRUE(f.content().emptyWorkspace()->isHidden());
}

TEST(MainWindow, TypingReachesTheWorkspaceAndTheTitleFollowsAtOnce)
{
    AppFixture f;
    f.tabs().setSessions({});
    f.documentOperations().newDocument();
    QCoreApplication::processEvents();
    // The optional holds a value here because newDocument makes its document the active one.
    const QUuid id = *f.tabs().activeSessionID();
    EXPECT_EQ(f.window().windowTitle(), f.tabs().tabTitle(f.tabs().activeSession()));

    // A title typed letter by letter keeps its space.
    f.type("My Title");
    // A new document starts as an empty heading with the cursor after its marker.
    EXPECT_EQ(f.editorContent().documentText(id), "# My Title\n\n");
    // The title is set after the change is stored, so it never lags a change behind.
    EXPECT_EQ(f.window().windowTitle(), f.tabs().tabTitle(f.tabs().activeSession()) + " *");
    EXPECT_EQ(f.content().editorPane()->saveStateLabel()->text(), localizedString("document.unsaved"));
    EXPECT_FALSE(
        f.content()
            .tabBar()
            ->findChild<QLabel*>("document-tab.unsaved." + DocumentTabBar::tabIdentifier(f.tabs().activeSession()))
            ->isHidden());
}

// The window is made when it first shows; its menu bar must be there too, or no menu shortcut works.
TEST(MainWindow, StatusMessagesShowAsPlainText)
{
    AppFixture f;
    // A QLabel left to detect the format would take this for rich text, drop the tags and show the
    // word in bold.
    f.status().setStatusMessage("<b>Saved</b> draft");
    EXPECT_EQ(f.content().statusLine()->text(), "<b>Saved</b> draft");
    EXPECT_EQ(f.content().statusLine()->textFormat(), Qt::PlainText);
}

TEST(MainWindow, StoredFrameIsRestoredAndABadOneGivesTheDefault)
{
    // The four texts are a frame that starts left of and above the origin, an ordinary one, one
    // that cannot be parsed and one without a size. Each gets a launch of its own, as the fixture
    // takes the text when it is built.
    for (const QString& saved : {QStringLiteral("{{-30, -5}, {900, 600}}"), QStringLiteral("{{12, 34}, {990, 640}}"),
                                 QStringLiteral("not a frame"), QStringLiteral("{{10, 10}, {0, 0}}")}) {
        AppFixture f(saved);
        expectFrame(f.window().geometry(), expectedWindowFrame(saved), saved);
    }
}

TEST(MainWindow, FrameIsStoredOnCloseAndComesBackOnTheNextLaunch)
{
    AppFixture f;
    f.window().setGeometry(QRect(7, 9, 1001, 702));
    f.window().close();
    const QString stored = f.app->defaults().string(AppWindowCoordinator::savedMainWindowFrameKey).value_or("");
    // Compared with the window's own geometry and not with the rectangle asked for, which the
    // platform may have adjusted.
    EXPECT_EQ(stored, MainWindowFrame::format(f.window().geometry()));

    f.start();
    expectFrame(f.window().geometry(), expectedWindowFrame(stored), stored);
}

TEST(MainWindow, MinimisedWindowDoesNotStoreItsFrame)
{
    AppFixture f("{{12, 34}, {990, 640}}");
    // What the shown window stored, if its frame settled already: on a busy machine the platform's placement of
    // the window can settle before the test goes on.
    const std::optional<QString> shown = f.app->defaults().string(AppWindowCoordinator::savedMainWindowFrameKey);
    f.window().showMinimized();
    f.window().setGeometry(QRect(100, 100, 1200, 800));
    // Saves directly, with no wait for the settle delay, so what is stored afterwards shows
    // whether the minimised state held the save back.
    f.coordinator().saveMainWindowFrame();
    if (!f.window().isMinimized())
        GTEST_SKIP() << "this platform does not minimise windows";
    EXPECT_EQ(f.app->defaults().string(AppWindowCoordinator::savedMainWindowFrameKey), shown);
    EXPECT_NE(shown, MainWindowFrame::format(QRect(100, 100, 1200, 800)));
}

TEST(MainWindow, CarriesTheMenuBarOfTheMenuController)
{
    AppFixture f;
    ASSERT_NE(f.app->menus().installedMainMenu(), nullptr);
    EXPECT_EQ(f.window().menuWidget(), f.app->menus().installedMainMenu());
    EXPECT_EQ(f.app->menus().mainWindow(), &f.window());
    QStringList shortcuts;
    // The shortcuts sit on actions inside nested menus, and findChildren searches through all
    // levels.
    for (QAction* action : f.window().menuWidget()->findChildren<QAction*>())
        shortcuts.append(action->shortcut().toString(QKeySequence::PortableText));
    EXPECT_TRUE(shortcuts.contains("Ctrl+O"));
    EXPECT_TRUE(shortcuts.contains("Ctrl+S"));
}

TEST(MainWindow, ContentComingOnScreenSchedulesTheDefaultApplicationOfferOnce)
{
    AppFixture f(std::nullopt, true);
    EXPECT_TRUE(f.defaultApplication().isDefaultMarkdownAppPromptScheduled());
    // Asking would show a real alert here.
    f.defaultApplication().cancelScheduledDefaultMarkdownAppPrompt();

    // Once the offer has been made, a later launch schedules none.
    f.app->defaults().set(WorkspaceDefaultApplication::defaultMarkdownPromptShownKey, true);
    f.start();
    EXPECT_FALSE(f.defaultApplication().isDefaultMarkdownAppPromptScheduled());
}

// Each activation asks the desktop again which application opens Markdown files, and puts back a menu bar
// that something replaced.
TEST(MainWindow, ActivationRefreshesTheDefaultApplicationAndTheMenuBar)
{
    AppFixture f;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString ownID = BuildSettings::compiled().desktopFileID();
    QCoreApplication::processEvents();
    // Lets the questions asked at launch finish first, so "not the default" is settled before the
    // files below change the answer.
    f.defaultApplication().waitForDesktopQuestions();
    ASSERT_FALSE(f.defaultApplication().isDefaultMarkdownApp());

    QDir().mkpath(config);
    QDir().mkpath(data + "/applications");
    // Two files make the application the default: the desktop entry, named by the application's
    // own ID, says that it opens text/markdown, and mimeapps.list names that entry as the default
    // for the type.
    QFile desktopFile(data + "/applications/" + ownID);
    ASSERT_TRUE(desktopFile.open(QIODevice::WriteOnly));
    desktopFile.write("[Desktop Entry]\nType=Application\nName=Lumaroo Markdown\nExec=true %f\n"
                      "MimeType=text/markdown;\n");
    desktopFile.close();
    QFile list(config + "/mimeapps.list");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\ntext/markdown=" + ownID.toUtf8() + "\n");
    list.close();

    // The window takes ownership of this menu bar. The pointer is used below for comparison alone,
    // since the bar may be deleted once it is replaced.
    auto* stranger = new QMenuBar;
    f.window().setMenuBar(stranger);
    // The signal is sent by hand in place of a real switch to the application, so the test does
    // not depend on a window manager.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    // A question asked at launch may still answer "no" first; only the activation's question saw the files.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.defaultApplication().isDefaultMarkdownApp(); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_NE(f.window().menuWidget(), stranger);
    EXPECT_EQ(f.window().menuWidget(), f.app->menus().installedMainMenu());

    // Both files go again, or a later launch over the same folders could find itself the default
    // from the start.
    QFile::remove(config + "/mimeapps.list");
    QFile::remove(data + "/applications/" + ownID);
}

TEST(MainWindow, ClosingIsRefusedWithTheWorkspacesReasonWhileAMoveRuns)
{
    AppFixture f;
    f.fileOperations().setIsFileMoveInProgress(true);
    // Emptied first, so the message found below must come from the refused close.
    f.status().setStatusMessage({});
    EXPECT_FALSE(f.window().close());
    EXPECT_TRUE(f.window().isVisible());
    EXPECT_EQ(f.status().statusMessage(), localizedString("file.move.pending"));
    f.fileOperations().setIsFileMoveInProgress(false);
}

TEST(MainWindow, CommandPaletteShortcutShowsThePaletteOverTheContent)
{
    AppFixture f;
    f.app->menus().performMenuAction("openCommandPalette:");
    auto* palette = qobject_cast<CommandPaletteView*>(f.content().commandPalette());
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(palette->isVisible());
    // The palette's geometry is in the coordinates of the content, so equality with the content's
    // rectangle means that it covers the whole of it.
    EXPECT_EQ(palette->geometry(), f.content().rect());
    QTest::keyClick(palette->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(f.sheets().isCommandPaletteVisible());
    // Escape clears the visible flag in the sheets, and the content then lets go of the palette
    // view.
    EXPECT_EQ(f.content().commandPalette(), nullptr);
}

TEST(MainWindow, PublishingNoticeOpensTheSettingsWindow)
{
    AppFixture f;
    // Written after the first launch, so a second start is needed before the banner shows it. The
    // banner is fetched after that start.
    f.app->defaults().set("publishing.migrationNoticePending", true);
    f.start();
    PublishingMigrationBanner* banner = f.content().publishingMigrationBanner();
    ASSERT_FALSE(banner->isHidden());
    banner->settingsButton()->click();
    ASSERT_NE(f.app->menus().settingsWindow(), nullptr);
    EXPECT_TRUE(f.app->menus().settingsWindow()->isVisible());
    // Following the notice to the settings also puts it away.
    EXPECT_TRUE(banner->isHidden());
}

// Pictures for a person to look at: the window with both banners, in a light and a dark theme.
TEST(MainWindow, PicturesOfTheBannersInALightAndADarkTheme)
{
    const QString folder = qEnvironmentVariable("LUMAROO_SHOTS_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "LUMAROO_SHOTS_DIR names no folder for the pictures";
    AppFixture f;
    f.app->defaults().set("publishing.migrationNoticePending", true);
    f.start();
    f.status().setExternalChangePromptDocumentID(f.tabs().activeSessionID());
    for (const InterfaceTheme theme : {InterfaceTheme::arcticFrost, InterfaceTheme::obsidianJade}) {
        f.app->defaults().set("interfaceTheme", interfaceThemeRawValue(theme));
        // Lets the theme change be handled before the picture is taken; grab renders the widget
        // itself and does not copy the screen.
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.window().grab().save(QDir(folder).filePath("banners-" + interfaceThemeRawValue(theme) + ".png")));
    }
    f.sheets().setIsCommandPaletteVisible(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.window().grab().save(QDir(folder).filePath("command-palette.png")));
}

TEST(MainWindow, FullScreenKeepsTheStoredFrameUntilTheWindowLeavesIt)
{
    AppFixture f("{{12, 34}, {990, 640}}");
    const auto stored = [&] {
        return f.app->defaults().string(AppWindowCoordinator::savedMainWindowFrameKey).value_or(QString());
    };
    // The delay is in seconds and qWait takes milliseconds, with 200 more for a delayed save to
    // finish: a delay of 0.5 would give 700.
    const int settle = int(AppWindowCoordinator::frameSettleDelay * 1000) + 200;
    // The screen may fit the restored window to itself; that settled frame is the one full screen must keep.
    QTest::qWait(settle);
    const QString before = stored();
    ASSERT_FALSE(before.isEmpty());
    f.window().showFullScreen();
    if (!f.window().isFullScreen())
        GTEST_SKIP() << "this platform shows no window full screen";
    // Waits out a delayed save that going full screen may have started, and then saves directly;
    // neither may replace the stored frame.
    QTest::qWait(settle);
    f.coordinator().saveMainWindowFrame();
    EXPECT_EQ(stored(), before);

    f.window().showNormal();
    f.window().setGeometry(QRect(40, 50, 1000, 700));
    f.coordinator().saveMainWindowFrame();
    EXPECT_EQ(stored(), MainWindowFrame::format(f.window().geometry()));
}

} // namespace lumaroo
