// A walk through the real window as a writer meets it on a first launch: in each interface language, in a
// light and a dark theme, at the default size and a small one, with the sidebar open. Every control of the
// window must show whole inside everything that holds it, read whole, and be enabled when what it does is
// enabled; every menu, sheet and window the main window can show is opened once, kept as a picture of what
// the screen shows, and must not come out as one flat colour (a window nobody painted) nor cut its texts.

#include "RealWindowSheetWalk.h"
#include "RealWindowWalkChecks.h"
#include "app/dialogs/QtDialogs.h"
#include "app/menus/AppMenuController.h"
#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/KeptPictures.h"
#include "ui/content/ContentView.h"
#include "ui/content/MainWindowSheets.h"
#include "ui/palette/SlashCommandPalette.h"
#include "ui/pane/EditorPane.h"
#include "ui/shortcuts/MarkdownShortcutBar.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/status/GoToLinePrompt.h"
#include "ui/status/StatusBar.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/AppLanguage.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/recovery/WorkspaceEditorInputRecovery.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {

namespace {

using test::AppFixture;
using test::WalkFindings;

// One parameter of the suite. The two name strings stand beside the enum values they label and are
// what reaches picture names, findings and test titles, so a new row must set each pair to match.
struct WalkCase {
    AppLanguage language;
    const char* languageName;
    InterfaceTheme theme;
    const char* themeName;
    QSize size;
};

// Builds the name from the row alone, so the first row gives "en-light-1280x820". The dashes suit
// file names; the suite's name generator swaps them for underscores.
QString caseName(const WalkCase& c)
{
    return QStringLiteral("%1-%2-%3x%4")
        .arg(QLatin1String(c.languageName), QLatin1String(c.themeName))
        .arg(c.size.width())
        .arg(c.size.height());
}

// The case's name in a failing test's title, instead of its bytes.
[[maybe_unused]] void PrintTo(const WalkCase& c, std::ostream* out)
{
    *out << caseName(c).toStdString();
}

// Ends in an empty line after the table, so a caret put at the end of the document stands outside
// the table, on a line of its own. The slash palette and the table editor are both opened from
// there.
const char* const documentText = "# Notes\n\nA first paragraph with a few words to count.\n\n"
                                 "| Name | Count |\n| --- | --- |\n| apples | 3 |\n\n";

// One case of the walk: the application in its language and theme, the window at its size with a document
// open, and what the walk found so far.
class RealWindowWalk : public ::testing::TestWithParam<WalkCase> {
protected:
    // Language, theme, size and sidebar are set before the document opens, so the checks meet a
    // window already in its case. A failed ASSERT here makes googletest skip the test body, but
    // TearDown still runs.
    void SetUp() override
    {
        const WalkCase& c = GetParam();
        // Set before anything can be found, since each finding is prefixed with this name and each
        // picture's file name holds it.
        findings.caseName = caseName(c);
        f.commands().selectAppLanguage(c.language);
        f.chooseInterfaceTheme(c.theme);
        f.window().resize(c.size);
        f.content().setSidebarVisible(true);
        f.openFile(QStringLiteral("Notes.md"), documentText);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window()));
        settle();
        // A window manager or a small screen may refuse the size asked for. The case would then
        // measure a layout other than the one its name claims, so it stops here.
        ASSERT_EQ(f.window().size(), c.size);
    }

    // Findings are gathered during the walk and turned into failures only here, one each, so a
    // single run reports every cut text or missing window instead of stopping at the first.
    void TearDown() override
    {
        for (const QString& finding : findings.all)
            ADD_FAILURE() << finding.toStdString();
    }

    // Lets layouts, repaints and the window manager's placement reach the screen before a picture.
    static void settle() { QTest::qWait(200); }

    // For the sheet "settings" in the first case this gives "walk-en-light-1280x820-settings.png".
    // The case name keeps the pictures of different cases from overwriting each other.
    QString pictureName(const QString& what) const
    {
        return QStringLiteral("walk-%1-%2.png").arg(findings.caseName, what);
    }

    // Keeps what the screen shows of a window and checks it is more than one flat colour and reads whole.
    void walkWindow(QWidget* shown, const QString& sheet)
    {
        // Callers hand over whatever a getter returns, without testing it. A window that was not
        // made or not shown therefore ends as a finding, and the walk goes on to the next one.
        if (!shown || !shown->isVisible()) {
            findings.add(sheet, QStringLiteral("never showed"));
            return;
        }
        settle();
        // Grabbed once, after settling, for both the kept file and the flat colour check, so the
        // file shows exactly the pixels that were judged.
        const QImage picture = test::grabAsShown(shown);
        picture.save(test::pictureFilePath(pictureName(sheet)));
        findings.checkNotOneColour(picture, shown, sheet);
        findings.checkOnScreen(shown, sheet);
        findings.checkControls(shown, sheet);
        findings.checkTexts(shown, sheet);
    }

    // A sheet the workspace presents: opened by the writer's control, walked, dismissed as Escape does.
    void walkSheet(const QString& name, const std::function<void()>& open,
                   MainWindowSheetMakers::Maker MainWindowSheetMakers::*sheet,
                   const std::function<void(QDialog*)>& whileOpen = {})
    {
        // The member pointer says which sheet's maker the helper is to use, so the same few lines
        // serve every sheet. The whileOpen callback lets a caller walk something stacked over the
        // dialog, such as an alert or a pop-up list.
        test::walkPresentedSheet(
            f, open, sheet, [&](QDialog* dialog) { walkWindow(dialog, name); }, whileOpen);
    }

    // A modal window of Qt's own that runs its own loop (the about box): walked from inside that loop.
    void walkModal(const QString& name, const std::function<void()>& open)
    {
        // When open() runs a loop of its own it does not return until the window closes, so
        // nothing after it could do the walking. The timer is started first and fires inside that
        // loop. It and the flag are locals, and the timer's callbacks end with it when the
        // function returns.
        bool seen = false;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || seen)
                return;
            // Set before the walk, not after it: walkWindow runs the event loop for 200 ms while
            // settling, in which this 50 ms timer fires again and would start a second walk of the
            // same window.
            seen = true;
            walkWindow(modal, name);
            // Closing the window ends its loop, which lets open() below return.
            modal->close();
        });
        poll.start();
        open();
        // Matters when open() returns at once, either because the window does not block or because
        // nothing opened: the timer then gets up to five seconds to find a modal window before the
        // walk reports it missing.
        AppFixture::waitFor([&] { return seen; }, 5000);
        if (!seen)
            findings.add(name, QStringLiteral("never showed"));
    }

    // Shows each top-level menu with popup(), which returns at once, unlike exec(), so the checks
    // can run from here while the menu is open.
    void walkMenus()
    {
        QMenuBar* bar = f.window().menuBar();
        for (QAction* entry : bar->actions()) {
            if (!entry->isVisible() || !entry->menu())
                continue;
            const QString name = QStringLiteral("menu-") + test::plainText(entry->text());
            findings.checkPlace(bar->actionGeometry(entry), bar->rect(), QStringLiteral("menu bar"), name);
            QMenu* menu = entry->menu();
            menu->popup(bar->mapToGlobal(bar->actionGeometry(entry).bottomLeft()));
            // The item rectangles read below are to be those of the menu as shown, so the loop
            // waits for it to appear first.
            AppFixture::waitFor([&] { return menu->isVisible(); }, 3000);
            for (QAction* item : menu->actions()) {
                if (item->isVisible() && !item->isSeparator())
                    findings.checkPlace(menu->actionGeometry(item), menu->rect(), name, test::plainText(item->text()));
            }
            // The picture is numbered by the entry's place in the bar because titles change with
            // the language. Skipped entries still count, so the numbers may have gaps. Findings
            // about an item's place use the title instead.
            walkWindow(menu, QStringLiteral("menu-%1").arg(bar->actions().indexOf(entry)));
            menu->hide();
            // Lets the hiding take effect before the next menu pops up, so that two are not on the
            // screen together.
            QCoreApplication::processEvents();
        }
        // Run once over the whole bar, since the loop above opens top-level menus only, while this
        // check also reads the items of submenus that are not shown.
        findings.checkMenuTexts(bar, QStringLiteral("menu bar"));
    }

    // Pairs a button's object name with the selector of the menu item that does the same thing.
    // Several buttons may share an object name, and each one showing in the window is compared;
    // hidden ones are passed over.
    void checkShortcutButtonsAgreeWithTheMenus()
    {
        const std::pair<const char*, const char*> pairs[] = {
            {"toolbar.image", "insertImage:"}, {"toolbar.undo", "undo:"},
            {"toolbar.redo", "redo:"},         {"toolbar.save", "save:"},
            {"toolbar.saveAs", "saveAs:"},     {"toolbar.closeTab", "closeCurrentTab:"},
            {"toolbar.find", "openFind:"},     {"toolbar.new", "newDocument:"},
            {"toolbar.open", "openDocument:"},
        };
        for (const auto& [button, selector] : pairs) {
            for (ShortcutButton* shown : f.window().findChildren<ShortcutButton*>(QLatin1String(button))) {
                if (!shown->isVisibleTo(&f.window()))
                    continue;
                if (QAction* item = menuAction(selector))
                    findings.checkButtonAgreesWithMenuItem(shown, item, QStringLiteral("window"));
            }
        }
    }

    // Records a finding when the item is missing and still returns null, so callers must test the
    // result but need not report it themselves.
    QAction* menuAction(const char* selector)
    {
        QAction* action = f.menuAction(QLatin1String(selector));
        if (!action)
            findings.add(QLatin1String(selector), QStringLiteral("no such menu item"));
        return action;
    }

    // With no such item nothing is triggered. The walk that follows then usually adds its own
    // "never showed" beside the finding for the missing item.
    void trigger(const char* selector)
    {
        if (QAction* action = menuAction(selector))
            action->trigger();
    }

    // Goes through windows, palettes, sheets and alerts one after another, closing each before the
    // next opens, because the pictures are taken from the screen and a window left open could
    // cover the next one.
    void walkSheets()
    {
        trigger("openSettings:");
        walkWindow(f.app->menus().settingsWindow(), QStringLiteral("settings"));
        // The getter is asked again and tested, since the window is null if the menu item was
        // missing or opened nothing.
        if (QWidget* settings = f.app->menus().settingsWindow())
            settings->close();

        f.app->menus().showAISettingsWindow();
        walkWindow(f.app->menus().aiSettingsWindow(), QStringLiteral("ai-settings"));
        if (QWidget* settings = f.app->menus().aiSettingsWindow())
            settings->close();

        trigger("openHelpGuide:");
        walkWindow(f.app->menus().helpWindow(), QStringLiteral("help"));
        if (QWidget* help = f.app->menus().helpWindow())
            help->close();

        walkModal(QStringLiteral("about"), [&] { trigger("orderFrontStandardAboutPanel:"); });

        trigger("openCommandPalette:");
        // For this palette the pointer itself is the signal: it is non-null once the palette is
        // open and null again after it closes. The slash palette below is instead tested by its
        // visibility.
        AppFixture::waitFor([&] { return f.content().commandPalette(); }, 3000);
        walkWindow(f.content().commandPalette(), QStringLiteral("command-palette"));
        if (QWidget* palette = f.content().commandPalette()) {
            if (auto* card = palette->findChild<QWidget*>(QStringLiteral("commandPaletteCard")))
                findings.checkOpaque(card, QStringLiteral("command-palette"));
        }
        f.sheets().setIsCommandPaletteVisible(false);
        AppFixture::waitFor([&] { return !f.content().commandPalette(); }, 3000);

        // The slash goes on the empty last line of the document. It is real typing, so from here
        // on the document is no longer as SetUp opened it.
        test::placeCaretAtEnd(f);
        f.typeKeys(QStringLiteral("/"));
        AppFixture::waitFor([&] { return f.content().slashPalette()->isVisible(); }, 3000);
        walkWindow(f.content().slashPalette(), QStringLiteral("slash-palette"));
        findings.checkOpaque(f.content().slashPalette(), QStringLiteral("slash-palette"));
        // Escape is sent to the editor, which took the slash, and not to the palette; the wait
        // then sees whether the palette went away.
        QTest::keyClick(f.editorView(), Qt::Key_Escape);
        AppFixture::waitFor([&] { return !f.content().slashPalette()->isVisible(); }, 3000);

        f.content().statusBar()->cursorButton()->click();
        AppFixture::waitFor([&] { return f.content().statusBar()->goToLinePrompt()->isVisible(); }, 3000);
        walkWindow(f.content().statusBar()->goToLinePrompt(), QStringLiteral("go-to-line"));
        f.sheets().setIsGoToLinePromptVisible(false);

        walkSheet(
            QStringLiteral("document-history"), [&] { f.content().statusBar()->historyButton()->click(); },
            &MainWindowSheetMakers::documentHistory);
        walkSheet(
            QStringLiteral("version-history"), [&] { trigger("showVersionHistory:"); },
            &MainWindowSheetMakers::versionHistory);
        walkSheet(
            QStringLiteral("file-recovery"), [&] { trigger("showFileRecoveryManager:"); },
            &MainWindowSheetMakers::fileRecovery, [&](QDialog* sheet) { walkAlertOver(sheet); });
        // Raised by its visibility flag, as are the projected input sheet and the editing mode
        // chooser, rather than by a click or a menu item.
        walkSheet(
            QStringLiteral("recovered-input"), [&] { f.editorInputRecovery().setIsMissingInputRecoveryVisible(true); },
            &MainWindowSheetMakers::missingInputRecovery);
        walkSheet(
            QStringLiteral("projected-input"), [&] { f.sheets().setIsProjectedRecoveryVisible(true); },
            &MainWindowSheetMakers::projectedInputRecovery);
        walkSheet(
            QStringLiteral("table-editor"),
            [&] {
                // The caret is put back past the document's own table, so the table button is
                // pressed from the same place in every case.
                test::placeCaretAtEnd(f);
                if (ShortcutButton* table =
                        f.content().editorPane()->markdownShortcutBar()->button(QStringLiteral("slash.table")))
                    table->click();
            },
            &MainWindowSheetMakers::tableEditor, [&](QDialog* sheet) { walkPopUp(sheet); });
        walkSheet(
            QStringLiteral("ai-request"),
            [&] {
                auto* review = f.content().editorPane()->markdownShortcutBar()->findChild<QToolButton*>(
                    QStringLiteral("ai.action.reviewTools"));
                // The first review action is triggered without popping its menu up. A missing
                // button, a missing menu or an empty one leaves the sheet unopened instead of
                // crashing.
                if (review && review->menu() && !review->menu()->actions().isEmpty())
                    review->menu()->actions().first()->trigger();
            },
            &MainWindowSheetMakers::aiRequest);

        walkSheet(
            QStringLiteral("editing-mode-chooser"), [&] { f.writingPreferences().setEditorOnboardingPresented(true); },
            &MainWindowSheetMakers::editorOnboarding);

        walkAlerts();
    }

    // A sheet's first pop-up list (the table editor's alignment), open over the sheet.
    void walkPopUp(QDialog* sheet)
    {
        auto* list = sheet->findChild<QComboBox*>();
        if (!list) {
            findings.add(QStringLiteral("table-editor"), QStringLiteral("no pop-up list"));
            return;
        }
        list->showPopup();
        // A combo box shows its list in a separate top-level window, so the view's window is what
        // has to be waited for and pictured, not the combo box or the sheet.
        QWidget* popUp = list->view()->window();
        AppFixture::waitFor([&] { return popUp->isVisible(); }, 3000);
        walkWindow(popUp, QStringLiteral("table-editor-pop-up"));
        list->hidePopup();
    }

    // An alert over a sheet: the second of two windows stacked over the main window.
    void walkAlertOver(QDialog* sheet)
    {
        // The same alert as in walkAlerts but without a message, so the box is also seen with its
        // title and buttons alone.
        const Dialogs::Alert alert{Dialogs::AlertStyle::warning,
                                   localizedString(QStringLiteral("alert.closeDirty.title")),
                                   QString(),
                                   {localizedString(QStringLiteral("alert.closeDirty.close")),
                                    localizedString(QStringLiteral("alert.closeDirty.cancel"))}};
        // The sheet is the parent, which is what stacks the alert over it. The unique_ptr destroys
        // the box while the sheet still lives, and a destroyed child leaves its parent's list, so
        // it is not deleted twice.
        const std::unique_ptr<QMessageBox> box = QtDialogs::makeAlertBox(alert, sheet);
        // Uses show() and not exec(), so control comes back and the box can be walked without the
        // timer that walkModal needs.
        box->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        walkWindow(box.get(), QStringLiteral("alert-over-sheet"));
        box->hide();
    }

    // The alerts and prompts the window asks through: the very panels the application shows, over the window.
    void walkAlerts()
    {
        // The message holds "%@" where a file name belongs. It is filled with "Notes.md" so that
        // the box is measured and pictured with the text a writer would read.
        const Dialogs::Alert alert{Dialogs::AlertStyle::warning,
                                   localizedString(QStringLiteral("alert.closeDirty.title")),
                                   localizedString(QStringLiteral("alert.closeDirty.message"))
                                       .replace(QStringLiteral("%@"), QStringLiteral("Notes.md")),
                                   {localizedString(QStringLiteral("alert.closeDirty.close")),
                                    localizedString(QStringLiteral("alert.closeDirty.cancel"))}};
        const std::unique_ptr<QMessageBox> box = QtDialogs::makeAlertBox(alert, &f.window());
        box->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        walkWindow(box.get(), QStringLiteral("alert"));
        box->hide();

        // Its address is given to the dialog, so it is declared first and thereby outlives it.
        int chosen = -1;
        const Dialogs::TextPrompt prompt{
            localizedString(QStringLiteral("panel.newProjectFolder")),
            localizedString(QStringLiteral("panel.newProjectFolder.message")),
            localizedString(QStringLiteral("project.untitledFolder")),
            {localizedString(QStringLiteral("command.create")), localizedString(QStringLiteral("command.cancel"))}};
        const std::unique_ptr<QDialog> textPrompt = QtDialogs::makeTextPromptDialog(prompt, &f.window(), &chosen);
        textPrompt->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(textPrompt.get()));
        walkWindow(textPrompt.get(), QStringLiteral("text-prompt"));
        textPrompt->hide();
    }

    // googletest builds a new fixture object for each case, so each one starts with its own
    // AppFixture and no findings from the case before.
    AppFixture f;
    WalkFindings findings;
};

