/*
 * Fills a text-only toolbar and keeps its actions up to date. Each action's object name is its
 * localization key, and refresh finds the actions again by that name instead of through stored
 * pointers. build empties and refills the bar, at construction and after a language change, and
 * ends with refresh; changes of sessions, editor modes or preferences run refresh alone. An action
 * fetched before a language change is therefore no longer the one on the bar.
 */
#include "ui/content/MainToolbar.h"

#include "platform/localization/Localization.h"
#include "ui/content/ContentView.h"
#include "ui/menus/InterfaceThemeMenu.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

namespace lumaroo {

MainToolbar::MainToolbar(Components components, ContentView& content, QWidget* parent)
    : QToolBar(parent), m_components(components), m_content(content)
{
    setObjectName(QStringLiteral("mainToolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    build();
    // The pointers share one list, so a signal added here must have the same signature as the
    // others.
    for (auto signal : {&WorkspaceAnnouncements::sessionsChanged, &WorkspaceAnnouncements::editorModesChanged,
                        &WorkspaceAnnouncements::preferencesChanged})
        connect(&m_components.announcements, signal, this, &MainToolbar::refresh);
    // Texts are set only while building, so a new language needs the full rebuild rather than
    // refresh.
    connect(&m_components.announcements, &WorkspaceAnnouncements::languageChanged, this, &MainToolbar::build);
}

QAction* MainToolbar::action(const QString& key) const
{
    for (QAction* candidate : actions()) {
        if (candidate->objectName() == key)
            return candidate;
    }
    return nullptr;
}

// The key is both the visible text's key and the object name that action() looks for. The help key
// fills the tool tip and the accessible key the status tip: "toolbar.new" shows its own text, but
// takes both tips from "command.newDocument".
QAction* MainToolbar::add(const QString& key, const QString& accessibleKey, const QString& helpKey)
{
    QAction* item = addAction(localizedString(key));
    item->setObjectName(key);
    item->setToolTip(localizedString(helpKey));
    item->setStatusTip(localizedString(accessibleKey));
    return item;
}

void MainToolbar::build()
{
    // Without this, a rebuild would append a second set of buttons behind the first.
    clear();
    connect(
        add(QStringLiteral("toolbar.sidebar"), QStringLiteral("toolbar.sidebar"), QStringLiteral("help.toggleSidebar")),
        &QAction::triggered, this, [this] { m_content.setSidebarVisible(!m_content.isSidebarVisible()); });
    addSeparator();
    connect(add(QStringLiteral("toolbar.new"), QStringLiteral("command.newDocument"),
                QStringLiteral("command.newDocument")),
            &QAction::triggered, this, [this] { m_components.commands.newDocumentCommand(); });
    connect(add(QStringLiteral("toolbar.open"), QStringLiteral("toolbar.open"), QStringLiteral("help.openDocument")),
            &QAction::triggered, this, [this] { m_components.commands.openDocumentCommand(); });
    connect(add(QStringLiteral("toolbar.save"), QStringLiteral("toolbar.save"), QStringLiteral("help.saveDocument")),
            &QAction::triggered, this, [this] { m_components.documentSaves.saveCommand(); });
    connect(add(QStringLiteral("toolbar.find"), QStringLiteral("toolbar.find"), QStringLiteral("command.findReplace")),
            &QAction::triggered, this, [this] { m_components.find.openFind(); });
    addSeparator();
    auto* appearance = new InterfaceThemeMenu(m_components.defaults, m_components.language, m_components.commands,
                                              m_components.announcements, this);
    appearance->setObjectName(QStringLiteral("toolbar.appearance"));
    // The toolbar wraps the widget in an action of its own; naming that too lets action() find it
    // like the others.
    addWidget(appearance)->setObjectName(QStringLiteral("toolbar.appearance"));
    addMenu(QStringLiteral("toolbar.publish"), QStringLiteral("help.publishMenu"), &MainToolbar::fillPublishMenu);
    addMenu(QStringLiteral("rightPane.export"), QString(), &MainToolbar::fillExportMenu);
    connect(add(QStringLiteral("toolbar.command"), QStringLiteral("command.commandPalette"),
                QStringLiteral("command.commandPalette")),
            &QAction::triggered, this, [this] { m_components.sheets.setIsCommandPaletteVisible(true); });
    connect(add(QStringLiteral("toolbar.previewPane"), QStringLiteral("toolbar.previewPane"),
                QStringLiteral("help.togglePreview")),
            &QAction::triggered, this, &MainToolbar::togglePreviewPane);
    // New actions start enabled and visible, so the current state has to be applied once they all
    // exist.
    refresh();
}

// Adds a button that opens a menu and does nothing else. The fill method is kept as a member
// pointer and run at each opening, so one routine serves both the publish and the export menu.
void MainToolbar::addMenu(const QString& key, const QString& helpKey, void (MainToolbar::*fill)(QMenu&))
{
    QAction* item = add(key, key, helpKey.isEmpty() ? key : helpKey);
    // Without a help key, the key stood in for it above. Clearing the tool tip makes Qt fall back
    // to the action's own text.
    if (helpKey.isEmpty())
        item->setToolTip(QString());
    auto* menu = new QMenu(this);
    menu->setObjectName(key + QStringLiteral(".menu"));
    // Filled as it opens, so its marks follow the platform and theme chosen at that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu, fill] {
        // Drops the entries of the previous opening, which would otherwise remain beside the new
        // ones.
        menu->clear();
        (this->*fill)(*menu);
    });
    item->setMenu(menu);
    // Nothing is connected to the action's trigger, and a tool button by default opens its menu
    // only after a long press, so a plain click has to open it.
    if (auto* button = qobject_cast<QToolButton*>(widgetForAction(item)))
        button->setPopupMode(QToolButton::InstantPopup);
}

void MainToolbar::refresh()
{
    const bool hasTab = !m_components.tabs.sessions().isEmpty();
    // These names must match the keys used in build; one that is not found is skipped silently.
    for (const char* key : {"toolbar.save", "toolbar.find", "toolbar.publish", "rightPane.export"}) {
        if (QAction* item = action(QString::fromLatin1(key)))
            item->setEnabled(hasTab);
    }
    // Visibility follows the preference and enabling follows the open tabs, so with publishing on
    // and no tab the button shows but is disabled.
    if (QAction* publish = action(QStringLiteral("toolbar.publish")))
        publish->setVisible(m_components.preferences.publishingEnabled());
    // Needs both an open tab and focus mode off: one tab in focus mode still leaves it disabled.
    if (QAction* preview = action(QStringLiteral("toolbar.previewPane")))
        preview->setEnabled(hasTab && !m_components.sheets.isFocusMode());
}

// One button with two meanings. In the compact layout it swaps which of editor and preview is
// shown, and any mode other than editor leads back to the editor; otherwise it shows or hides the
// preview and leaves the compact mode alone.
void MainToolbar::togglePreviewPane()
{
    if (m_content.isCompactLayout()) {
        m_content.setCompactMode(m_content.compactMode() == ContentView::CompactMode::editor
                                     ? ContentView::CompactMode::preview
                                     : ContentView::CompactMode::editor);
        return;
    }
    m_content.setPreviewVisible(!m_content.isPreviewVisible());
}

} // namespace lumaroo
