// The menu bar: built from scratch in the current language and installed on the main window.

#include "app/menus/AppMenuController.h"

#include "app/shortcuts/MenuShortcuts.h"
#include "markdown/page/ExportFormat.h"
#include "platform/app/BuildSettings.h"
#include "platform/localization/Localization.h"
#include "platform/regex/RegularExpression.h"
#include "workspace/commands/SlashCommand.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WritingPreferences.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>

namespace lumaroo {

namespace {

// Takes the format placeholders out of the English source only; the shown text is left as it is.
// "About %@" becomes "About ", so the letters on offer are A first, then B, O, U and T. A pattern
// left in could lend its own characters, since the "s" of "%s" counts as a letter.
MenuMnemonics::Title withoutPlaceholders(MenuMnemonics::Title title)
{
    // "About %@": the placeholders are no words a letter could come from.
    static const RegularExpression placeholder = makeRegularExpression(QStringLiteral("%([0-9]+\\$)?[@dsf]"));
    // The position in a numbered placeholder goes too: "%1$@" left in place would offer the digit
    // 1 as if it began a word.
    title.source = placeholder.replaceAll(title.source, u"");
    return title;
}

// The height of the bar with its titles in any of the application's languages. The fonts that draw Chinese and
// Japanese stand taller than the Latin one, and a bar that grew or shrank with the chosen language would move
// and resize everything under it, and the document's editor would lay out its whole text again.
int heightForEveryLanguage(const QMenuBar& bar, QWidget& window)
{
    // A hidden bar in the window, so that it is drawn with the font and style sheets the bar will have there, and
    // never offered to the desktop as the window's menu.
    QMenuBar probe;
    // Set before the parent is given, so that the probe is already an ordinary widget when it
    // enters the window.
    probe.setNativeMenuBar(false);
    // Style sheet rules that select the bar by its object name then apply to the probe as well.
    // The caller must therefore have named the bar already.
    probe.setObjectName(bar.objectName());
    probe.setParent(&window);
    // One title mixes Latin letters with Chinese and Japanese characters, so the size hint has to
    // make room for the tallest of their fonts, whichever language the real titles are in.
    probe.addMenu(QStringLiteral("Ag \u6587\u5B57 \u304B\u306A"));
    // The hint is worked out without showing the probe. Being a local object, the probe takes
    // itself out of the window's children when it is destroyed on return.
    return probe.sizeHint().height();
}

} // namespace

// Pairs the text for a key in the current language with its English wording, from which
// MenuMnemonics later picks the letter. A key without an English text stands in for it, so
// "menu.file" would offer M and then F.
MenuMnemonics::Title AppMenuController::titled(const QString& key) const
{
    // The English table is loaded at the first title asked for and then kept across rebuilds,
    // since it does not depend on the chosen language.
    if (m_englishTexts.isEmpty())
        m_englishTexts = AppLocalization::loadStringTable(QStringLiteral("en"));
    return {localizedString(key), m_englishTexts.value(key, key)};
}

// Like titled(), for texts with arguments. The arguments go into the shown text only; the source
// stays the English pattern with its placeholders removed, so an inserted name does not influence
// which letter is preferred.
MenuMnemonics::Title AppMenuController::formatted(const QString& key, const QVariantList& arguments) const
{
    MenuMnemonics::Title title = withoutPlaceholders(titled(key));
    // Replaces the unformatted text that titled() put there, which still holds its placeholders.
    title.shown = m_workspace->localization.localizedFormat(key, arguments);
    return title;
}

// Only remembers the window. The bar appears with the next installMainMenu(), which returns
// without doing anything while there is no window.
void AppMenuController::setMainWindow(QMainWindow* window)
{
    m_mainWindow = window;
}

// Makes one item and wires it to performMenuAction(). The object name carries the action and the
// data carries its value; isMenuActionEnabled() compares the same action strings, so a name
// changed here must be changed there too. The title is set without a mnemonic, which
// MenuMnemonics::assign() adds once the bar is complete. The item is returned so that callers can
// make it checkable or change its shortcut.
QAction* AppMenuController::addItem(QMenu* menu, const MenuMnemonics::Title& title, const QString& action,
                                    const QVariant& representedObject)
{
    auto* item = menu->addAction(title.shown);
    // The English wording has to travel with the item, because assign() sees only the finished
    // actions and not the titles they were made from.
    item->setProperty(MenuMnemonics::sourceProperty, title.source);
    item->setObjectName(action);
    item->setData(representedObject);
    // Linux has no application menu that Qt could move items into.
    item->setMenuRole(QAction::NoRole);
    // Shortcuts are looked up by action name alone, so two items with the same action receive the
    // same ones. makeHelpMenu() and makePublishPreviewMenu() adjust theirs afterwards for this
    // reason.
    const QList<QKeySequence> shortcuts = MenuShortcuts::allForAction(action);
    if (!shortcuts.isEmpty())
        item->setShortcuts(shortcuts);
    // The lambda holds a weak pointer, which turns null if the item is deleted, where a plain
    // pointer would dangle.
    QPointer<QAction> weakItem(item);
    connect(item, &QAction::triggered, this, [this, weakItem] {
        // Name and data are read when the item is triggered, not when it is built. Both are handed
        // over as copies, so they stay valid even if the action leads to this item being deleted.
        if (weakItem)
            performMenuAction(weakItem->objectName(), weakItem->data());
    });
    return item;
}

// Makes a menu owned by the bar, so that it goes when the bar goes. Its items are added by the
// caller afterwards.
QMenu* AppMenuController::addTopLevelMenu(QMenuBar* bar, const MenuMnemonics::Title& title)
{
    auto* menu = new QMenu(title.shown, bar);
    // The title of a menu belongs to its menuAction(), and these are the actions assign() finds in
    // the bar. The property must sit there and not on the menu itself.
    menu->menuAction()->setProperty(MenuMnemonics::sourceProperty, title.source);
    bar->addMenu(menu);
    // Nothing is asked before a menu opens, so the rules are applied here and on every change.
    connect(menu, &QMenu::aboutToShow, this, &AppMenuController::validateMenuItems);
    return menu;
}

// Replaces the bar at once when m_actionDepth is 0 and no popup is open. Otherwise the work is put
// off to the event loop, so that neither a running action nor an open menu loses the items it came
// from.
void AppMenuController::requestMainMenuRebuild()
{
    if (m_actionDepth == 0 && !QApplication::activePopupWidget()) {
        installMainMenu();
        return;
    }
    // Several requests made while one is waiting end in a single rebuild. The bar is built from
    // the state at that later moment, so nothing asked for in between is lost.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // A delay of zero means the next pass of the event loop, not this call. With the controller as
    // context, the timer does nothing once the controller is gone.
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        if (QApplication::activePopupWidget()) {
            // A menu is still open: look again shortly rather than replace the bar under it.
            m_rebuildPending = true;
            // The retry goes through requestMainMenuRebuild() again, so both conditions are tested
            // afresh. The flag has to be cleared first: left set, it would make that call return
            // early whenever it had to wait again, and no timer would be left to clear it.
            QTimer::singleShot(100, this, [this] {
                m_rebuildPending = false;
                requestMainMenuRebuild();
            });
            return;
        }
        installMainMenu();
    });
}

