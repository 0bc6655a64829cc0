// The menu bar: built from scratch in the current language and installed on the main window.

#include "app/menus/AppMenuController.h"

#include "app/shortcuts/MenuShortcuts.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WritingPreferences.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace lumaroo {

namespace {

QString text(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

} // namespace

void AppMenuController::setMainWindow(QMainWindow* window)
{
    m_mainWindow = window;
}

QAction* AppMenuController::addItem(QMenu* menu, const QString& title, const QString& action,
                                    const QVariant& representedObject)
{
    auto* item = menu->addAction(title);
    item->setObjectName(action);
    item->setData(representedObject);
    // Linux has no application menu that Qt could move items into.
    item->setMenuRole(QAction::NoRole);
    const QKeySequence shortcut = MenuShortcuts::forAction(action);
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    QPointer<QAction> weakItem(item);
    connect(item, &QAction::triggered, this, [this, weakItem] {
        if (weakItem)
            performMenuAction(weakItem->objectName(), weakItem->data());
    });
    return item;
}

QMenu* AppMenuController::addTopLevelMenu(QMenuBar* bar, const QString& title)
{
    auto* menu = new QMenu(title, bar);
    bar->addMenu(menu);
    // Nothing is asked before a menu opens, so the rules are applied here and on every change.
    connect(menu, &QMenu::aboutToShow, this, &AppMenuController::validateMenuItems);
    return menu;
}

void AppMenuController::requestMainMenuRebuild()
{
    if (m_actionDepth == 0 && !QApplication::activePopupWidget()) {
        installMainMenu();
        return;
    }
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        if (QApplication::activePopupWidget()) {
            // A menu is still open: look again shortly rather than replace the bar under it.
            m_rebuildPending = true;
            QTimer::singleShot(100, this, [this] {
                m_rebuildPending = false;
                requestMainMenuRebuild();
            });
            return;
        }
        installMainMenu();
    });
}

void AppMenuController::installMainMenu()
{
    if (!m_workspace || !m_mainWindow)
        return;
    auto* bar = new QMenuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    makeApplicationMenu(bar);
    makeFileMenu(bar);
    makeEditMenu(bar);
    makeViewMenu(bar);
    if (m_workspace->writingPreferences().publishingEnabled())
        makePublishPreviewMenu(bar);
    makeEditorMenu(bar);
    makeExportMenu(bar);
    makeWorkspaceMenu(bar);
    makeAppearanceMenu(bar);
    makeWindowMenu(bar);
    makeHelpMenu(bar);
    // The window hides the old bar and deletes it later, never while its signal runs.
    m_mainWindow->setMenuBar(bar);
    m_installedMainMenu = bar;
    ++m_installCount;
    validateMenuItems();
    refreshAppearanceCheckmarks();
    emit mainMenuInstalled();
}

void AppMenuController::makeApplicationMenu(QMenuBar* bar)
{
    const QString name = text("app.name");
    const AppLocalization& localization = m_workspace->services().localization;
    QMenu* menu = addTopLevelMenu(bar, name);
    addItem(menu, localization.localizedFormat(QStringLiteral("menuItem.about"), {name}),
            QStringLiteral("orderFrontStandardAboutPanel:"));
    const bool testBuild = m_workspace->services().build.isTestBuild();
    if (!testBuild)
        addItem(menu, text("menuItem.checkForUpdates"), QStringLiteral("checkForUpdates:"));
    menu->addSeparator();
    addItem(menu, text("menuItem.settings"), QStringLiteral("openSettings:"));
    if (!testBuild)
        addItem(menu, text("command.setDefaultMarkdownApp"), QStringLiteral("setDefaultMarkdownApp:"));
    menu->addSeparator();
    addItem(menu, localization.localizedFormat(QStringLiteral("menuItem.quit"), {name}), QStringLiteral("terminate:"));
}

