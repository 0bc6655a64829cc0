// The states of the window's controls, as painted, in every theme: a checked segment, an unchecked box, a
// disabled button and a disabled menu item each look unlike their other state. And a theme chosen from the
// menu reaches the menu bar and the toolbar on screen at once.

#include "ai/controller/AIController.h"
#include "ai/keychain/AIKeychain.h"
#include "app/menus/AppMenuController.h"
#include "app/settings/SegmentedPicker.h"
#include "app/window/MainWindow.h"
#include "app/window/ThemePalette.h"
#include "support/AppFixture.h"
#include "support/ColorContrast.h"
#include "support/KeptPictures.h"
#include "ui/menus/InterfaceThemeMenu.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/core/InterfaceTheme.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace lumaroo {

namespace {

using test::AppFixture;

using test::contrast;
using test::luminance;

// The colour most pixels of the area have: what the control is painted on.
QColor ground(const QImage& image, const QRect& area)
{
    // Counts pixels by colour with the alpha forced to opaque, so pixels that differ only in alpha
    // count as one colour. The area is cut to the image first, which keeps pixel() within its
    // bounds; an empty area counts nothing and gives an invalid colour. On a tie the lower colour
    // value wins, because the map is ordered and max_element keeps the first.
    std::map<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor::fromRgb(most->first);
}

// How far the strongest ink of the area (its text, its mark) stands from the colour it is painted on.
double inkContrast(const QImage& image, const QRect& area)
{
    // The most frequent colour serves as the paper, which holds as long as text and marks cover
    // less of the area than their background. Taking the strongest pixel, not an average, keeps
    // the softened edges of letters from lowering the result. An area of one colour stays at 1.
    const QColor paper = ground(image, area);
    double strongest = 1;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            strongest = std::max(strongest, contrast(QColor::fromRgb(image.pixel(x, y)), paper));
    }
    return strongest;
}

QColor meanColor(const QImage& image)
{
    double r = 0, g = 0, b = 0;
    // At least 1, so an empty image gives black and not a division by zero. Widening the width
    // before multiplying keeps the product out of int range limits.
    const double count = std::max<qsizetype>(1, qsizetype(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            r += c.red();
            g += c.green();
            b += c.blue();
        }
    }
    return QColor(int(r / count), int(g / count), int(b / count));
}