// Builds a complete new bar and swaps it in. The order matters: all menus are filled, then the
// letters are assigned, then the height is measured, and only then does the window get the bar.
// States and checkmarks follow on the installed bar.
void AppMenuController::installMainMenu()
{
    if (!m_workspace || !m_mainWindow)
        return;
    // Created without a parent, because setMenuBar() below hands it to the window. The early
    // return stands before this line, so no bar is left without an owner.
    auto* bar = new QMenuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    makeApplicationMenu(bar);
    makeFileMenu(bar);
    makeEditMenu(bar);
    makeViewMenu(bar);
    // Decided while building, so turning publishing on or off shows in the bar only after another
    // rebuild.
    if (m_workspace->writingPreferences.publishingEnabled())
        makePublishPreviewMenu(bar);
    makeEditorMenu(bar);
    makeExportMenu(bar);
    makeWorkspaceMenu(bar);
    makeAppearanceMenu(bar);
    makeWindowMenu(bar);
    makeHelpMenu(bar);
    // Has to come after the last menu is filled: letters are unique only among the titles present
    // now, and an item added later would have none.
    MenuMnemonics::assign(*bar);
    // Set before the bar enters the window, so that the first layout already uses the final
    // height.
    bar->setMinimumHeight(heightForEveryLanguage(*bar, *m_mainWindow));
    // The window hides the old bar and deletes it later, never while its signal runs.
    m_mainWindow->setMenuBar(bar);
    // A bar put on a shown window would show itself only on the next turn, and the window's layout in between
    // would give it no height: everything under it would move up and back, and the document's editor would lay
    // out its whole text twice.
    if (m_mainWindow->isVisible())
        bar->show();
    // The new bar is recorded before validation, checkmarks and the signal, so that whatever they
    // call finds this bar and the raised count. The first two run now and not just when a menu
    // opens, because a shortcut can trigger an item whose menu has not been opened yet.
    m_installedMainMenu = bar;
    ++m_installCount;
    validateMenuItems();
    refreshAppearanceCheckmarks();
    emit mainMenuInstalled();
}

