#include "ui/sidebar/ProjectTreeModel.h"

#include <QMimeData>

namespace lumaroo {

struct ProjectTreeModel::Row {};

ProjectTreeModel::ProjectTreeModel(QObject* parent) : QAbstractItemModel(parent) {}
ProjectTreeModel::~ProjectTreeModel() = default;

void ProjectTreeModel::setTree(const QList<ProjectFileNode>& tree)
{
    m_tree = tree;
}

void ProjectTreeModel::setTabMarks(const SidebarTabMarks& marks)
{
    m_marks = marks;
}

std::optional<ProjectFileNode> ProjectTreeModel::node(const QModelIndex&) const
{
    return std::nullopt;
}

QModelIndex ProjectTreeModel::indexForPath(const QString&) const
{
    return {};
}

QModelIndex ProjectTreeModel::index(int, int, const QModelIndex&) const
{
    return {};
}

QModelIndex ProjectTreeModel::parent(const QModelIndex&) const
{
    return {};
}

int ProjectTreeModel::rowCount(const QModelIndex&) const
{
    return 0;
}

int ProjectTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant ProjectTreeModel::data(const QModelIndex&, int) const
{
    return {};
}

Qt::ItemFlags ProjectTreeModel::flags(const QModelIndex& index) const
{
    return QAbstractItemModel::flags(index);
}

QStringList ProjectTreeModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData* ProjectTreeModel::mimeData(const QModelIndexList&) const
{
    return nullptr;
}

Qt::DropActions ProjectTreeModel::supportedDragActions() const
{
    return Qt::CopyAction;
}

Qt::DropActions ProjectTreeModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

} // namespace lumaroo
