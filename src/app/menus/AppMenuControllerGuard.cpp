// Keeping the bar installed, its actions enabled by the workspace's state and the Appearance marks current.

#include "app/menus/AppMenuController.h"

#include "app/menus/MenuValidation.h"
#include "markdown/page/PreviewPlatform.h"
#include "platform/localization/Localization.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceLanguage.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WritingPreferences.h"

#include <QAction>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

namespace lumaroo {

// Ties the bar to the workspace's signals. Every connection made here goes into
// m_workspaceConnections, the list setWorkspace() cuts when another workspace takes over; one left
// out of it would keep reacting to the old workspace.
void AppMenuController::connectWorkspaceSignals(const MenuWorkspace& workspace)
{
    m_workspaceConnections.append(connect(&workspace.announcements, &WorkspaceAnnouncements::mainMenuRebuildRequested,
                                          this, &AppMenuController::requestMainMenuRebuild));
    // Every announced change may enable or disable an action, and with it its shortcut.
    for (auto signal : {&WorkspaceAnnouncements::sessionsChanged, &WorkspaceAnnouncements::publishingChanged,
                        &WorkspaceAnnouncements::projectsChanged, &WorkspaceAnnouncements::fileOperationsChanged,
                        &WorkspaceAnnouncements::workspaceChanged, &WorkspaceAnnouncements::preferencesChanged,
                        &WorkspaceAnnouncements::recoveryChanged, &WorkspaceAnnouncements::defaultApplicationChanged}) {
        m_workspaceConnections.append(
            connect(&workspace.announcements, signal, this, &AppMenuController::validateMenuItems));
    }
    // The preview's platform control and the toolbar choose a platform without going through the menu: the
    // Publish menu checks and names the platform it was made with, so another one asks for a new bar.
    m_workspaceConnections.append(
        connect(&workspace.announcements, &WorkspaceAnnouncements::publishingChanged, this, [this] {
            // There may be no bar yet, or it may have been deleted.
            if (!m_installedMainMenu || !m_workspace)
                return;
            const QString effective = previewPlatformRawValue(m_workspace->publishing.effectivePublishingPlatform());
            // Items carry their action's name as object name, so this finds the platform items at
            // any depth. If the checked one stands for another platform than the one in effect,
            // the bar is out of date. If they agree, as after a change to some other publishing
            // setting, the bar stays.
            for (const QAction* item : m_installedMainMenu->findChildren<QAction*>(QStringLiteral("selectPlatform:"))) {
                if (item->isChecked() && item->data().toString() != effective) {
                    requestMainMenuRebuild();
                    // One request is enough, whatever the remaining items say.
                    return;
                }
            }
        }));
}

void AppMenuController::startMenuGuard()
{
    if (m_guardStarted)
        return;
    // Never cleared again, so a second call cannot connect twice and double the checks.
    m_guardStarted = true;
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            ensureMainMenuInstalled();
    });
}

void AppMenuController::ensureMainMenuInstalled()
{
    if (!m_workspace || !m_mainWindow || m_isEnsuringInstalled)
        return;
    // A rebuild may run at once and lead back here; the flag turns such a nested call away.
    m_isEnsuringInstalled = true;
    // menuWidget(), unlike menuBar(), makes no bar when the window has none.
    const QWidget* current = m_mainWindow->menuWidget();
    // The titles are read only if the window shows our own bar. If there is neither a bar in the
    // window nor an installed one, the two null pointers are equal, but the title check fails for
    // null and a bar is still requested.
    if (current != m_installedMainMenu || !mainMenuHasExpectedTitles(m_installedMainMenu))
        requestMainMenuRebuild();
    m_isEnsuringInstalled = false;
}

bool AppMenuController::mainMenuHasExpectedTitles(const QMenuBar* menuBar)
{
    if (!menuBar)
        return false;
    QSet<QString> titles;
    // The items' texts carry mnemonics, so they are compared as plain titles. Order and further
    // menus play no part.
    for (const QAction* item : menuBar->actions())
        titles.insert(MenuMnemonics::plainTitle(item->text()));
    return titles.contains(localizedString(QStringLiteral("menu.file"))) &&
           titles.contains(localizedString(QStringLiteral("menu.export"))) &&
           titles.contains(localizedString(QStringLiteral("menu.appearance")));
}

void AppMenuController::validateMenuItems()
{
    if (!m_installedMainMenu)
        return;
    // The search goes through the submenus too, so nested items are covered.
    for (QAction* item : m_installedMainMenu->findChildren<QAction*>()) {
        // An item that opens a submenu is left as it is; only the entries inside are judged.
        if (item->isSeparator() || item->menu())
            continue;
        // The rules get the action's name, its represented object and a null workspace when none
        // is set.
        item->setEnabled(isMenuActionEnabled(item->objectName(), item->data(), m_workspace ? &*m_workspace : nullptr));
    }
}

void AppMenuController::refreshAppearanceCheckmarks()
{
    if (!m_appearanceSubmenu)
        return;
    // These two are marked when there is no workspace to ask.
    InterfaceTheme theme = InterfaceTheme::obsidianJade;
    AppLanguage language = AppLanguage::system;
    if (m_workspace) {
        theme = storedInterfaceTheme(m_workspace->defaults);
        language = m_workspace->language.appLanguage();
    }
    for (QAction* item : m_appearanceSubmenu->actions()) {
        // Theme and language items hold their raw value as a string; separators and other entries
        // without one are passed over.
        if (item->data().typeId() != QMetaType::QString)
            continue;
        const QString raw = item->data().toString();
        // The marks follow the values read above, not the last click, so an item whose choice did
        // not take effect loses its mark.
        if (item->objectName() == QLatin1String("selectInterfaceTheme:"))
            item->setChecked(raw == interfaceThemeRawValue(theme));
        else if (item->objectName() == QLatin1String("selectLanguage:"))
            item->setChecked(raw == appLanguageRawValue(language));
    }
}

} // namespace lumaroo
