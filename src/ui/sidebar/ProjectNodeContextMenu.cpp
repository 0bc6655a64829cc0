#include "ui/sidebar/ProjectNodeContextMenu.h"

#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/projects/WorkspaceProjects.h"

namespace lumaroo {

ProjectNodeContextMenu::ProjectNodeContextMenu(MarkdownWorkspace& workspace, const ProjectFileNode& node,
                                               QWidget* parent)
    : QMenu(parent)
{
    MarkdownWorkspace* target = &workspace;
    const QUrl url = node.url;
    if (node.isDirectory) {
        addEntry(QStringLiteral("command.newProjectFile"), QStringLiteral("doc.badge.plus"),
                 [target, url] { target->commands().newProjectFile(url); });
        addEntry(QStringLiteral("command.newProjectFolder"), QStringLiteral("folder.badge.plus"),
                 [target, url] { target->commands().newProjectFolder(url); });
        addSeparator();
    }
    // Renaming and moving are one save panel, in which the user may change the name, the folder or both.
    addEntry(QStringLiteral("command.renameShort"), QStringLiteral("pencil"),
             [target, node] { target->projects().renameProjectItem(node); });
    addEntry(QStringLiteral("command.move"), QStringLiteral("folder"),
             [target, node] { target->projects().renameProjectItem(node); });
    addEntry(QStringLiteral("command.showInFinder"), QStringLiteral("arrow.up.forward.app"),
             [target, url] { target->commands().revealInFinder(url); });
    addSeparator();
    addEntry(QStringLiteral("command.delete"), QStringLiteral("trash"),
             [target, url] { target->projects().deleteProjectItem(url); });
}

QAction* ProjectNodeContextMenu::addEntry(const QString& key, const QString& symbol, std::function<void()> action)
{
    QAction* entry = addAction(symbolIcon(symbol, palette().color(QPalette::Text)), localizedString(key));
    entry->setObjectName(key);
    connect(entry, &QAction::triggered, this, std::move(action));
    return entry;
}

} // namespace lumaroo