// The menu named after the application, with the items that concern the program as a whole.
void AppMenuController::makeApplicationMenu(QMenuBar* bar)
{
    // The name is not translated and has no English source. assign() then takes the letter from
    // the shown name itself.
    const MenuMnemonics::Title name{BuildSettings::applicationName, {}};
    QMenu* menu = addTopLevelMenu(bar, name);
    addItem(menu, formatted(QStringLiteral("menuItem.about"), {name.shown}),
            QStringLiteral("orderFrontStandardAboutPanel:"));
    // A test build offers neither the update check nor the choice of default application. In other
    // builds the update item is present, but isMenuActionEnabled() answers false for it.
    const bool testBuild = m_workspace->build.isTestBuild();
    if (!testBuild)
        addItem(menu, titled(QStringLiteral("menuItem.checkForUpdates")), QStringLiteral("checkForUpdates:"));
    menu->addSeparator();
    addItem(menu, titled(QStringLiteral("menuItem.settings")), QStringLiteral("openSettings:"));
    if (!testBuild)
        addItem(menu, titled(QStringLiteral("command.setDefaultMarkdownApp")),
                QStringLiteral("setDefaultMarkdownApp:"));
    menu->addSeparator();
    addItem(menu, formatted(QStringLiteral("menuItem.quit"), {name.shown}), QStringLiteral("terminate:"));
}

