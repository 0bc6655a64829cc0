/*
 * Checks the main menu bar from its construction to the effects of its items. The fixture empties
 * the string table, hands the workspace's parts and a window to the controller and installs a bar,
 * so expected titles are plain keys unless a test brings in texts. Menus are compared as text rows
 * built from selector, shortcut, data and check mark. Further tests ask the validation function
 * which actions are enabled, run actions by selector or through their items, and check that
 * actions which change the bar have it rebuilt from the event loop, after they return.
 */
#include "app/menus/AppMenuController.h"

#include "app/menus/MenuMnemonics.h"
#include "app/menus/MenuValidation.h"
#include "markdown/page/PreviewPlatform.h"
#include "platform/localization/Localization.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspaceLanguage.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/recovery/WorkspaceFileRecovery.h"
#include "workspace/support/CommandFixture.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The workspace's parts the menus use, as the application hands them over.
MenuWorkspace menuWorkspace(test::CommandFixture& w)
{
    // Filled in by position: the order must match the members of `MenuWorkspace`, and the build
    // settings come last.
    return {w.announcements(), w.documentOperations(), w.writingPreferences(), w.tabs(), w.sheets(), w.publishing(),
            w.language(), w.projects(), w.fileOperations(), w.documentSaves(), w.fileRecovery(), w.editing(),
            w.formattedEdits(), w.formatting(), w.find(), w.exporting(), w.copies(), w.defaultApplication(),
            w.commands(), w.assistant(), w.defaults, w.localization, w.buildSettings()};
}

// The order of the members matters: `parts` is taken from `w`, and the controller, which works on
// both the parts and the window, is declared last so that it is destroyed first.
struct MenuFixture {
    test::CommandFixture w;
    MenuWorkspace parts;
    QMainWindow window;
    AppMenuController controller;
    explicit MenuFixture(const QString& testBuildLabel = QString())
        : w(testBuildLabel), parts(menuWorkspace(w))
    {
        // Every key stands for itself, whatever language an earlier test left installed.
        installLocalizedStringTable({});
        // The parts and the window come first, because the installation builds the bar from the
        // one and puts it on the other.
        controller.setWorkspace(parts);
        controller.setMainWindow(&window);
        controller.installMainMenu();
    }
    QMenuBar* bar() const { return controller.installedMainMenu(); }
    QStringList topTitles() const
    {
        QStringList titles;
        for (QAction* item : bar()->actions())
            titles.append(MenuMnemonics::plainTitle(item->text()));
        return titles;
    }
    // Looks a menu up by its title in the language installed now. A bar built before a change of
    // texts can thus give null, as can a menu left out of the bar, such as the publishing menu
    // while publishing is off.
    QMenu* menu(const QString& titleKey) const
    {
        const QString title = localizedString(titleKey);
        for (QAction* item : bar()->actions()) {
            if (MenuMnemonics::plainTitle(item->text()) == title)
                return item->menu();
        }
        return nullptr;
    }
    // "action|shortcut|data|checked" per item of the menu, separators as "-".
    static QStringList rows(const QMenu* menu)
    {
        // For example, a checked platform item gives "selectPlatform:|Ctrl+Alt+1|standard|on", and
        // a submenu gives ">" with its title and is not entered.
        QStringList rows;
        for (const QAction* item : menu->actions()) {
            if (item->isSeparator()) {
                rows.append(QStringLiteral("-"));
                continue;
            }
            if (item->menu()) {
                rows.append(QStringLiteral(">") + MenuMnemonics::plainTitle(item->text()));
                continue;
            }
            // The bar after the name is written even without a shortcut, so "export:||html" reads
            // as no shortcut and the data "html".
            QString row = item->objectName() + QLatin1Char('|') + item->shortcut().toString();
            // Data and check mark are added only where the item has them, so a plain item ends
            // after its shortcut.
            if (item->data().isValid())
                row += QLatin1Char('|') + item->data().toString();
            if (item->isCheckable())
                row += item->isChecked() ? QStringLiteral("|on") : QStringLiteral("|off");
            rows.append(row);
        }
        return rows;
    }
    QAction* action(const QString& name, const QVariant& data = {}) const
    {
        // The search goes through submenus as well. Without `data` the first item of that name is
        // returned, so a name shared by several items, such as "selectPlatform:", needs its data
        // to be told apart.
        for (QAction* item : bar()->findChildren<QAction*>()) {
            if (item->objectName() == name && (!data.isValid() || item->data() == data))
                return item;
        }
        return nullptr;
    }
    void openTab(const QString& text = QStringLiteral("# Title\n")) { w.openUntitled(text); }
};

} // namespace

