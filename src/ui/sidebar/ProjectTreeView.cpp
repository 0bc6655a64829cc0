#include "ui/sidebar/ProjectTreeView.h"

#include "ui/sidebar/ProjectNodeContextMenu.h"
#include "ui/sidebar/ProjectTreeDelegate.h"
#include "ui/sidebar/ProjectTreeModel.h"
#include "ui/sidebar/SidebarTabMarks.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/projects/WorkspaceProjects.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>

namespace lumaroo {

ProjectTreeView::ProjectTreeView(WorkspaceProjects& projects, WorkspaceCommands& commands, const WorkspaceTabs& tabs,
                                 WorkspaceAnnouncements& announcements, const AppLocalization& localization,
                                 std::function<void(const QUrl&)> openProjectOrFile, QWidget* parent)
    : QTreeView(parent), m_projects(projects), m_commands(commands), m_tabs(tabs), m_announcements(announcements),
      m_openProjectOrFile(std::move(openProjectOrFile)), m_model(new ProjectTreeModel(this)),
      m_delegate(new ProjectTreeDelegate(*this))
{
    setObjectName(QStringLiteral("projectTreeView"));
    m_model->setLocalization(&localization);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setHeaderHidden(true);
    // The rows indent themselves and draw no disclosure arrow: a click on a folder opens or closes it.
    setIndentation(0);
    setRootIsDecorated(false);
    setItemsExpandable(true);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTreeView { background: transparent; }"));

    connect(this, &QTreeView::clicked, this, &ProjectTreeView::activateRow);
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) { rememberExpansion(index, true); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) { rememberExpansion(index, false); });
    connect(m_model, &QAbstractItemModel::modelReset, this, &ProjectTreeView::applyExpansion);
}

void ProjectTreeView::refreshTree()
{
    m_model->setTree(m_projects.projectTree());
    refreshMarks();
}

void ProjectTreeView::refreshMarks()
{
    m_model->setTabMarks(SidebarTabMarks::fromTabs(m_tabs));
}

void ProjectTreeView::setSidebarPalette(InterfaceTheme theme, const SidebarPalette& palette)
{
    m_theme = theme;
    m_palette = palette;
    m_delegate->setSidebarPalette(palette);
    viewport()->update();
}

int ProjectTreeView::labelIndent(const QModelIndex& index) const
{
    return index.data(ProjectTreeModel::DepthRole).toInt() * indentPerLevel;
}

std::optional<QUrl> ProjectTreeView::droppedItem(const QMimeData* data, const QModelIndex& target) const
{
    if (!data || !data->hasUrls())
        return std::nullopt;
    // Files are not drop targets: only a folder takes an item in.
    if (!target.isValid() || !target.data(ProjectTreeModel::IsDirectoryRole).toBool())
        return std::nullopt;
    // One drop moves at most one item: the first file, whatever else came with it.
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            return url;
    }
    return std::nullopt;
}

bool ProjectTreeView::isFolderExpanded(const QModelIndex& index) const
{
    return !m_collapsedPaths.contains(index.data(ProjectTreeModel::StandardizedPathRole).toString());
}

QString ProjectTreeView::folderSymbol(const QModelIndex& index) const
{
    return isFolderExpanded(index) ? QStringLiteral("folder.fill") : QStringLiteral("folder");
}

DocumentRow::Values ProjectTreeView::documentValues(const QModelIndex& index) const
{
    const QString name = index.data().toString();
    // A name that only starts with a dot has no extension to drop.
    const qsizetype dot = name.lastIndexOf(u'.');
    return {dot > 0 ? name.left(dot) : name, name, index.data(ProjectTreeModel::IsActiveRole).toBool(),
            index.data(ProjectTreeModel::IsDirtyRole).toBool()};
}

void ProjectTreeView::activateRow(const QModelIndex& index)
{
    const std::optional<ProjectFileNode> node = m_model->node(index);
    if (!node)
        return;
    if (!node->isDirectory) {
        if (m_openProjectOrFile)
            m_openProjectOrFile(node->url);
        return;
    }
    const bool expand = !isFolderExpanded(index);
    setExpanded(index, expand);
    // A folder without children has nothing for the view to expand; its symbol still follows the click.
    rememberExpansion(index, expand);
}