// Every item is added whatever the current state: availability is left to isMenuActionEnabled(),
// so opening a project or a tab needs no rebuild.
void AppMenuController::makeFileMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, titled(QStringLiteral("menu.file")));
    addItem(menu, titled(QStringLiteral("command.newDocument")), QStringLiteral("newDocument:"));
    addItem(menu, titled(QStringLiteral("command.open.ellipsis")), QStringLiteral("openDocument:"));
    addItem(menu, titled(QStringLiteral("command.openProjectFolder.ellipsis")), QStringLiteral("openProject:"));
    addItem(menu, titled(QStringLiteral("command.openContainingFolderAsProject")),
            QStringLiteral("openContainingFolderAsProject:"));
    menu->addSeparator();
    addItem(menu, titled(QStringLiteral("command.newProjectFile")), QStringLiteral("newProjectFile:"));
    addItem(menu, titled(QStringLiteral("command.newProjectFolder")), QStringLiteral("newProjectFolder:"));
    addItem(menu, titled(QStringLiteral("command.showProjectInFinder")), QStringLiteral("showProjectInFinder:"));
    addItem(menu, titled(QStringLiteral("command.closeProject")), QStringLiteral("closeProject:"));
    addItem(menu, titled(QStringLiteral("command.closeProjectAndTabs")), QStringLiteral("closeProjectAndTabs:"));
    menu->addSeparator();
    addItem(menu, titled(QStringLiteral("command.save")), QStringLiteral("save:"));
    addItem(menu, titled(QStringLiteral("command.saveAs.ellipsis")), QStringLiteral("saveAs:"));
    addItem(menu, titled(QStringLiteral("menu.file.reauthorizeAccess")), QStringLiteral("reauthorizeFileAccess:"));
    addItem(menu, titled(QStringLiteral("menu.file.authorizeImageAccess")), QStringLiteral("authorizeImageAccess:"));
    // This and the next two items keep their places although hasNoService() lists their actions,
    // for which isMenuActionEnabled() answers false.
    addItem(menu, titled(QStringLiteral("command.saveToICloud.ellipsis")), QStringLiteral("saveToICloud:"));
    addItem(menu, titled(QStringLiteral("command.openICloudLibraryAsProject")),
            QStringLiteral("openICloudLibraryAsProject:"));
    addItem(menu, titled(QStringLiteral("command.revealICloudFolderInFinder")),
            QStringLiteral("revealICloudFolderInFinder:"));
    addItem(menu, titled(QStringLiteral("command.rename.ellipsis")), QStringLiteral("renameDocument:"));
    addItem(menu, titled(QStringLiteral("command.versionHistory.ellipsis")), QStringLiteral("showVersionHistory:"));
    addItem(menu, titled(QStringLiteral("file.recovery.manager.title")), QStringLiteral("showFileRecoveryManager:"));
    menu->addSeparator();
    addItem(menu, titled(QStringLiteral("command.print.ellipsis")), QStringLiteral("printPreview:"));
    menu->addSeparator();
    addItem(menu, titled(QStringLiteral("command.closeCurrentTab")), QStringLiteral("closeCurrentTab:"));
    addItem(menu, titled(QStringLiteral("command.closeOtherTabs")), QStringLiteral("closeOtherTabs:"));
    addItem(menu, titled(QStringLiteral("command.closeAllTabs")), QStringLiteral("closeAllTabs:"));
}

// These actions have no rule of their own in isMenuActionEnabled(), which therefore answers true
// for them even without an open tab.
void AppMenuController::makeEditMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, titled(QStringLiteral("menu.editSystem")));
    addItem(menu, titled(QStringLiteral("menuItem.undo")), QStringLiteral("undo:"));
    addItem(menu, titled(QStringLiteral("menuItem.redo")), QStringLiteral("redo:"));
    menu->addSeparator();
    addItem(menu, titled(QStringLiteral("menuItem.cut")), QStringLiteral("cut:"));
    addItem(menu, titled(QStringLiteral("menuItem.copy")), QStringLiteral("copy:"));
    addItem(menu, titled(QStringLiteral("menuItem.paste")), QStringLiteral("paste:"));
    addItem(menu, titled(QStringLiteral("menuItem.selectAll")), QStringLiteral("selectAll:"));
}

void AppMenuController::makeViewMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, titled(QStringLiteral("menu.view")));
    const WritingPreferences& preferences = m_workspace->writingPreferences;
    // Without the visual editor only the source editor is left, so there is nothing to choose and
    // the separator is dropped as well.
    if (preferences.visualEditorAvailable()) {
        for (EditorExperience experience : {EditorExperience::visual, EditorExperience::source}) {
            const QString raw = editorExperienceRawValue(experience);
            // The raw value serves twice: as the end of the text key and as the item's data, which
            // isMenuActionEnabled() turns back into an experience. Changing a raw value therefore
            // also needs a new text key.
            QAction* item = addItem(menu, titled(QStringLiteral("settings.editing.") + raw),
                                    QStringLiteral("selectEditorExperience:"), raw);
            item->setCheckable(true);
            // The mark reflects the preference at the time the bar is built.
            item->setChecked(experience == preferences.preferredEditorExperience());
        }
        menu->addSeparator();
    }
    addItem(menu, titled(QStringLiteral("menuItem.enterFullScreen")), QStringLiteral("toggleFullScreen:"));
}

