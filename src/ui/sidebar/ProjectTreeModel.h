#pragma once

#include "ui/sidebar/SidebarTabMarks.h"
#include "workspace/core/ProjectValues.h"

#include <QAbstractItemModel>

#include <memory>
#include <vector>

namespace lumaroo {

// The selected project's folder tree as rows for the sidebar's tree view. The rows are built when the
// workspace publishes a new tree; the open tabs' marks are applied afterwards and only rows whose marks
// changed are announced, so a keystroke does not rebuild the tree.
class ProjectTreeModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        NodeURLRole = Qt::UserRole + 1,
        IsDirectoryRole,
        DepthRole,
        IsActiveRole,
        IsDirtyRole,
        // The node's standardised path: what the view keys a folder's expansion by.
        StandardizedPathRole,
    };

    explicit ProjectTreeModel(QObject* parent = nullptr);
    ~ProjectTreeModel() override;

    // Replaces the rows when the tree differs from the one shown.
    void setTree(const QList<ProjectFileNode>& tree);
    const QList<ProjectFileNode>& tree() const { return m_tree; }
    void setTabMarks(const SidebarTabMarks& marks);
    // The node of a row, or none for an invalid index.
    std::optional<ProjectFileNode> node(const QModelIndex& index) const;
    QModelIndex indexForPath(const QString& standardizedPath) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

private:
    struct Row;
    QList<ProjectFileNode> m_tree;
    std::vector<std::unique_ptr<Row>> m_roots;
    SidebarTabMarks m_marks;
};

} // namespace lumaroo