TEST(MainMenu, TopLevelOrderFollowsPublishingAndTheBuild)
{
    // One row per tested combination of publishing, Chinese platforms and build label, with the
    // titles and rows expected for it. `publishMenuPlatforms` holds just the head of the
    // publishing menu; the rest does not depend on the case and is checked below.
    struct Case {
        bool publishing;
        bool chinese;
        QString label;
        QStringList top;
        QStringList applicationMenu;
        QStringList publishMenuPlatforms;
    };
    const QStringList withoutPublishing{"Lumaroo Markdown", "menu.file",   "menu.editSystem", "menu.view",
                                        "menu.editor",      "menu.export", "menu.workspace",  "menu.appearance",
                                        "menu.window",      "menu.help"};
    QStringList withPublishing = withoutPublishing;
    // Index 4 lies after "menu.view", so the publishing menu stands between it and "menu.editor"
    // and the later menus move one place on.
    withPublishing.insert(4, QStringLiteral("menu.publishPreview"));
    const QStringList fullApplication{"orderFrontStandardAboutPanel:|",
                                      "checkForUpdates:|",
                                      "-",
                                      "openSettings:|Ctrl+,",
                                      "setDefaultMarkdownApp:|",
                                      "-",
                                      "terminate:|Ctrl+Q"};
    // A build with a label has neither the update check nor the choice of default application, and
    // its separators close up around the settings item.
    const QStringList testApplication{"orderFrontStandardAboutPanel:|", "-", "openSettings:|Ctrl+,", "-",
                                      "terminate:|Ctrl+Q"};
    const Case cases[] = {
        {false, false, {}, withoutPublishing, fullApplication, {}},
        {false, false, QStringLiteral("beta"), withoutPublishing, testApplication, {}},
        {true, false, {}, withPublishing, fullApplication, {"selectPlatform:|Ctrl+Alt+1|standard|on"}},
        {true,
         true,
         {},
         withPublishing,
         fullApplication,
         {"selectPlatform:|Ctrl+Alt+1|standard|off", "selectPlatform:|Ctrl+Alt+2|zhihu|off",
          "selectPlatform:|Ctrl+Alt+3|toutiao|off", "selectPlatform:|Ctrl+Alt+4|wechat|on"}},
    };
    for (const Case& c : cases) {
        MenuFixture f(c.label);
        f.w.preferences->setPublishingEnabled(c.publishing);
        f.w.preferences->setShowsChinesePlatforms(c.chinese);
        // Chosen in each case, even where the Chinese platforms are hidden, so that the menu has
        // to fall back to the standard one there: its single platform row is then marked "on".
        f.w->publishing().setSelectedPlatform(PreviewPlatform::wechat);
        // The fixture's bar was built with the earlier preferences; this one is built with those
        // set just above.
        f.controller.installMainMenu();
        EXPECT_EQ(f.topTitles(), c.top) << c.label.toStdString() << c.publishing << c.chinese;
        EXPECT_EQ(MenuFixture::rows(f.bar()->actions().first()->menu()), c.applicationMenu);
        if (!c.publishing)
            continue;
        const QStringList publish = MenuFixture::rows(f.menu(QStringLiteral("menu.publishPreview")));
        // The first rows are the platforms, one or four of them. The same number is the offset
        // from which the common rest is compared below.
        EXPECT_EQ(publish.mid(0, c.publishMenuPlatforms.size()), c.publishMenuPlatforms) << c.chinese;
        // The copy and export items name the effective platform: standard while wechat is hidden.
        const PreviewPlatform effective = c.chinese ? PreviewPlatform::wechat : PreviewPlatform::standard;
        const QAction* copyItem = f.action(QStringLiteral("copyPlatformContent:"));
        ASSERT_NE(copyItem, nullptr);
        EXPECT_EQ(MenuMnemonics::plainTitle(copyItem->text()), previewPlatformCopyTitleKey(effective))
            << "no text: the key shows";
        EXPECT_EQ(publish.mid(c.publishMenuPlatforms.size()),
                  (QStringList{"-", "copyPlatformContent:|Ctrl+Alt+C", "runPreflight:|Ctrl+Alt+P", "-",
                               "exportForPlatform:||html", "exportForPlatform:||pdf", "exportForPlatform:||longImage",
                               "exportForPlatform:||docx"}));
    }
}