void ProjectTreeView::rememberExpansion(const QModelIndex& index, bool expanded)
{
    if (m_applyingExpansion)
        return;
    const QString path = index.data(ProjectTreeModel::StandardizedPathRole).toString();
    if (expanded)
        m_collapsedPaths.remove(path);
    else
        m_collapsedPaths.insert(path);
    viewport()->update();
    updateGeometry();
}

void ProjectTreeView::applyExpansion()
{
    const QStringList folders = m_model->folderPaths();
    // A folder that left the tree and came back starts open again.
    m_collapsedPaths.intersect(QSet<QString>(folders.cbegin(), folders.cend()));
    m_applyingExpansion = true;
    for (const QString& path : folders)
        setExpanded(m_model->indexForPath(path), !m_collapsedPaths.contains(path));
    m_applyingExpansion = false;
    updateGeometry();
}

int ProjectTreeView::contentHeight() const
{
    int height = 0;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (QModelIndex index = m_model->index(0, 0); index.isValid(); index = indexBelow(index))
        height += m_delegate->sizeHint(option, index).height();
    return height;
}

// The tree sits in the sidebar's scrolling column and scrolls with it: it asks for all its rows' height.
QSize ProjectTreeView::sizeHint() const
{
    return {QTreeView::sizeHint().width(), contentHeight() + 2 * frameWidth()};
}

QSize ProjectTreeView::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void ProjectTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    const std::optional<ProjectFileNode> node = m_model->node(indexAt(event->pos()));
    if (!node)
        return;
    ProjectNodeContextMenu menu(m_projects, m_commands, *node, this);
    menu.exec(event->globalPos());
}

bool ProjectTreeView::acceptDrag(QDropEvent* event)
{
    if (!droppedItem(event->mimeData(), indexAt(event->position().toPoint()))) {
        event->ignore();
        return false;
    }
    // An item dragged in from elsewhere is moved into the folder, and its source is told so.
    if (event->source() != this && (event->possibleActions() & Qt::MoveAction))
        event->setDropAction(Qt::MoveAction);
    else
        event->setDropAction(event->proposedAction());
    event->accept();
    return true;
}

void ProjectTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    // Which row the drag is over decides later; here only whether it carries files at all.
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ProjectTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    acceptDrag(event);
}

void ProjectTreeView::dropEvent(QDropEvent* event)
{
    const QModelIndex target = indexAt(event->position().toPoint());
    const std::optional<QUrl> item = droppedItem(event->mimeData(), target);
    if (!item || !acceptDrag(event))
        return;
    const QUrl folder = target.data(ProjectTreeModel::NodeURLRole).toUrl();
    // The drag's source is still waiting for the answer: the move, which may ask questions and reload
    // this tree, runs once the drop has ended.
    WorkspaceProjects* projects = &m_projects;
    QTimer::singleShot(0, &m_announcements,
                       [projects, item = *item, folder] { projects->moveProjectItemIntoFolder(item, folder); });
}

void ProjectTreeView::mousePressEvent(QMouseEvent* event)
{
    QTreeView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    m_dragStart = event->position().toPoint();
    m_dragIndex = indexAt(m_dragStart);
}

// The rows are never selected, so the view's own drag, which carries the selection, would never start.
void ProjectTreeView::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && m_dragIndex.isValid() &&
        (event->position().toPoint() - m_dragStart).manhattanLength() >= QApplication::startDragDistance()) {
        setCurrentIndex(m_dragIndex);
        m_dragIndex = QPersistentModelIndex();
        startDrag(m_model->supportedDragActions());
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void ProjectTreeView::startDrag(Qt::DropActions)
{
    const QModelIndex index = currentIndex();
    QMimeData* data = m_model->mimeData({index});
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(m_model->supportedDragActions(), Qt::CopyAction);
}

} // namespace lumaroo