void AppMenuController::makeFileMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, text("menu.file"));
    addItem(menu, text("command.newDocument"), QStringLiteral("newDocument:"));
    addItem(menu, text("command.open.ellipsis"), QStringLiteral("openDocument:"));
    addItem(menu, text("command.openProjectFolder.ellipsis"), QStringLiteral("openProject:"));
    addItem(menu, text("command.openContainingFolderAsProject"), QStringLiteral("openContainingFolderAsProject:"));
    menu->addSeparator();
    addItem(menu, text("command.newProjectFile"), QStringLiteral("newProjectFile:"));
    addItem(menu, text("command.newProjectFolder"), QStringLiteral("newProjectFolder:"));
    addItem(menu, text("command.showProjectInFinder"), QStringLiteral("showProjectInFinder:"));
    addItem(menu, text("command.closeProject"), QStringLiteral("closeProject:"));
    addItem(menu, text("command.closeProjectAndTabs"), QStringLiteral("closeProjectAndTabs:"));
    menu->addSeparator();
    addItem(menu, text("command.save"), QStringLiteral("save:"));
    addItem(menu, text("command.saveAs.ellipsis"), QStringLiteral("saveAs:"));
    addItem(menu, text("menu.file.reauthorizeAccess"), QStringLiteral("reauthorizeFileAccess:"));
    addItem(menu, text("menu.file.authorizeImageAccess"), QStringLiteral("authorizeImageAccess:"));
    addItem(menu, text("command.saveToICloud.ellipsis"), QStringLiteral("saveToICloud:"));
    addItem(menu, text("command.openICloudLibraryAsProject"), QStringLiteral("openICloudLibraryAsProject:"));
    addItem(menu, text("command.revealICloudFolderInFinder"), QStringLiteral("revealICloudFolderInFinder:"));
    addItem(menu, text("command.rename.ellipsis"), QStringLiteral("renameDocument:"));
    addItem(menu, text("command.versionHistory.ellipsis"), QStringLiteral("showVersionHistory:"));
    addItem(menu, text("file.recovery.manager.title"), QStringLiteral("showFileRecoveryManager:"));
    menu->addSeparator();
    addItem(menu, text("command.print.ellipsis"), QStringLiteral("printPreview:"));
    menu->addSeparator();
    addItem(menu, text("command.closeCurrentTab"), QStringLiteral("closeCurrentTab:"));
    addItem(menu, text("command.closeOtherTabs"), QStringLiteral("closeOtherTabs:"));
    addItem(menu, text("command.closeAllTabs"), QStringLiteral("closeAllTabs:"));
}

void AppMenuController::makeEditMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, text("menu.editSystem"));
    addItem(menu, text("menuItem.undo"), QStringLiteral("undo:"));
    addItem(menu, text("menuItem.redo"), QStringLiteral("redo:"));
    menu->addSeparator();
    addItem(menu, text("menuItem.cut"), QStringLiteral("cut:"));
    addItem(menu, text("menuItem.copy"), QStringLiteral("copy:"));
    addItem(menu, text("menuItem.paste"), QStringLiteral("paste:"));
    addItem(menu, text("menuItem.selectAll"), QStringLiteral("selectAll:"));
}

void AppMenuController::makeViewMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, text("menu.view"));
    const WritingPreferences& preferences = m_workspace->writingPreferences();
    if (preferences.visualEditorAvailable()) {
        for (EditorExperience experience : {EditorExperience::visual, EditorExperience::source}) {
            const QString raw = editorExperienceRawValue(experience);
            QAction* item = addItem(menu, localizedString(QStringLiteral("settings.editing.") + raw),
                                    QStringLiteral("selectEditorExperience:"), raw);
            item->setCheckable(true);
            item->setChecked(experience == preferences.preferredEditorExperience());
        }
        menu->addSeparator();
    }
    addItem(menu, text("menuItem.enterFullScreen"), QStringLiteral("toggleFullScreen:"));
}

void AppMenuController::makePublishPreviewMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, text("menu.publishPreview"));
    const PreviewPlatform effective = m_workspace->effectivePublishingPlatform();
    int position = 0;
    for (PreviewPlatform platform : previewPlatformAllCases) {
        if (!m_workspace->isPreviewPlatformVisible(platform))
            continue;
        ++position;
        QAction* item = addItem(menu, previewPlatformTitle(platform), QStringLiteral("selectPlatform:"),
                                previewPlatformRawValue(platform));
        item->setShortcut(MenuShortcuts::forPlatformItem(position));
        item->setCheckable(true);
        item->setChecked(platform == effective);
    }
    menu->addSeparator();
    addItem(menu, previewPlatformCopyTitle(effective), QStringLiteral("copyPlatformContent:"));
    addItem(menu, text("command.preflight"), QStringLiteral("runPreflight:"));
    menu->addSeparator();
    const AppLocalization& localization = m_workspace->services().localization;
    for (ExportFormat format : exportFormatAllCases) {
        addItem(menu,
                localization.localizedFormat(QStringLiteral("publishing.exportForPlatform"),
                                             {exportFormatTitle(format), previewPlatformTitle(effective)}),
                QStringLiteral("exportForPlatform:"), exportFormatRawValue(format));
    }
}

