#pragma once

#include "ui/sidebar/SidebarTabMarks.h"
#include "workspace/core/ProjectValues.h"

#include <QAbstractItemModel>

#include <memory>
#include <vector>

namespace lumaroo {

class AppLocalization;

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

    // Where the file rows' help texts come from; without it they have none.
    void setLocalization(const AppLocalization* localization) { m_localization = localization; }
    // Replaces the rows when the tree differs from the one shown.
    void setTree(const QList<ProjectFileNode>& tree);
    const QList<ProjectFileNode>& tree() const { return m_tree; }
    void setTabMarks(const SidebarTabMarks& marks);
    // The node of a row, or none for an invalid index.
    std::optional<ProjectFileNode> node(const QModelIndex& index) const;
    QModelIndex indexForPath(const QString& standardizedPath) const;
    // Every folder's standardised path, in no particular order.
    QStringList folderPaths() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

private:
    struct Row;
    Row* rowAt(const QModelIndex& index) const;
    const std::vector<std::unique_ptr<Row>>& childrenOf(const Row* row) const;
    void buildRows(const QList<ProjectFileNode>& nodes, Row* parent, std::vector<std::unique_ptr<Row>>& into);
    void applyMarks(const std::vector<std::unique_ptr<Row>>& rows, bool announce);

    QList<ProjectFileNode> m_tree;
    std::vector<std::unique_ptr<Row>> m_roots;
    QHash<QString, Row*> m_rowsByPath;
    SidebarTabMarks m_marks;
    const AppLocalization* m_localization = nullptr;
};

} // namespace lumaroo