void AppMenuController::makePublishPreviewMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, titled(QStringLiteral("menu.publishPreview")));
    const PreviewPlatform effective = m_workspace->publishing.effectivePublishingPlatform();
    // Counts the visible platforms only, so a hidden one leaves no gap in the shortcuts: with the
    // second of three hidden, the third takes position 2.
    int position = 0;
    for (PreviewPlatform platform : previewPlatformAllCases) {
        if (!m_workspace->publishing.isPreviewPlatformVisible(platform))
            continue;
        ++position;
        QAction* item = addItem(menu, titled(previewPlatformTitleKey(platform)), QStringLiteral("selectPlatform:"),
                                previewPlatformRawValue(platform));
        // Replaces whatever addItem() found for the action name, which all the platform items
        // share.
        item->setShortcut(MenuShortcuts::forPlatformItem(position));
        item->setCheckable(true);
        item->setChecked(platform == effective);
    }
    menu->addSeparator();
    // The title names the platform in effect while building; the export titles below do the same.
    // Another platform shows in them only after a rebuild.
    addItem(menu, titled(previewPlatformCopyTitleKey(effective)), QStringLiteral("copyPlatformContent:"));
    addItem(menu, titled(QStringLiteral("command.preflight")), QStringLiteral("runPreflight:"));
    menu->addSeparator();
    for (ExportFormat format : exportFormatAllCases) {
        // The format's own name gives the letter: every item of the four shares the rest of the wording.
        MenuMnemonics::Title title = formatted(QStringLiteral("publishing.exportForPlatform"),
                                               {exportFormatTitle(format), previewPlatformTitle(effective)});
        // Only the source is replaced. The shown title stays whole, and the letter is marked
        // wherever it occurs there, or added in brackets if it does not.
        title.source = titled(exportFormatTitleKey(format)).source;
        addItem(menu, title, QStringLiteral("exportForPlatform:"), exportFormatRawValue(format));
    }
}

void AppMenuController::makeEditorMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, titled(QStringLiteral("menu.editor")));
    addItem(menu, titled(QStringLiteral("command.findReplace")), QStringLiteral("openFind:"));
    addItem(menu, titled(QStringLiteral("command.findNext")), QStringLiteral("findNext:"));
    addItem(menu, titled(QStringLiteral("command.findPrevious")), QStringLiteral("findPrevious:"));
    addItem(menu, titled(QStringLiteral("command.goToLine")), QStringLiteral("goToLine:"));
    menu->addSeparator();
    addItem(menu, titled(QStringLiteral("command.bold")), QStringLiteral("applyBold:"));
    addItem(menu, titled(QStringLiteral("command.italic")), QStringLiteral("applyItalic:"));
    menu->addSeparator();
    addItem(menu, titled(QStringLiteral("command.insertImage.ellipsis")), QStringLiteral("insertImage:"));
    addItem(menu, titled(QStringLiteral("menu.file.authorizeImageAccess")), QStringLiteral("authorizeImageAccess:"));
    addItem(menu, titled(QStringLiteral("menu.editor.refreshImages")), QStringLiteral("refreshImages:"));
    menu->addSeparator();
    makeQuickInsertMenu(menu);
}

// Does for a submenu what addTopLevelMenu() does for the bar: the parent owns it, its menuAction()
// carries the English wording, and it is validated before it opens. assign() descends into it, so
// its letters need only be unique within the submenu.
void AppMenuController::makeQuickInsertMenu(QMenu* editor)
{
    const MenuMnemonics::Title title = titled(QStringLiteral("command.quickInsertMenu"));
    auto* menu = new QMenu(title.shown, editor);
    menu->menuAction()->setProperty(MenuMnemonics::sourceProperty, title.source);
    editor->addMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, &AppMenuController::validateMenuItems);
    for (SlashCommand command :
         {SlashCommand::heading1, SlashCommand::heading2, SlashCommand::heading3, SlashCommand::quote,
          SlashCommand::codeBlock, SlashCommand::taskList, SlashCommand::table, SlashCommand::image}) {
        // As in the view menu, the raw value is both the end of the text key and the data from
        // which the command is recovered.
        addItem(menu, titled(QStringLiteral("slash.") + slashCommandRawValue(command)),
                QStringLiteral("insertSlashCommand:"), slashCommandRawValue(command));
    }
}

