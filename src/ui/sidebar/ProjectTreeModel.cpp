/*
 * Presents the project's files and folders as a Qt item model with one column. setTree turns the
 * node list into a tree of owned Row objects, and each index made here carries a pointer to its
 * Row, which rowAt reads back for the other methods. m_rowsByPath points at the same rows for
 * lookups by path. Rows are replaced only inside a model reset, which tells views to drop their
 * old indexes; new tab marks leave the rows in place and are announced with dataChanged.
 */
#include "ui/sidebar/ProjectTreeModel.h"

#include "document/session/MarkdownFileURL.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/files/MarkdownFileExtensions.h"

#include <QFileInfo>
#include <QMimeData>

namespace lumaroo {

struct ProjectTreeModel::Row {
    // Shares its children's list with the tree's own value: a copy costs nothing.
    ProjectFileNode node;
    // Standardised once per tree: the marks are looked up for every file row on every keystroke.
    QUrl standardizedURL;
    // The key of this row in m_rowsByPath.
    QString standardizedPath;
    QString name;
    int depth = 0;
    // The place among the siblings, kept so that an index for a known row can be made without
    // searching its parent's list.
    int position = 0;
    // Not owned, and null for a top-level row.
    Row* parent = nullptr;
    std::vector<std::unique_ptr<Row>> children;
    SidebarTabMarks::Marks marks;
};

namespace {

// The node's own comparison does not compile over its recursive list of children.
bool isSameTree(const QList<ProjectFileNode>& left, const QList<ProjectFileNode>& right)
{
    // Lists that share their data are equal without a walk through the tree.
    if (left.isSharedWith(right))
        return true;
    if (left.size() != right.size())
        return false;
    // Order counts: the same files in another order make a different tree.
    for (qsizetype position = 0; position < left.size(); ++position) {
        const ProjectFileNode& a = left.at(position);
        const ProjectFileNode& b = right.at(position);
        if (a.url != b.url || a.isDirectory != b.isDirectory || !isSameTree(a.children, b.children))
            return false;
    }
    return true;
}

} // namespace

ProjectTreeModel::ProjectTreeModel(QObject* parent) : QAbstractItemModel(parent) {}
ProjectTreeModel::~ProjectTreeModel() = default;

void ProjectTreeModel::setTree(const QList<ProjectFileNode>& tree)
{
    // A reset makes views lose their selection and expanded folders, so an equal tree must not
    // cause one.
    if (isSameTree(tree, m_tree))
        return;
    beginResetModel();
    m_tree = tree;
    // This destroys the rows that m_rowsByPath still points to, so the map is emptied right after,
    // before anything can look a path up.
    m_roots.clear();
    m_rowsByPath.clear();
    buildRows(m_tree, nullptr, m_roots);
    // New rows start with default marks, so the last marks set are applied again. They are not
    // announced, since the end of the reset makes views read everything anew.
    applyMarks(m_roots, false);
    endResetModel();
}

void ProjectTreeModel::buildRows(const QList<ProjectFileNode>& nodes, Row* parent,
                                 std::vector<std::unique_ptr<Row>>& into)
{
    into.reserve(nodes.size());
    for (const ProjectFileNode& node : nodes) {
        auto row = std::make_unique<Row>();
        row->node = node;
        row->standardizedURL = standardizedFileURL(node.url);
        row->standardizedPath = row->standardizedURL.toLocalFile();
        row->name = lastPathComponent(node.url);
        row->depth = parent ? parent->depth + 1 : 0;
        // Read before the row is appended, so the third sibling gets 2.
        row->position = int(into.size());
        row->parent = parent;
        // The pointer stays good when the row is moved into the list below, because only the
        // unique_ptr moves and not the Row it owns.
        m_rowsByPath.insert(row->standardizedPath, row.get());
        buildRows(node.children, row.get(), row->children);
        into.push_back(std::move(row));
    }
}

void ProjectTreeModel::setTabMarks(const SidebarTabMarks& marks)
{
    if (marks == m_marks)
        return;
    // Kept so that the next setTree can mark its new rows.
    m_marks = marks;
    applyMarks(m_roots, true);
}

void ProjectTreeModel::applyMarks(const std::vector<std::unique_ptr<Row>>& rows, bool announce)
{
    for (const auto& row : rows) {
        // Folders carry no marks of their own and are only passed through to reach the files
        // inside.
        if (row->node.isDirectory) {
            applyMarks(row->children, announce);
            continue;
        }
        const SidebarTabMarks::Marks marks = m_marks.marksFor(row->standardizedURL);
        // Only rows that differ are announced: when the active tab moves from one listed file to
        // another, two rows are repainted and not the whole tree.
        if (marks == row->marks)
            continue;
        row->marks = marks;
        if (announce) {
            const QModelIndex changed = createIndex(row->position, 0, row.get());
            emit dataChanged(changed, changed, {IsActiveRole, IsDirtyRole});
        }
    }
}

std::optional<ProjectFileNode> ProjectTreeModel::node(const QModelIndex& index) const
{
    const Row* row = rowAt(index);
    if (!row)
        return std::nullopt;
    return row->node;
}

QModelIndex ProjectTreeModel::indexForPath(const QString& standardizedPath) const
{
    // An unknown path gives a null row and so an invalid index. The path has to be standardised as
    // in buildRows, or it will not match.
    Row* row = m_rowsByPath.value(standardizedPath);
    return row ? createIndex(row->position, 0, row) : QModelIndex();
}

QStringList ProjectTreeModel::folderPaths() const
{
    // The paths come in the map's order, which need not be the tree's.
    QStringList paths;
    for (auto it = m_rowsByPath.cbegin(); it != m_rowsByPath.cend(); ++it) {
        if (it.value()->node.isDirectory)
            paths.append(it.key());
    }
    return paths;
}

// Null for an invalid index or one of another model; childrenOf takes null to mean the top level.
ProjectTreeModel::Row* ProjectTreeModel::rowAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Row*>(index.internalPointer());
}