TEST(MainMenu, FileEditorAndWorkspaceMenusCarryTheirLinuxShortcuts)
{
    // No label and no preference is set, so these rows are the menus of a plain build with
    // publishing off.
    MenuFixture f;
    EXPECT_EQ(MenuFixture::rows(f.menu(QStringLiteral("menu.file"))), (QStringList{"newDocument:|Ctrl+N",
                                                                                   "openDocument:|Ctrl+O",
                                                                                   "openProject:|Ctrl+Alt+O",
                                                                                   "openContainingFolderAsProject:|",
                                                                                   "-",
                                                                                   "newProjectFile:|Ctrl+Alt+N",
                                                                                   "newProjectFolder:|Ctrl+Alt+Shift+N",
                                                                                   "showProjectInFinder:|",
                                                                                   "closeProject:|",
                                                                                   "closeProjectAndTabs:|",
                                                                                   "-",
                                                                                   "save:|Ctrl+S",
                                                                                   "saveAs:|Ctrl+Shift+S",
                                                                                   "reauthorizeFileAccess:|",
                                                                                   "authorizeImageAccess:|",
                                                                                   "saveToICloud:|Ctrl+Shift+I",
                                                                                   "openICloudLibraryAsProject:|",
                                                                                   "revealICloudFolderInFinder:|",
                                                                                   "renameDocument:|Ctrl+Shift+R",
                                                                                   "showVersionHistory:|",
                                                                                   "showFileRecoveryManager:|",
                                                                                   "-",
                                                                                   "printPreview:|Ctrl+P",
                                                                                   "-",
                                                                                   "closeCurrentTab:|Ctrl+W",
                                                                                   "closeOtherTabs:|",
                                                                                   "closeAllTabs:|Ctrl+Alt+W"}));
    EXPECT_EQ(MenuFixture::rows(f.menu(QStringLiteral("menu.editSystem"))),
              (QStringList{"undo:|Ctrl+Z", "redo:|Ctrl+Shift+Z", "-", "cut:|Ctrl+X", "copy:|Ctrl+C", "paste:|Ctrl+V",
                           "selectAll:|Ctrl+A"}));
    EXPECT_EQ(MenuFixture::rows(f.menu(QStringLiteral("menu.view"))), (QStringList{"toggleFullScreen:|F11"}))
        << "without the visual editor there is no lone source choice";
    EXPECT_EQ(
        MenuFixture::rows(f.menu(QStringLiteral("menu.editor"))),
        (QStringList{"openFind:|Ctrl+F", "findNext:|Ctrl+G", "findPrevious:|Ctrl+Shift+G", "goToLine:|Ctrl+L", "-",
                     "applyBold:|Ctrl+B", "applyItalic:|Ctrl+I", "-", "insertImage:|", "authorizeImageAccess:|",
                     "refreshImages:|Ctrl+Alt+Shift+R", "-", ">command.quickInsertMenu"}));
    // The submenu belongs to the last item of the editor menu; it is not in the bar itself, where
    // `menu` looks.
    const QMenu* quick = f.menu(QStringLiteral("menu.editor"))->actions().last()->menu();
    EXPECT_EQ(MenuFixture::rows(quick), (QStringList{"insertSlashCommand:||heading1", "insertSlashCommand:||heading2",
                                                     "insertSlashCommand:||heading3", "insertSlashCommand:||quote",
                                                     "insertSlashCommand:||codeBlock", "insertSlashCommand:||taskList",
                                                     "insertSlashCommand:||table", "insertSlashCommand:||image"}));
    EXPECT_EQ(MenuFixture::rows(f.menu(QStringLiteral("menu.export"))),
              (QStringList{"copyMarkdown:|", "copyAsRichText:|", "-", "export:||html", "export:||pdf",
                           "export:||longImage", "export:||docx"}));
    EXPECT_EQ(
        MenuFixture::rows(f.menu(QStringLiteral("menu.workspace"))),
        (QStringList{"openCommandPalette:|Ctrl+K", "selectPreviousTab:|Ctrl+Shift+[", "selectNextTab:|Ctrl+Shift+]",
                     "-", "toggleFocusMode:|Ctrl+Shift+F", "toggleTypewriterMode:|Ctrl+Shift+T"}));
    // Two groups in one menu, each with its own mark: the first theme and the system language are
    // on at the start.
    EXPECT_EQ(MenuFixture::rows(f.menu(QStringLiteral("menu.appearance"))),
              (QStringList{"selectInterfaceTheme:||obsidianJade|on", "selectInterfaceTheme:||arcticFrost|off",
                           "selectInterfaceTheme:||sapphireNight|off", "selectInterfaceTheme:||warmQuartz|off",
                           "selectInterfaceTheme:||crystal|off", "-", "selectLanguage:||system|on",
                           "selectLanguage:||zh-Hans|off", "selectLanguage:||en|off", "selectLanguage:||ja|off"}));
    EXPECT_EQ(MenuFixture::rows(f.menu(QStringLiteral("menu.window"))), (QStringList{"performMiniaturize:|Ctrl+M"}));
    // Both items share one selector, and just the first has a shortcut.
    EXPECT_EQ(MenuFixture::rows(f.menu(QStringLiteral("menu.help"))),
              (QStringList{"openHelpGuide:|F1", "openHelpGuide:|"}));
}