double distance(const QColor& a, const QColor& b)
{
    // The straight-line distance in RGB, from 0 to about 441 between black and white. Two colours
    // that differ by 40 in red alone are 40 apart, just enough for the segment check below.
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

QImage grabbed(QWidget* widget)
{
    // grab() has the widget paint itself into a picture, so windows lying over it don't matter.
    // The fixed format without alpha lets pictures be compared pixel by pixel.
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

std::string named(InterfaceTheme theme)
{
    return interfaceThemeRawValue(theme).toStdString();
}

// A top-level menu of the menu bar that holds an enabled and a disabled item with text.
QMenu* menuWithDisabledItem(AppFixture& f, QAction*& enabled, QAction*& disabled)
{
    for (QAction* top : f.window().menuWidget()->actions()) {
        QMenu* menu = top->menu();
        if (!menu)
            continue;
        // Emitted by hand because the menu isn't really opened here; a menu that sets up its items
        // on this signal then has them in the state a user would see.
        emit menu->aboutToShow();
        // Cleared for each menu, so that an enabled item of one menu is never paired with a
        // disabled item of another.
        enabled = nullptr;
        disabled = nullptr;
        for (QAction* item : menu->actions()) {
            if (item->isSeparator() || item->text().isEmpty() || item->menu())
                continue;
            // A reference to whichever out parameter fits the item, so the assignment below
            // reaches the caller. Only the first item of each kind is kept.
            QAction*& slot = item->isEnabled() ? enabled : disabled;
            if (!slot)
                slot = item;
        }
        if (enabled && disabled)
            return menu;
    }
    return nullptr;
}

struct ThemeStatesWindow {
    // Declared before the fixture, which is given its address: members are destroyed in reverse
    // order, so the keychain outlives the app that uses it.
    InMemoryAIKeychain keychain;
    AppFixture f{std::nullopt, false, ApplicationAIOverrides{&keychain, std::nullopt}};
};

} // namespace

TEST(RealWindowThemeStates, EveryStatePaintsUnlikeItsOtherStateInEveryTheme)
{
    ThemeStatesWindow w;
    AppFixture& f = w.f;
    f.assistant().controller()->setDefaultEngine(AIEngineChoice::cloud);
    f.assistant().controller()->setCloudProvider(AICloudProvider::custom);
    f.assistant().controller()->setCustomBaseURL(QStringLiteral("https://ai.example/v1"));
    f.app->menus().showSettingsWindow();
    QWidget* settings = f.app->menus().settingsWindow();
    ASSERT_NE(settings, nullptr);
    f.app->menus().showAISettingsWindow();
    QWidget* aiSettings = f.app->menus().aiSettingsWindow();
    ASSERT_NE(aiSettings, nullptr);
    // Both windows stay open through the whole loop over the themes, so each theme must reach
    // windows that are already showing.
    ASSERT_TRUE(AppFixture::waitFor([&] { return settings->isVisible() && aiSettings->isVisible(); }));

    auto* segments = settings->findChild<SegmentedPicker*>(QStringLiteral("section.typographyPreset"));
    auto* box = settings->findChild<QCheckBox*>(QStringLiteral("mode.typewriter"));
    auto* saveKey = aiSettings->findChild<QPushButton*>(QStringLiteral("aiSaveKeyButton"));
    auto* keyField = aiSettings->findChild<QLineEdit*>(QStringLiteral("aiAPIKeyField"));
    ASSERT_NE(segments, nullptr);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(saveKey, nullptr);
    ASSERT_NE(keyField, nullptr);

    // The controls are shared by all passes, so each pass puts back what it changes: the box
    // returns to its former state and the key field is emptied.
    for (const InterfaceTheme theme : interfaceThemeAllCases) {
        f.chooseInterfaceTheme(theme);
        const std::string name = named(theme);
        const QString prefix = QStringLiteral("theme-states-") + interfaceThemeRawValue(theme);
        test::keepPicture(settings, prefix + QStringLiteral("-settings.png"));

        // The chosen segment against one that is not.
        const QList<QAbstractButton*> buttons = segments->findChildren<QAbstractButton*>();
        ASSERT_GE(buttons.size(), 2);
        // Chooses the first segment whatever was chosen before, so buttons[0] is the chosen one
        // and buttons[1] is not in every pass.
        segments->choose(buttons[0]->objectName());
        QCoreApplication::processEvents();
        const QColor chosen = meanColor(grabbed(buttons[0]));
        const QColor other = meanColor(grabbed(buttons[1]));
        test::keepPicture(segments, prefix + QStringLiteral("-segments.png"));
        EXPECT_GE(distance(chosen, other), 40)
            << name << ": chosen " << chosen.name().toStdString() << ", other " << other.name().toStdString();

        // An unchecked box shows on the window, and its check shows once checked.
        const bool wasChecked = box->isChecked();
        box->setChecked(false);
        QStyleOptionButton option;
        // Gives the style the box's own size, state and palette, so the rectangle it answers is
        // where this box's indicator is painted, without the label beside it.
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const QImage unchecked = grabbed(box);
        const QColor window = box->palette().color(QPalette::Window);
        // The strongest pixel of the indicator against the window's colour: an outline is enough
        // to pass, even when the inside of the box is the same colour as the window.
        double boxEdge = 1;
        for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
            for (int x = indicator.left(); x <= indicator.right(); ++x)
                boxEdge = std::max(boxEdge, contrast(QColor::fromRgb(unchecked.pixel(x, y)), window));
        }
        EXPECT_GE(boxEdge, 1.35) << name << ": the unchecked box fades into the window";
        box->setChecked(true);
        const QImage checked = grabbed(box);
        box->setChecked(wasChecked);
        // Only the indicator is averaged, since the unchanged label would dilute the difference.
        // The bound is lower than for the segments because a mark may recolour just a part of the
        // small square.
        EXPECT_GE(distance(meanColor(checked.copy(indicator)), meanColor(unchecked.copy(indicator))), 12) << name;
        test::keepPicture(box, prefix + QStringLiteral("-checkbox.png"));

        // The same button disabled (no key typed) and enabled (a key typed).
        keyField->clear();
        QCoreApplication::processEvents();
        // The button follows the text of the key field, so clearing and filling that field gives
        // the same button in both states. Were it still enabled here, the two pictures would show
        // the same state.
        ASSERT_FALSE(saveKey->isEnabled()) << name;
        const QImage off = grabbed(saveKey);
        keyField->setText(QStringLiteral("sk-typed"));
        QCoreApplication::processEvents();
        ASSERT_TRUE(saveKey->isEnabled()) << name;
        const QImage on = grabbed(saveKey);
        test::keepPicture(aiSettings, prefix + QStringLiteral("-ai-settings.png"));
        keyField->clear();
        const double onInk = inkContrast(on, on.rect());
        const double offInk = inkContrast(off, off.rect());
        // Each picture is measured against its own background, so a button that also changes its
        // ground is judged by how readable it is. With an enabled contrast of 10, the disabled one
        // may reach at most 6.
        EXPECT_LE(offInk, 0.6 * onInk) << name << ": enabled " << onInk << ", disabled " << offInk;

        // A menu with a disabled item, popped up as the menu bar shows it.
        QAction* enabledItem = nullptr;
        QAction* disabledItem = nullptr;
        QMenu* menu = menuWithDisabledItem(f, enabledItem, disabledItem);
        ASSERT_NE(menu, nullptr) << "no menu with a disabled item";
        // popup() returns at once, where exec() would block the test until the menu closed.
        menu->popup(f.window().mapToGlobal(QPoint(40, 40)));
        ASSERT_TRUE(AppFixture::waitFor([&] { return menu->isVisible(); }));
        const QImage shown = grabbed(menu);
        test::keepPicture(menu, prefix + QStringLiteral("-menu.png"));
        menu->hide();
        // The geometry is in the menu's own coordinates, which are also those of its grabbed
        // picture, so each measurement covers just one row.
        const double enabledInk = inkContrast(shown, menu->actionGeometry(enabledItem));
        const double disabledInk = inkContrast(shown, menu->actionGeometry(disabledItem));
        EXPECT_LE(disabledInk, 0.6 * enabledInk)
            << name << ": " << enabledItem->text().toStdString() << " " << enabledInk << ", "
            << disabledItem->text().toStdString() << " " << disabledInk;
        // A lower bound beside the upper one: dimmed, but not gone. Together they ask an enabled
        // item for a contrast of at least 3.33, since 0.6 times that is 2.0.
        EXPECT_GE(disabledInk, 2.0) << name << ": the disabled item is still to be read";
    }
}