const std::vector<std::unique_ptr<ProjectTreeModel::Row>>& ProjectTreeModel::childrenOf(const Row* row) const
{
    return row ? row->children : m_roots;
}

QModelIndex ProjectTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (parent.isValid() && parent.column() != 0)
        return {};
    // An invalid parent stands for the invisible root, so its rows are m_roots.
    const auto& rows = childrenOf(rowAt(parent));
    if (size_t(row) >= rows.size())
        return {};
    return createIndex(row, 0, rows[size_t(row)].get());
}

QModelIndex ProjectTreeModel::parent(const QModelIndex& index) const
{
    const Row* row = rowAt(index);
    // A top-level row has no parent Row, and Qt expects an invalid index for it.
    if (!row || !row->parent)
        return {};
    return createIndex(row->parent->position, 0, row->parent);
}

int ProjectTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(childrenOf(rowAt(parent)).size());
}

int ProjectTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool ProjectTreeModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant ProjectTreeModel::data(const QModelIndex& index, int role) const
{
    const Row* row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return row->name;
    case Qt::ToolTipRole:
        // A folder shows its full path, which needs no translation. A file's text does, so it has
        // no tooltip until a localization is set.
        if (row->node.isDirectory)
            return row->node.url.toLocalFile();
        if (!m_localization)
            return {};
        return m_localization->localizedFormat(QStringLiteral("help.openProjectFile"), {row->name});
    case Qt::AccessibleTextRole:
        return row->name;
    case NodeURLRole:
        return row->node.url;
    case IsDirectoryRole:
        return row->node.isDirectory;
    case DepthRole:
        return row->depth;
    case IsActiveRole:
        return row->marks.isActive;
    case IsDirtyRole:
        return row->marks.isDirty;
    case StandardizedPathRole:
        return row->standardizedPath;
    default:
        return {};
    }
}

Qt::ItemFlags ProjectTreeModel::flags(const QModelIndex& index) const
{
    const Row* row = rowAt(index);
    if (!row)
        return Qt::NoItemFlags;
    // Everything can be dragged, but only a folder takes drops. ItemNeverHasChildren tells views
    // that they need not ask a file for children.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (row->node.isDirectory)
        flags |= Qt::ItemIsDropEnabled;
    else
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

QStringList ProjectTreeModel::mimeTypes() const
{
    // File URLs are a format other programs understand, unlike Qt's own item format, which is the
    // default here.
    return {QStringLiteral("text/uri-list")};
}

QMimeData* ProjectTreeModel::mimeData(const QModelIndexList& indexes) const
{
    QList<QUrl> urls;
    for (const QModelIndex& index : indexes) {
        const Row* row = rowAt(index);
        // An item selected or passed twice is still listed once.
        if (row && !urls.contains(row->node.url))
            urls.append(row->node.url);
    }
    // Without data the view starts no drag.
    if (urls.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    // The caller takes ownership of the returned object, as Qt's interface requires.
    data->setUrls(urls);
    return data;
}

// A file manager that receives a move deletes the source, and the tree never gives up its files.
Qt::DropActions ProjectTreeModel::supportedDragActions() const
{
    return Qt::CopyAction;
}

Qt::DropActions ProjectTreeModel::supportedDropActions() const
{
    // Qt's default offers copying only, which would turn away drops that ask for a move.
    return Qt::CopyAction | Qt::MoveAction;
}

} // namespace lumaroo
