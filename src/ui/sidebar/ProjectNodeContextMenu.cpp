/*
 * Builds the context menu of one project tree row at construction. Each entry joins a localized
 * label and a symbol to a closure that calls the workspace's projects or commands, so the menu
 * does no file work itself. The closures hold references to both services, which therefore have to
 * outlive the menu.
 */
#include "ui/sidebar/ProjectNodeContextMenu.h"

#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/projects/WorkspaceProjects.h"

namespace lumaroo {

ProjectNodeContextMenu::ProjectNodeContextMenu(WorkspaceProjects& projects, WorkspaceCommands& commands,
                                               const ProjectFileNode& node, QWidget* parent)
    : QMenu(parent)
{
    // Copied, as the node is below, because the closures run only when an entry is triggered, by
    // which time the caller's node may be gone.
    const QUrl url = node.url;
    if (node.isDirectory) {
        addEntry(QStringLiteral("command.newProjectFile"), QStringLiteral("doc.badge.plus"),
                 [&commands, url] { commands.newProjectFile(url); });
        addEntry(QStringLiteral("command.newProjectFolder"), QStringLiteral("folder.badge.plus"),
                 [&commands, url] { commands.newProjectFolder(url); });
        addSeparator();
    }
    // Renaming and moving are one save panel, in which the user may change the name, the folder or both.
    addEntry(QStringLiteral("command.renameShort"), QStringLiteral("pencil"),
             [&projects, node] { projects.renameProjectItem(node); });
    addEntry(QStringLiteral("command.move"), QStringLiteral("folder"),
             [&projects, node] { projects.renameProjectItem(node); });
    addEntry(QStringLiteral("command.showInFinder"), QStringLiteral("arrow.up.forward.app"),
             [&commands, url] { commands.revealInFinder(url); });
    addSeparator();
    addEntry(QStringLiteral("command.delete"), QStringLiteral("trash"),
             [&projects, url] { projects.deleteProjectItem(url); });
}

QAction* ProjectNodeContextMenu::addEntry(const QString& key, const QString& symbol, std::function<void()> action)
{
    QAction* entry = addAction(symbolIcon(symbol, palette().color(QPalette::Text)), localizedString(key));
    // The key becomes the object name, not the translated label, so an entry can be looked up in
    // whatever language is set.
    entry->setObjectName(key);
    connect(entry, &QAction::triggered, this, std::move(action));
    return entry;
}

} // namespace lumaroo