// Dark to light through each control that chooses a theme: what the screen shows of the menu bar and the
// toolbar turns light at once, with no tab switch to repaint them.
TEST(RealWindowThemeStates, ALightThemeReachesTheMenuBarAndToolbarOnScreenAtOnce)
{
    AppFixture f;
    f.window().move(0, 0);
    f.window().resize(1280, 820);
    f.openFile(QStringLiteral("notes.md"), "# Notes\n\nA line.\n");
    // Visible is not enough for reading pixels off the screen; the window system must also have
    // exposed the window.
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.window().isVisible() && f.window().windowHandle()->isExposed(); }));
    f.app->menus().showSettingsWindow();
    QWidget* settings = f.app->menus().settingsWindow();
    ASSERT_NE(settings, nullptr);
    // Beside the main window, so that neither covers what the screen shows of the other.
    settings->move(1290, 0);
    auto* settingsPicker = settings->findChild<QComboBox*>(QStringLiteral("section.interfaceTheme"));
    auto* toolbarMenu = f.window().findChild<InterfaceThemeMenu*>();
    ASSERT_NE(settingsPicker, nullptr);
    ASSERT_NE(toolbarMenu, nullptr);

    // One way to choose a theme. The name goes into failure messages and picture file names; an
    // ASSERT inside the function leaves only that function, and the checks after it still run.
    struct Control {
        const char* name;
        std::function<void(InterfaceTheme)> choose;
    };
    const Control controls[] = {
        {"menu bar", [&](InterfaceTheme theme) { f.chooseInterfaceTheme(theme); }},
        {"menu bar by mouse",
         [&](InterfaceTheme theme) {
             // The bar's title clicked open, then the item clicked in the menu it drops, as a writer does.
             auto* bar = qobject_cast<QMenuBar*>(f.window().menuWidget());
             ASSERT_NE(bar, nullptr);
             QAction* item = f.menuAction(QStringLiteral("selectInterfaceTheme:"));
             ASSERT_NE(item, nullptr);
             QMenu* menu = nullptr;
             // Finds the menu by the item it holds and not by its title, so the search doesn't
             // depend on the interface language.
             for (QAction* title : bar->actions()) {
                 if (title->menu() && title->menu()->actions().contains(item))
                     menu = title->menu();
             }
             ASSERT_NE(menu, nullptr);
             // The title's rectangle comes from the menu's own action in the bar, and the click
             // lands in its middle.
             QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
             ASSERT_TRUE(AppFixture::waitFor([&] { return menu->isVisible(); }));
             // The theme rows share one object name, so the data of each row tells which theme it
             // stands for.
             for (QAction* row : menu->actions()) {
                 if (row->objectName() == QLatin1String("selectInterfaceTheme:") &&
                     row->data().toString() == interfaceThemeRawValue(theme))
                     QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(row).center());
             }
             // Clicking a row closes the menu. If no row matched the theme, the menu would stay
             // open and this wait would fail.
             ASSERT_TRUE(AppFixture::waitFor([&] { return !menu->isVisible(); }));
         }},
        {"toolbar",
         [&](InterfaceTheme theme) {
             for (QAction* item : toolbarMenu->themeGroup()->actions()) {
                 if (item->data().toString() == interfaceThemeRawValue(theme))
                     item->trigger();
             }
         }},
        {"settings",
         [&](InterfaceTheme theme) {
             // findData() answers -1 for a theme the picker doesn't list, which the next line
             // catches.
             const int index = settingsPicker->findData(interfaceThemeRawValue(theme));
             ASSERT_GE(index, 0);
             settingsPicker->setCurrentIndex(index);
             // Qt emits activated() when a user picks an entry, not when code sets the index, so
             // the signal is sent by hand to complete the choice.
             emit settingsPicker->activated(index);
         }},
    };

    // What the screen shows of a part of the main window; the widget's own painting where there is no screen.
    const auto onScreen = [&](QWidget* part) {
        QScreen* screen = f.window().screen();
        // The part's place within the main window, because grabWindow() takes its offset from the
        // window it is given.
        const QPoint at = part->mapTo(&f.window(), QPoint(0, 0));
        if (QGuiApplication::platformName() == QLatin1String("offscreen") || !screen)
            return grabbed(part);
        // Reads what was last drawn on screen without asking the widget to paint, so a bar that
        // missed its repaint still shows the dark theme here. grab() would paint it afresh.
        return screen->grabWindow(f.window().winId(), at.x(), at.y(), part->width(), part->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto settle = [&](InterfaceTheme theme) {
        // The stored theme is the sign that the choice went through. The event rounds after it let
        // repaints run, including those that are only requested while an earlier round is handled.
        EXPECT_TRUE(AppFixture::waitFor([&] { return storedInterfaceTheme(f.app->defaults()) == theme; }));
        // Only the repaints the change itself asks for; no tab switch, no resize.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    };

    // Each pair goes from a dark theme to a light one. Choosing the dark one first makes every
    // light choice a real change, even though the pass before ended on a light theme. Four
    // controls and three pairs make twelve switches.
    const std::pair<InterfaceTheme, InterfaceTheme> switches[] = {
        {InterfaceTheme::obsidianJade, InterfaceTheme::arcticFrost},
        {InterfaceTheme::sapphireNight, InterfaceTheme::warmQuartz},
        {InterfaceTheme::obsidianJade, InterfaceTheme::crystal}};
    for (const Control& control : controls) {
        for (const auto& [dark, light] : switches) {
            control.choose(dark);
            settle(dark);
            control.choose(light);
            settle(light);
            // The expected colour comes from the theme's palette and not from the window, which
            // might itself still hold the old one.
            const QColor lightWindow = themePalette(light).color(QPalette::Window);
            // A theme change may build the menu bar and toolbar anew.
            QWidget* menuBar = f.window().menuWidget();
            QToolBar* toolbar = f.window().findChild<QToolBar*>();
            ASSERT_NE(menuBar, nullptr);
            ASSERT_NE(toolbar, nullptr);
            // Both parts are read before the Appearance menu is popped up further down, since it
            // would cover a piece of the window.
            const QImage bar = onScreen(menuBar);
            const QImage tools = onScreen(toolbar);
            // Spaces become hyphens, so "menu bar by mouse" appears in the file names as
            // "menu-bar-by-mouse", and no two switches share a name.
            const QString prefix = QStringLiteral("theme-switch-%1-to-%2-")
                                       .arg(QString::fromLatin1(control.name).replace(QLatin1Char(' '), '-'),
                                            interfaceThemeRawValue(light));
            test::keepScreenPicture(prefix + QStringLiteral("screen.png"));
            bar.save(test::pictureFilePath(prefix + QStringLiteral("menubar.png")));
            tools.save(test::pictureFilePath(prefix + QStringLiteral("toolbar.png")));
            const QColor barGround = ground(bar, bar.rect());
            const QColor toolsGround = ground(tools, tools.rect());
            // The most frequent colour leaves out titles and icons. The tolerance allows slight
            // shading: 13 off in each channel is a distance of 22.5 and passes, 14 off is 24.2 and
            // fails.
            EXPECT_LE(distance(barGround, lightWindow), 24)
                << control.name << ", " << named(light) << ": menu bar " << barGround.name().toStdString() << ", theme "
                << lightWindow.name().toStdString();
            EXPECT_LE(distance(toolsGround, lightWindow), 24)
                << control.name << ", " << named(light) << ": toolbar " << toolsGround.name().toStdString()
                << ", theme " << lightWindow.name().toStdString();

            // The toolbar's Appearance menu opened now draws its symbols in the light theme's ink.
            QMenu* appearance = f.window().findChild<InterfaceThemeMenu*>()->menu();
            appearance->popup(f.window().mapToGlobal(QPoint(200, 60)));
            ASSERT_TRUE(AppFixture::waitFor([&] { return appearance->isVisible(); }));
            const QColor menuGround = appearance->palette().color(QPalette::Window);
            for (QAction* row : appearance->actions()) {
                // Separators and rows without a symbol have nothing to measure.
                if (row->icon().isNull())
                    continue;
                const QImage symbol = row->icon().pixmap(16).toImage();
                double strongest = 1;
                for (int y = 0; y < symbol.height(); ++y) {
                    for (int x = 0; x < symbol.width(); ++x) {
                        const QColor ink = symbol.pixelColor(x, y);
                        // Only nearly opaque pixels count, because a translucent edge pixel would
                        // look different once blended with the menu. A symbol without any such
                        // pixel stays at 1 and fails the check.
                        if (ink.alpha() > 200)
                            strongest = std::max(strongest, contrast(QColor(ink.rgb()), menuGround));
                    }
                }
                EXPECT_GE(strongest, 3) << control.name << ", " << named(light) << ": " << row->text().toStdString();
            }
            // Hidden before the next pass, so the menu doesn't lie over the window when the screen
            // is read again.
            appearance->hide();
        }
    }
}

} // namespace lumaroo