void AppMenuController::makeExportMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, titled(QStringLiteral("menu.export")));
    addItem(menu, titled(QStringLiteral("command.copyStandardMarkdown")), QStringLiteral("copyMarkdown:"));
    addItem(menu, titled(QStringLiteral("command.copyRichText")), QStringLiteral("copyAsRichText:"));
    menu->addSeparator();
    // The same formats as in the publishing menu, but under another action: "export:" asks only
    // for an open tab, while "exportForPlatform:" also needs publishing to be enabled.
    for (ExportFormat format : exportFormatAllCases)
        addItem(menu, titled(exportFormatTitleKey(format)), QStringLiteral("export:"), exportFormatRawValue(format));
}

// isMenuActionEnabled() has no rule for these five actions and answers true for them, even with no
// tab open.
void AppMenuController::makeWorkspaceMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, titled(QStringLiteral("menu.workspace")));
    addItem(menu, titled(QStringLiteral("command.commandPalette")), QStringLiteral("openCommandPalette:"));
    addItem(menu, titled(QStringLiteral("command.previousTab")), QStringLiteral("selectPreviousTab:"));
    addItem(menu, titled(QStringLiteral("command.nextTab")), QStringLiteral("selectNextTab:"));
    menu->addSeparator();
    addItem(menu, titled(QStringLiteral("command.focusMode")), QStringLiteral("toggleFocusMode:"));
    addItem(menu, titled(QStringLiteral("command.typewriterMode")), QStringLiteral("toggleTypewriterMode:"));
}

void AppMenuController::makeAppearanceMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, titled(QStringLiteral("menu.appearance")));
    // Points into the bar being built and is overwritten with each rebuild, so it must not be kept
    // anywhere beyond that.
    m_appearanceSubmenu = menu;
    // addTopLevelMenu() has already connected the validation, and Qt calls slots in the order of
    // connection, so the checkmarks are refreshed after it.
    connect(menu, &QMenu::aboutToShow, this, &AppMenuController::refreshAppearanceCheckmarks);
    for (InterfaceTheme theme : interfaceThemeAllCases) {
        QAction* item = addItem(menu, titled(interfaceThemeTitleKey(theme)), QStringLiteral("selectInterfaceTheme:"),
                                interfaceThemeRawValue(theme));
        // Checkable but not yet checked: refreshAppearanceCheckmarks() runs at the end of
        // installMainMenu() and each time this menu opens.
        item->setCheckable(true);
    }
    menu->addSeparator();
    // Languages share the menu with the themes, so their letters are chosen from what the themes
    // above have left.
    for (AppLanguage language : appLanguageAllCases) {
        QAction* item = addItem(menu, titled(appLanguageTitleKey(language)), QStringLiteral("selectLanguage:"),
                                appLanguageRawValue(language));
        item->setCheckable(true);
    }
}

void AppMenuController::makeWindowMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, titled(QStringLiteral("menu.window")));
    addItem(menu, titled(QStringLiteral("menuItem.minimize")), QStringLiteral("performMiniaturize:"));
}

void AppMenuController::makeHelpMenu(QMenuBar* bar)
{
    QMenu* menu = addTopLevelMenu(bar, titled(QStringLiteral("menu.help")));
    addItem(menu, titled(QStringLiteral("menuItem.helpGuide")), QStringLiteral("openHelpGuide:"));
    // The same window as the guide; one action may carry the shortcut only once.
    QAction* shortcuts =
        addItem(menu, titled(QStringLiteral("menuItem.keyboardShortcuts")), QStringLiteral("openHelpGuide:"));
    // An empty sequence replaces the whole list addItem() set, extra shortcuts included. With the
    // same keys on two items Qt would treat them as ambiguous and trigger neither.
    shortcuts->setShortcut(QKeySequence());
}

} // namespace lumaroo
