#include "ui/sidebar/ProjectTreeView.h"

#include "ui/sidebar/ProjectTreeModel.h"
#include "workspace/core/MarkdownWorkspace.h"

namespace lumaroo {

ProjectTreeView::ProjectTreeView(MarkdownWorkspace& workspace, QWidget* parent)
    : QTreeView(parent), m_workspace(workspace), m_model(new ProjectTreeModel(this))
{
    setModel(m_model);
}

void ProjectTreeView::refreshTree() {}
void ProjectTreeView::refreshMarks() {}

void ProjectTreeView::setSidebarPalette(InterfaceTheme theme, const SidebarPalette& palette)
{
    m_theme = theme;
    m_palette = palette;
}

int ProjectTreeView::labelIndent(const QModelIndex&) const
{
    return 0;
}

std::optional<QUrl> ProjectTreeView::droppedItem(const QMimeData*, const QModelIndex&) const
{
    return std::nullopt;
}

QSize ProjectTreeView::sizeHint() const
{
    return QTreeView::sizeHint();
}

void ProjectTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    QTreeView::contextMenuEvent(event);
}

void ProjectTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    QTreeView::dragEnterEvent(event);
}

void ProjectTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    QTreeView::dragMoveEvent(event);
}

void ProjectTreeView::dropEvent(QDropEvent* event)
{
    QTreeView::dropEvent(event);
}

void ProjectTreeView::startDrag(Qt::DropActions supportedActions)
{
    QTreeView::startDrag(supportedActions);
}

} // namespace lumaroo
