#include "app/dialogs/QtDialogs.h"
#include "app/menus/AppMenuController.h"
#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "editor/source/PasteFriendlyTextField.h"
#include "editor/source/SearchReplaceBar.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "ui/content/DocumentTabBar.h"
#include "ui/pane/EditorPane.h"
#include "ui/shortcuts/MarkdownShortcutBar.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "ui/shortcuts/WorkflowShortcutBar.h"
#include "ui/sidebar/SidebarPalette.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/InterfaceThemeTextColors.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>

namespace lumaroo {

namespace {

using test::AppFixture;

constexpr QSize defaultWindowSize(1280, 820);
const QString showWorkflowBarKey = QStringLiteral("editor.showWorkflowShortcutBar");

// Chooses the theme from the menu bar's appearance items, as a person does.

// The window at its default size with a document open, both shortcut bars and the find bar showing.
void prepareWindow(AppFixture& f)
{
    f.app->defaults().set(showWorkflowBarKey, true);
    f.window().resize(defaultWindowSize);
    f.openFile("notes.md", "# Notes\n\nfoo bar foo baz foo\n");
    f.find().openFind();
    QTest::keyClicks(f.content().editorPane()->findBar()->queryField(), QStringLiteral("foo"));
    QCoreApplication::processEvents();
    ASSERT_EQ(f.window().size(), defaultWindowSize);
}

// The colour that covers most of a widget's area in the window as drawn: its background.
QColor backgroundInWindow(const QImage& window, const QWidget* widget, const QWidget* windowWidget)
{
    const QRect area(widget->mapTo(windowWidget, QPoint(0, 0)), widget->size());
    std::map<QRgb, int> counts;
    const QRect inside = area.intersected(window.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += 2) {
        for (int x = inside.left(); x <= inside.right(); x += 2)
            ++counts[window.pixel(x, y)];
    }
    QRgb best = 0;
    int most = -1;
    for (const auto& [rgb, count] : counts) {
        if (count > most) {
            best = rgb;
            most = count;
        }
    }
    return QColor::fromRgb(best);
}

struct ThemedWidget {
    const char* name;
    std::function<QWidget*(AppFixture&)> widget;
};

const std::vector<ThemedWidget>& themedWidgets()
{
    static const std::vector<ThemedWidget> widgets = {
        {"tab bar", [](AppFixture& f) -> QWidget* { return f.content().tabBar(); }},
        {"header row", [](AppFixture& f) -> QWidget* { return f.content().editorPane()->headerRow(); }},
        {"workflow shortcut bar",
         [](AppFixture& f) -> QWidget* { return f.content().editorPane()->workflowShortcutBar(); }},
        {"Markdown shortcut bar",
         [](AppFixture& f) -> QWidget* { return f.content().editorPane()->markdownShortcutBar(); }},
        {"find bar", [](AppFixture& f) -> QWidget* { return f.content().editorPane()->findBar(); }},
        {"editor", [](AppFixture& f) -> QWidget* { return f.editorView(); }},
        {"status line", [](AppFixture& f) -> QWidget* { return f.content().statusLine(); }},
    };
    return widgets;
}

bool looksDark(const QColor& color)
{
    return color.lightness() < 110;
}

// Where a picture goes: the folder the run names for pictures, or the test's own folder.
QString pictureFolder(AppFixture& f)
{
    const QString named = qEnvironmentVariable("LUMAROO_SHOTS_DIR");
    return named.isEmpty() ? f.folder.path() : named;
}

} // namespace

// A theme chosen from the menu recolours every part of the window at once, not only the parts that a later
// tab change rebuilds; and back again.
TEST(RealWindowAppearance, ThemeSwitchRecoloursEveryVisibleWidget)
{
    AppFixture f;
    f.chooseInterfaceTheme(InterfaceTheme::arcticFrost);
    prepareWindow(f);
    for (const InterfaceTheme theme :
         {InterfaceTheme::obsidianJade, InterfaceTheme::warmQuartz, InterfaceTheme::sapphireNight}) {
        f.chooseInterfaceTheme(theme);
        const bool dark = interfaceThemeColorScheme(theme) == ColorScheme::dark;
        const QImage shot = f.window().grab().toImage();
        for (const ThemedWidget& entry : themedWidgets()) {
            QWidget* widget = entry.widget(f);
            ASSERT_NE(widget, nullptr) << entry.name;
            ASSERT_TRUE(widget->isVisible()) << entry.name;
            const QColor background = backgroundInWindow(shot, widget, &f.window());
            EXPECT_EQ(looksDark(background), dark) << entry.name << " is " << background.name().toStdString()
                                                   << " under " << interfaceThemeRawValue(theme).toStdString();
            // The text drawn on it must stand out from it, so a palette that stayed behind shows too. Secondary
            // texts (the status bar's) are mid-grey on light themes, so the test is the contrast, not the side.
            const QColor text = widget->palette().color(widget->foregroundRole());
            EXPECT_GE(std::abs(text.lightness() - background.lightness()), 80)
                << entry.name << " text " << text.name().toStdString() << " on " << background.name().toStdString()
                << " under " << interfaceThemeRawValue(theme).toStdString();
        }
        // The tabs' symbols are drawn in the new ink.
        for (QToolButton* tab : f.tabSelectButtons()) {
            const QImage icon = tab->icon().pixmap(16, 16).toImage();
            const QImage expected = symbolIcon(QStringLiteral("doc.text"), tab->palette().color(QPalette::ButtonText))
                                        .pixmap(16, 16)
                                        .toImage();
            EXPECT_EQ(icon, expected) << interfaceThemeRawValue(theme).toStdString();
        }
    }
}

// At the window's default size both rows of the Markdown bar and the workflow row show whole beside the
// preview, so the last button of each (Screenshot, Find) can be reached. The sidebar's column is put away
// for this: beside it the rows scroll sideways.
TEST(RealWindowAppearance, ShortcutRowsShowWholeAtTheDefaultWindowSize)
{
    AppFixture f;
    f.content().setSidebarVisible(false);
    prepareWindow(f);
    EditorPane* pane = f.content().editorPane();
    for (ShortcutBarArea* bar :
         std::initializer_list<ShortcutBarArea*>{pane->markdownShortcutBar(), pane->workflowShortcutBar()}) {
        ASSERT_FALSE(bar->buttons().isEmpty()) << bar->objectName().toStdString();
        const QRect visible(bar->viewport()->mapTo(&f.window(), QPoint(0, 0)), bar->viewport()->size());
        for (ShortcutButton* button : bar->buttons()) {
            const QRect place(button->mapTo(&f.window(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(visible.contains(place))
                << button->objectName().toStdString() << " at " << place.x() << "+" << place.width() << " outside "
                << visible.x() << "+" << visible.width();
            EXPECT_TRUE(f.window().rect().contains(place)) << button->objectName().toStdString();
            // Nothing lies over it: a click on its middle reaches it.
            EXPECT_EQ(f.window().childAt(place.center()), button) << button->objectName().toStdString();
        }
    }

    ShortcutButton* screenshot = pane->markdownShortcutBar()->button(QStringLiteral("toolbar.screenshot"));
    ASSERT_NE(screenshot, nullptr);
    // With a tab open and the application's capture service there, the screenshot button is live.
    EXPECT_TRUE(screenshot->isEnabled());

    // A button of the second row that works answers a click at its place in the window: the caret's line
    // becomes a list item.
    ShortcutButton* bullets = pane->markdownShortcutBar()->button(QStringLiteral("toolbar.format.bulletList"));
    ASSERT_NE(bullets, nullptr);
    const QUuid id = *f.tabs().activeSessionID();
    const QPoint middle = bullets->mapTo(&f.window(), bullets->rect().center());
    QWidget* target = f.window().childAt(middle);
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(&f.window(), middle));
    EXPECT_TRUE(f.editorContent().documentText(id).value_or(QString()).startsWith(QLatin1String("- # Notes")))
        << f.editorContent().documentText(id).value_or(QString()).toStdString();
}

// The find bar's row titles show whole, and its buttons and row marks are the bundled symbols in the bar's
// own colours, under a light and a dark theme.
TEST(RealWindowAppearance, FindBarShowsWholeTitlesAndTheBundledSymbols)
{
    AppFixture f;
    prepareWindow(f);
    SearchReplaceBar* bar = f.content().editorPane()->findBar();
    ASSERT_TRUE(bar->isVisible());
    for (const InterfaceTheme theme : {InterfaceTheme::arcticFrost, InterfaceTheme::obsidianJade}) {
        f.chooseInterfaceTheme(theme);
        for (QLabel* title : {bar->findTitle(), bar->replaceTitle()}) {
            EXPECT_GE(title->width(), title->sizeHint().width()) << title->text().toStdString();
            EXPECT_TRUE(title->isVisible());
        }
        EXPECT_EQ(bar->replaceTitle()->text(), localizedString(QStringLiteral("search.replace")));

        const QColor ink = SearchReplaceBar::colorsForTheme(theme, f.app->defaults()).foreground;
        const std::pair<QToolButton*, const char*> buttons[] = {
            {bar->previousButton(), "chevron.up"}, {bar->nextButton(), "chevron.down"}, {bar->closeButton(), "xmark"}};
        for (const auto& [button, symbol] : buttons) {
            ASSERT_TRUE(SymbolTable::bundled().iconPath(QLatin1String(symbol))) << symbol;
            EXPECT_EQ(button->icon().name(), QLatin1String(symbol));
            EXPECT_EQ(button->icon().pixmap(16, 16).toImage(),
                      symbolIcon(QLatin1String(symbol), ink).pixmap(16, 16).toImage())
                << symbol << " under " << interfaceThemeRawValue(theme).toStdString();
        }
    }
    // The row marks are bundled symbols too.
    for (const char* symbol : {"magnifyingglass", "arrow.triangle.2.circlepath"})
        EXPECT_TRUE(SymbolTable::bundled().iconPath(QLatin1String(symbol))) << symbol;

    // The arrows step through the matches.
    bar->nextButton()->click();
    EXPECT_EQ(bar->counterLabel()->text(), "2/3");
    bar->previousButton()->click();
    EXPECT_EQ(bar->counterLabel()->text(), "1/3");
}

// The settings window and the alerts and prompts that come without a parent (at launch) are windows of their
// own: they take the theme too, and follow a later change.
TEST(RealWindowAppearance, SettingsWindowAndPromptsFollowTheTheme)
{
    AppFixture f;
    f.chooseInterfaceTheme(InterfaceTheme::obsidianJade);
    QAction* settings = f.menuAction(QStringLiteral("openSettings:"));
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    QWidget* window = f.app->menus().settingsWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());

    const Dialogs::Alert alert{Dialogs::AlertStyle::warning,
                               QStringLiteral("Recover?"),
                               QStringLiteral("Details"),
                               {QStringLiteral("Recover"), QStringLiteral("Later")}};
    int chosen = -1;
    const Dialogs::TextPrompt prompt{QStringLiteral("Name"),
                                     QString(),
                                     QStringLiteral("untitled"),
                                     {QStringLiteral("OK"), QStringLiteral("Cancel")}};
    const std::unique_ptr<QMessageBox> box = QtDialogs::makeAlertBox(alert, nullptr);
    const std::unique_ptr<QDialog> textPrompt = QtDialogs::makeTextPromptDialog(prompt, nullptr, &chosen);
    const std::pair<const char*, QWidget*> windows[] = {
        {"settings", window}, {"alert", box.get()}, {"text prompt", textPrompt.get()}};

    for (const InterfaceTheme theme : {InterfaceTheme::obsidianJade, InterfaceTheme::crystal}) {
        f.chooseInterfaceTheme(theme);
        const bool dark = interfaceThemeColorScheme(theme) == ColorScheme::dark;
        for (const auto& [name, shown] : windows) {
            const QColor background = backgroundInWindow(shown->grab().toImage(), shown, shown);
            EXPECT_EQ(looksDark(background), dark) << name << " is " << background.name().toStdString() << " under "
                                                   << interfaceThemeRawValue(theme).toStdString();
            EXPECT_NE(looksDark(shown->palette().color(QPalette::WindowText)), dark) << name;
        }
    }
}

// The status message stays until the next one replaces it; the mark beside it tells at once whether the
// active tab has changed since, so an older "Saved" or "Opened" never passes for the tab's state.
TEST(RealWindowAppearance, StatusLineMarksChangesMadeSinceItsMessage)
{
    AppFixture f;
    f.openFile("notes.md", "# Notes\n\nhello\n");
    const QString opened = f.status().statusMessage();
    const QString unsavedHelp = localizedString(QStringLiteral("statusbar.unsavedChanges"));
    const auto markShows = [&](const char* symbol, const QColor& tint) {
        QLabel* mark = f.content().statusMark();
        return mark->pixmap().toImage() ==
               symbolIcon(QLatin1String(symbol), tint).pixmap(mark->size(), mark->devicePixelRatioF()).toImage();
    };
    const InterfaceTheme theme = storedInterfaceTheme(f.app->defaults());

    struct Step {
        const char* name;
        std::function<void()> act;
        bool unsaved;
        std::function<QString()> message;
    };
    const Step steps[] = {
        {"opened", [] {}, false, [&] { return opened; }},
        // A keystroke not yet handed over already marks the tab; the message is still the last command's.
        {"typing", [&] { f.typeKeys("!"); }, true, [&] { return opened; }},
        {"handed over", [&] { f.content().editorPane()->sourceEditor()->coordinator()->flushPendingTextCommit(); },
         true, [] { return localizedString(QStringLiteral("status.editing")); }},
        {"saved from the menu",
         [&] {
             f.menuAction(QStringLiteral("save:"))->trigger();
             AppFixture::waitFor([&] { return !f.tabs().activeSession().editingState.editingStateRequiresSave(); });
         },
         false, [&] { return f.status().statusMessage(); }},
    };
    for (const Step& step : steps) {
        step.act();
        QCoreApplication::processEvents();
        const QString message = step.message();
        EXPECT_EQ(f.content().statusLine()->text(), message) << step.name;
        EXPECT_EQ(f.content().statusLine()->toolTip(), step.unsaved ? unsavedHelp : message) << step.name;
        EXPECT_EQ(f.content().statusMark()->toolTip(), f.content().statusLine()->toolTip()) << step.name;
        const SidebarPalette palette = SidebarPalette::forTheme(theme, f.app->defaults());
        EXPECT_TRUE(step.unsaved ? markShows("circle.fill", palette.accent)
                                 : markShows("checkmark.circle", palette.secondary))
            << step.name;
    }
    EXPECT_NE(f.status().statusMessage(), opened);
}

// Pictures for a person to look at: the window at its default size with the find bar open and both shortcut
// rows whole, in a light and a dark theme.
TEST(RealWindowAppearance, PicturesOfTheWindowInALightAndADarkTheme)
{
    AppFixture f;
    prepareWindow(f);
    const QString folder = pictureFolder(f);
    for (const InterfaceTheme theme : {InterfaceTheme::arcticFrost, InterfaceTheme::obsidianJade}) {
        f.chooseInterfaceTheme(theme);
        const QString path = QDir(folder).filePath("window-" + interfaceThemeRawValue(theme) + ".png");
        const QPixmap shot = f.window().grab();
        EXPECT_EQ(shot.size(), defaultWindowSize);
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
    }
}

} // namespace lumaroo