void AppMenuController::makeEditorMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, text("menu.editor"));
    addItem(menu, text("command.findReplace"), QStringLiteral("openFind:"));
    addItem(menu, text("command.findNext"), QStringLiteral("findNext:"));
    addItem(menu, text("command.findPrevious"), QStringLiteral("findPrevious:"));
    addItem(menu, text("command.goToLine"), QStringLiteral("goToLine:"));
    menu->addSeparator();
    addItem(menu, text("command.bold"), QStringLiteral("applyBold:"));
    addItem(menu, text("command.italic"), QStringLiteral("applyItalic:"));
    menu->addSeparator();
    addItem(menu, text("command.insertImage.ellipsis"), QStringLiteral("insertImage:"));
    addItem(menu, text("menu.file.authorizeImageAccess"), QStringLiteral("authorizeImageAccess:"));
    addItem(menu, text("menu.editor.refreshImages"), QStringLiteral("refreshImages:"));
    menu->addSeparator();
    makeQuickInsertMenu(menu);
}

void AppMenuController::makeQuickInsertMenu(QMenu* editor)
{
    auto* menu = new QMenu(text("command.quickInsertMenu"), editor);
    editor->addMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, &AppMenuController::validateMenuItems);
    for (SlashCommand command :
         {SlashCommand::heading1, SlashCommand::heading2, SlashCommand::heading3, SlashCommand::quote,
          SlashCommand::codeBlock, SlashCommand::taskList, SlashCommand::table, SlashCommand::image}) {
        addItem(menu, slashCommandTitle(command), QStringLiteral("insertSlashCommand:"), slashCommandRawValue(command));
    }
}

void AppMenuController::makeExportMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, text("menu.export"));
    addItem(menu, text("command.copyStandardMarkdown"), QStringLiteral("copyMarkdown:"));
    addItem(menu, text("command.copyRichText"), QStringLiteral("copyAsRichText:"));
    menu->addSeparator();
    for (ExportFormat format : exportFormatAllCases)
        addItem(menu, exportFormatTitle(format), QStringLiteral("export:"), exportFormatRawValue(format));
}

void AppMenuController::makeWorkspaceMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, text("menu.workspace"));
    addItem(menu, text("command.commandPalette"), QStringLiteral("openCommandPalette:"));
    addItem(menu, text("command.previousTab"), QStringLiteral("selectPreviousTab:"));
    addItem(menu, text("command.nextTab"), QStringLiteral("selectNextTab:"));
    menu->addSeparator();
    addItem(menu, text("command.focusMode"), QStringLiteral("toggleFocusMode:"));
    addItem(menu, text("command.typewriterMode"), QStringLiteral("toggleTypewriterMode:"));
}

void AppMenuController::makeAppearanceMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, text("menu.appearance"));
    m_appearanceSubmenu = menu;
    connect(menu, &QMenu::aboutToShow, this, &AppMenuController::refreshAppearanceCheckmarks);
    for (InterfaceTheme theme : interfaceThemeAllCases) {
        QAction* item = addItem(menu, interfaceThemeTitle(theme), QStringLiteral("selectInterfaceTheme:"),
                                interfaceThemeRawValue(theme));
        item->setCheckable(true);
    }
    menu->addSeparator();
    for (AppLanguage language : appLanguageAllCases) {
        QAction* item =
            addItem(menu, appLanguageTitle(language), QStringLiteral("selectLanguage:"), appLanguageRawValue(language));
        item->setCheckable(true);
    }
}

void AppMenuController::makeWindowMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, text("menu.window"));
    addItem(menu, text("menuItem.minimize"), QStringLiteral("performMiniaturize:"));
}

void AppMenuController::makeHelpMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, text("menu.help"));
    addItem(menu, text("menuItem.helpGuide"), QStringLiteral("openHelpGuide:"));
    // The same window as the guide; one action may carry the shortcut only once.
    QAction* shortcuts = addItem(menu, text("menuItem.keyboardShortcuts"), QStringLiteral("openHelpGuide:"));
    shortcuts->setShortcut(QKeySequence());
}

} // namespace lumaroo