TEST(MainMenu, AfterALanguageChangeEveryTitleIsInTheNewLanguage)
{
    MenuFixture f;
    // Four keys get a text; the others still stand for themselves. The bar keeps its old titles
    // until it is ensured again below.
    installLocalizedStringTable({{QStringLiteral("menu.file"), QStringLiteral("Datei")},
                                 {QStringLiteral("menu.export"), QStringLiteral("Exportieren")},
                                 {QStringLiteral("menu.appearance"), QStringLiteral("Darstellung")},
                                 {QStringLiteral("command.save"), QStringLiteral("Sichern")}});
    EXPECT_FALSE(AppMenuController::mainMenuHasExpectedTitles(f.bar())) << "built before the change";
    // Kept to compare addresses: a bar in the wrong language is replaced as a whole, not retitled
    // in place.
    QMenuBar* old = f.bar();
    f.controller.ensureMainMenuInstalled();
    EXPECT_NE(f.bar(), old);
    EXPECT_TRUE(AppMenuController::mainMenuHasExpectedTitles(f.bar()));
    EXPECT_EQ(f.topTitles().first(), QStringLiteral("Lumaroo Markdown")) << "the name is the same in every language";
    EXPECT_EQ(f.topTitles().at(1), QStringLiteral("Datei"));
    EXPECT_EQ(MenuMnemonics::plainTitle(f.action(QStringLiteral("save:"))->text()), QStringLiteral("Sichern"));
    // Titles would be equal after a needless rebuild too, so the count of installations is
    // compared.
    const int installs = f.controller.mainMenuInstallCount();
    f.controller.ensureMainMenuInstalled();
    EXPECT_EQ(f.controller.mainMenuInstallCount(), installs) << "an installed bar in the right language stays";

    // A bar that another component put on the window is replaced by ours.
    f.window.setMenuBar(new QMenuBar());
    f.controller.ensureMainMenuInstalled();
    // `menuWidget` is read because `menuBar` would create an empty bar if the window had none.
    EXPECT_EQ(f.window.menuWidget(), f.bar());
    installLocalizedStringTable({});
}