// The window, menus and buttons are checked before walkSheets, which types into the document and
// moves the caret. Layout faults are added as findings, not asserted, so the rest of the case
// still runs.
TEST_P(RealWindowWalk, EveryControlShowsWholeAndEverySheetPaints)
{
    // Below the compact width the layout has no sidebar column whatever the writer chose (the choice is kept for
    // a wider window); at the regular width a sidebar that is open must be shown.
    if (f.content().isCompactLayout() != (f.content().width() < ContentView::compactWidthLimit))
        findings.add(QStringLiteral("window"), QStringLiteral("the layout disagrees with the window's width"));
    if (!f.content().isCompactLayout() && !f.content().sidebar()->isVisible())
        findings.add(QStringLiteral("window"), QStringLiteral("the sidebar is open but not shown"));
    walkWindow(&f.window(), QStringLiteral("window"));
    walkMenus();
    // The menus are brought up to date as they open, so their items now say what is enabled.
    findings.checkActionsAgreeWithButtons(&f.window(), QStringLiteral("window"));
    checkShortcutButtonsAgreeWithTheMenus();
    walkSheets();
}

// Three languages by two themes by two sizes make twelve cases. Language name, theme name and size
// must together be unique, since googletest refuses two cases of one suite with the same name.
const WalkCase walkCases[] = {
    {AppLanguage::english, "en", InterfaceTheme::arcticFrost, "light", {1280, 820}},
    {AppLanguage::english, "en", InterfaceTheme::arcticFrost, "light", {1024, 700}},
    {AppLanguage::english, "en", InterfaceTheme::obsidianJade, "dark", {1280, 820}},
    {AppLanguage::english, "en", InterfaceTheme::obsidianJade, "dark", {1024, 700}},
    {AppLanguage::zhHans, "zh", InterfaceTheme::arcticFrost, "light", {1280, 820}},
    {AppLanguage::zhHans, "zh", InterfaceTheme::arcticFrost, "light", {1024, 700}},
    {AppLanguage::zhHans, "zh", InterfaceTheme::obsidianJade, "dark", {1280, 820}},
    {AppLanguage::zhHans, "zh", InterfaceTheme::obsidianJade, "dark", {1024, 700}},
    {AppLanguage::japanese, "ja", InterfaceTheme::arcticFrost, "light", {1280, 820}},
    {AppLanguage::japanese, "ja", InterfaceTheme::arcticFrost, "light", {1024, 700}},
    {AppLanguage::japanese, "ja", InterfaceTheme::obsidianJade, "dark", {1280, 820}},
    {AppLanguage::japanese, "ja", InterfaceTheme::obsidianJade, "dark", {1024, 700}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RealWindowWalk, ::testing::ValuesIn(walkCases),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                             // googletest allows only letters, digits and underscores in these
                             // names, so "en-light-1280x820" becomes "en_light_1280x820". Test
                             // filters need the underscored form, while pictures and findings keep
                             // the dashes.
                             return caseName(info.param).replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

} // namespace

} // namespace lumaroo
