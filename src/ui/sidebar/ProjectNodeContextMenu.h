#pragma once

#include "workspace/core/ProjectValues.h"

#include <QMenu>

#include <functional>

namespace lumaroo {

class WorkspaceCommands;
class WorkspaceProjects;

// The project-item commands of one row of the project tree: new file and new folder inside a folder,
// rename, move (the same panel), reveal in the file manager, and delete.
class ProjectNodeContextMenu final : public QMenu {
    Q_OBJECT
public:
    ProjectNodeContextMenu(WorkspaceProjects& projects, WorkspaceCommands& commands, const ProjectFileNode& node,
                           QWidget* parent = nullptr);

private:
    QAction* addEntry(const QString& key, const QString& symbol, std::function<void()> action);
};

} // namespace lumaroo