TEST(MenuValidation, TheTableFollowsTabsProjectsAndPublishing)
{
    MenuFixture f;
    // Asks the validation function itself, without menu items, so actions can be tested that the
    // current bar does not offer.
    const auto enabled = [&](const char* action, const QVariant& data = {}) {
        return isMenuActionEnabled(QString::fromLatin1(action), data, &f.parts);
    };
    // No tab.
    for (const char* action : {"save:", "openFind:", "applyBold:", "export:", "closeCurrentTab:", "goToLine:",
                               "closeOtherTabs:", "newProjectFile:", "copyPlatformContent:"})
        EXPECT_FALSE(enabled(action)) << action;
    // These need no document. "undo:" belongs to the focused widget rather than to a tab, and an
    // empty selector counts as enabled.
    for (const char* action : {"newDocument:", "openDocument:", "openSettings:", "openCommandPalette:",
                               "selectInterfaceTheme:", "undo:", ""})
        EXPECT_TRUE(enabled(action)) << action;
    EXPECT_FALSE(enabled("insertSlashCommand:", QStringLiteral("heading1")));
    EXPECT_FALSE(enabled("togglePublishingTools:"));
    EXPECT_FALSE(enabled("checkForUpdates:")) << "no updater on this platform";
    EXPECT_TRUE(enabled("showFileRecoveryManager:")) << "with or without tabs";
    for (const char* action : {"saveToICloud:", "openICloudLibraryAsProject:", "revealICloudFolderInFinder:"})
        EXPECT_FALSE(enabled(action)) << action << ": no iCloud container on this platform";

    f.openTab();
    EXPECT_TRUE(enabled("save:"));
    EXPECT_FALSE(enabled("saveToICloud:")) << "not even with a tab open";
    EXPECT_TRUE(enabled("goToLine:"));
    EXPECT_TRUE(enabled("insertSlashCommand:", QStringLiteral("heading1")));
    // An open tab is not enough: the data must also be the name of a known command. An unknown
    // name, a number and no data at all are each refused.
    EXPECT_FALSE(enabled("insertSlashCommand:", QStringLiteral("heading9")));
    EXPECT_FALSE(enabled("insertSlashCommand:", QVariant(3)));
    EXPECT_FALSE(enabled("insertSlashCommand:"));
    EXPECT_FALSE(enabled("closeOtherTabs:")) << "one tab";
    EXPECT_FALSE(enabled("insertImage:")) << "its panel is not installed";
    f.openTab();
    EXPECT_TRUE(enabled("closeOtherTabs:"));

    EXPECT_FALSE(enabled("showProjectInFinder:"));
    ProjectFolder project;
    project.url = f.w.url(QStringLiteral("project"));
    f.w->projects().setSelectedProject(project);
    EXPECT_TRUE(enabled("showProjectInFinder:"));
    EXPECT_TRUE(enabled("closeProjectAndTabs:"));

    // Publishing has not been turned on yet, so even the standard platform cannot be chosen.
    EXPECT_FALSE(enabled("selectPlatform:", QStringLiteral("standard")));
    EXPECT_FALSE(enabled("runPreflight:"));
    f.w.preferences->setPublishingEnabled(true);
    EXPECT_TRUE(enabled("selectPlatform:", QStringLiteral("standard")));
    EXPECT_TRUE(enabled("runPreflight:"));
    EXPECT_TRUE(enabled("exportForPlatform:", QStringLiteral("pdf")));
    // Publishing stays on here, so the refusal of the platform below comes from the hidden Chinese
    // platforms alone.
    f.w.preferences->setShowsChinesePlatforms(false);
    EXPECT_FALSE(enabled("selectPlatform:", QStringLiteral("zhihu"))) << "hidden platform";
    // Without the visual editor the source editor is the one that can be chosen.
    EXPECT_FALSE(enabled("selectEditorExperience:", QStringLiteral("visual")));
    EXPECT_TRUE(enabled("selectEditorExperience:", QStringLiteral("source")));
    // A null workspace is allowed and disables the action, so a caller may ask before one is set.
    EXPECT_FALSE(isMenuActionEnabled(QStringLiteral("save:"), {}, nullptr)) << "no workspace";
}

TEST(MenuValidation, ActionsFollowTheWorkspaceAndADisabledShortcutDoesNothing)
{
    MenuFixture f;
    const test::EnglishTexts english(f.w.localization);
    // The fixture's bar was built before the English texts were asked for, so it is built again.
    f.controller.installMainMenu();
    EXPECT_FALSE(f.action(QStringLiteral("save:"))->isEnabled());
    EXPECT_TRUE(f.action(QStringLiteral("openDocument:"))->isEnabled());

    f.window.resize(400, 300);
    f.window.show();
    f.window.activateWindow();
    // Key shortcuts reach the menu's items just while their window is active, so the test stops
    // here if it never becomes so.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));

    // Ctrl+S with no tab: the item is disabled, so its shortcut runs nothing and says nothing.
    f.w->status().setStatusMessage(QString());
    QTest::keyClick(&f.window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(f.w->status().statusMessage().isEmpty());
    EXPECT_TRUE(f.w.dialogs.script.saveLocationChoices.isEmpty());

    // Ctrl+O shows the open panel (cancelled by the script).
    QTest::keyClick(&f.window, Qt::Key_O, Qt::ControlModifier);
    // The script records each panel asked for, so the count tells that the shortcut reached the
    // open command once.
    EXPECT_EQ(f.w.dialogs.script.fileChoices.size(), 1);

    // A tab opens: the workspace announces it and Save is enabled at once; Ctrl+S runs Save As for the
    // untitled tab, whose panel the script cancels.
    f.openTab();
    // Read without an event turn in between: the item must be updated within the opening of the
    // tab.
    EXPECT_TRUE(f.action(QStringLiteral("save:"))->isEnabled());
    QTest::keyClick(&f.window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(f.w.dialogs.script.saveLocationChoices.size(), 1);
}

TEST(MenuActions, SelectorsReachTheirOperations)
{
    MenuFixture f;
    const test::EnglishTexts english(f.w.localization);
    f.w.openFile(f.w.writeFile(QStringLiteral("a.md"), "a\n"));
    f.w.openFile(f.w.writeFile(QStringLiteral("b.md"), "b\n"));
    EXPECT_EQ(f.w->tabs().sessions().size(), 2);
    // Performed by selector, without an item whose disabled state could stop it, here and in the
    // steps below.
    f.controller.performMenuAction(QStringLiteral("closeOtherTabs:"));
    f.w.finishHistory();
    EXPECT_EQ(f.w->tabs().sessions().size(), 1);

    f.controller.performMenuAction(QStringLiteral("openCommandPalette:"));
    EXPECT_TRUE(f.w->sheets().isCommandPaletteVisible());
    f.controller.performMenuAction(QStringLiteral("goToLine:"));
    EXPECT_TRUE(f.w->sheets().isGoToLinePromptVisible());
    f.controller.performMenuAction(QStringLiteral("toggleFocusMode:"));
    EXPECT_TRUE(f.w->sheets().isFocusMode());
    f.controller.performMenuAction(QStringLiteral("toggleTypewriterMode:"));
    EXPECT_TRUE(f.w->sheets().isTypewriterMode());
    f.controller.performMenuAction(QStringLiteral("showFileRecoveryManager:"));
    EXPECT_TRUE(f.w->sheets().isFileRecoveryManagerVisible());
    // Showing the manager may start work on its queue; it is left to finish before the later
    // steps.
    f.w->fileRecovery().fileRecoveryQueue().waitForIdle();

    // Show Project without a project: nothing, not even a status.
    f.w->status().setStatusMessage(QString());
    QList<QUrl> revealed;
    // Stands in for the system's file manager and collects the URLs it would be given, so a reveal
    // can be checked without opening a window.
    f.w->commands().setFileManagerRevealer([&](const QUrl& url) { revealed.append(url); });
    f.controller.performMenuAction(QStringLiteral("showProjectInFinder:"));
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_TRUE(f.w->status().statusMessage().isEmpty());
    ProjectFolder project;
    project.url = f.w.url(QStringLiteral("project"));
    f.w->projects().setSelectedProject(project);
    f.controller.performMenuAction(QStringLiteral("showProjectInFinder:"));
    EXPECT_EQ(revealed, QList<QUrl>{project.url});

    // Close Project keeps the tabs.
    f.controller.performMenuAction(QStringLiteral("closeProject:"));
    EXPECT_FALSE(f.w->projects().selectedProject());
    EXPECT_EQ(f.w->tabs().sessions().size(), 1);

    // A quick insertion reaches the active tab.
    f.controller.performMenuAction(QStringLiteral("insertSlashCommand:"), QStringLiteral("quote"));
    EXPECT_TRUE(f.w->tabs().activeSession().text().contains(QStringLiteral(">"))) << f.w->tabs().activeSession().text().toStdString();
}

TEST(MenuActions, AStaleRepresentedObjectDoesNothing)
{
    MenuFixture f;
    // The tab gives insertions and exports something to act on, so that the refusal is due to the
    // data and not to a missing document.
    f.openTab();
    f.w->status().setStatusMessage(QString());
    const QString before = f.w->tabs().activeSession().text();
    // Together with the status, the text and the language, the count of installations shows that
    // nothing happened: a rebuild would raise it.
    const int installs = f.controller.mainMenuInstallCount();
    for (const char* action : {"selectPlatform:", "selectLanguage:", "insertSlashCommand:", "export:",
                               "exportForPlatform:", "selectEditorExperience:", "selectInterfaceTheme:"}) {
        // No data, data of the wrong type and an unknown name. The seven actions with these three
        // make twenty-one pairs, less the theme with its string, so twenty are performed.
        for (const QVariant& object : {QVariant(), QVariant(7), QVariant(QStringLiteral("nothing"))}) {
            if (QLatin1String(action) == QLatin1String("selectInterfaceTheme:") &&
                object.typeId() == QMetaType::QString)
                continue; // any string is a theme choice
            f.controller.performMenuAction(QString::fromLatin1(action), object);
            // Rebuilds are posted to the event loop, so one started by a stale item would stay out
            // of the count without this turn.
            QCoreApplication::processEvents();
        }
    }
    EXPECT_TRUE(f.w->status().statusMessage().isEmpty());
    EXPECT_EQ(f.controller.mainMenuInstallCount(), installs);
    EXPECT_EQ(f.w->tabs().activeSession().text(), before);
    EXPECT_EQ(f.w->language().appLanguage(), AppLanguage::system);
}

TEST(MenuActions, TheRebuildingActionsRebuildAfterTheyReturn)
{
    MenuFixture f;
    f.openTab();
    struct Case {
        const char* action;
        QVariant object;
    };
    const Case cases[] = {{"selectPlatform:", QStringLiteral("zhihu")},
                          {"togglePublishingTools:", {}},
                          {"copyPlatformContent:", {}},
                          {"selectInterfaceTheme:", QStringLiteral("arcticFrost")},
                          {"selectLanguage:", QStringLiteral("en")}};
    // The order counts: the platform is chosen while publishing is still off, and the next action
    // turns publishing on.
    for (const Case& c : cases) {
        const int installs = f.controller.mainMenuInstallCount();
        // Becomes null by itself when the bar is deleted, which a plain pointer could not tell.
        QPointer<QMenuBar> old = f.bar();
        // Through the item itself, as a click does: the bar must outlive the action's own signal.
        QAction* item = f.action(QString::fromLatin1(c.action), c.object);
        // An item missing from the current bar, as the platform items are while publishing is off,
        // is performed by selector instead.
        if (item)
            item->trigger();
        else
            f.controller.performMenuAction(QString::fromLatin1(c.action), c.object);
        EXPECT_EQ(f.controller.mainMenuInstallCount(), installs) << c.action << ": deferred while the action runs";
        QCoreApplication::processEvents();
        // Processing events leaves deferred deletions alone, so these are sent explicitly;
        // otherwise the old bar would still exist at the check below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_GT(f.controller.mainMenuInstallCount(), installs) << c.action;
        EXPECT_TRUE(old.isNull()) << c.action << ": the old bar is deleted later";
    }
    // The last two actions left their values behind, so they did their work as well as rebuilding
    // the bar.
    EXPECT_EQ(f.w.defaults.string(QStringLiteral("interfaceTheme")), QStringLiteral("arcticFrost"));
    EXPECT_EQ(f.w->language().appLanguage(), AppLanguage::english);
    // Platform chosen while publishing was off: refused with a status.
    EXPECT_EQ(f.w->publishing().selectedPlatform(), PreviewPlatform::standard);
    // Back to the system language, since the installed texts are shared by the whole process.
    f.w->language().adoptAppLanguage(AppLanguage::system);
}

TEST(MenuActions, TheAppearanceMarksFollowAThemeChosenElsewhere)
{
    MenuFixture f;
    // Written straight into the settings, so no menu action has a chance to move the mark.
    f.w.defaults.set(QStringLiteral("interfaceTheme"), QStringLiteral("crystal"));
    // Opening the menu would send this signal; the marks are brought in line with the settings at
    // that moment.
    emit f.controller.appearanceSubmenu()->aboutToShow();
    EXPECT_TRUE(f.action(QStringLiteral("selectInterfaceTheme:"), QStringLiteral("crystal"))->isChecked());
    EXPECT_FALSE(f.action(QStringLiteral("selectInterfaceTheme:"), QStringLiteral("obsidianJade"))->isChecked());
    // A name that is no known theme is shown as "obsidianJade", the theme that is also marked at
    // the start.
    f.w.defaults.set(QStringLiteral("interfaceTheme"), QStringLiteral("unknown"));
    emit f.controller.appearanceSubmenu()->aboutToShow();
    EXPECT_TRUE(f.action(QStringLiteral("selectInterfaceTheme:"), QStringLiteral("obsidianJade"))->isChecked());
}

TEST(MenuActions, TheEditMenuActsOnTheFocusedWidget)
{
    MenuFixture f;
    // The window takes ownership of the field as its central widget, so the test does not delete
    // it.
    auto* field = new QLineEdit(QStringLiteral("abc"));
    f.window.setCentralWidget(field);
    f.window.show();
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    // No tab is open, so the actions have just the field to work on. The steps build on each
    // other: cutting needs the selection, and undo brings back what was cut.
    f.controller.performMenuAction(QStringLiteral("selectAll:"));
    EXPECT_EQ(field->selectedText(), QStringLiteral("abc"));
    f.controller.performMenuAction(QStringLiteral("cut:"));
    EXPECT_TRUE(field->text().isEmpty());
    f.controller.performMenuAction(QStringLiteral("undo:"));
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
}

} // namespace lumaroo
