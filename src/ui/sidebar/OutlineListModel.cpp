/*
 * Keeps a flat list of headings and a marked row in step with what views show. setItems overwrites
 * the rows both lists have, then removes or inserts the rest at the end, and finally looks up the
 * marked heading again through setActiveItemID. The mark is remembered by identifier, and its row
 * is derived from that whenever either changes. data reads both, so the members are updated before
 * the signals that make views ask again.
 */
#include "ui/sidebar/OutlineListModel.h"

#include "ui/sidebar/OutlineRow.h"

#include <algorithm>

namespace lumaroo {

OutlineListModel::OutlineListModel(QObject* parent) : QAbstractListModel(parent) {}

void OutlineListModel::setItems(const QList<OutlineItem>& items)
{
    const qsizetype kept = std::min(items.size(), m_items.size());
    qsizetype firstChanged = -1;
    qsizetype lastChanged = -1;
    for (qsizetype row = 0; row < kept; ++row) {
        if (items[row] == m_items[row])
            continue;
        m_items[row] = items[row];
        // One range covers all changes: if rows 2 and 5 differ, rows 2 to 5 are reported.
        firstChanged = firstChanged < 0 ? row : firstChanged;
        lastChanged = row;
    }
    if (items.size() < m_items.size()) {
        // Going from 5 headings to 3 removes rows 3 to 4. The list may only shrink between the
        // begin and end calls, as views rely on the old count until then.
        beginRemoveRows({}, int(items.size()), int(m_items.size() - 1));
        m_items.resize(items.size());
        endRemoveRows();
    } else if (items.size() > m_items.size()) {
        beginInsertRows({}, int(m_items.size()), int(items.size() - 1));
        m_items.append(items.mid(m_items.size()));
        endInsertRows();
    }
    // Worked out afresh, since the deepest heading may be the one that went.
    m_deepestLevel = 0;
    for (const OutlineItem& item : std::as_const(m_items))
        m_deepestLevel = std::max(m_deepestLevel, item.level);
    // Sent once the row count has settled; the changed rows lie within the kept part, so their
    // indexes are valid.
    if (firstChanged >= 0)
        emit dataChanged(index(int(firstChanged)), index(int(lastChanged)));
    // The marked heading may have moved, come or gone with the new headings.
    const std::optional<QString> active = m_activeID;
    setActiveItemID(active);
}

void OutlineListModel::setActiveItemID(const std::optional<QString>& id)
{
    const qsizetype row = id ? rowOf(*id) : -1;
    // The identifier is kept even when no heading has it, so the mark comes back if a later
    // setItems brings that heading.
    m_activeID = id;
    if (row == m_activeRow)
        return;
    const qsizetype previous = m_activeRow;
    m_activeRow = row;
    // m_activeRow already holds the new row, so both rows answer IsActiveRole correctly when
    // asked.
    changeRow(previous);
    changeRow(row);
}

std::optional<OutlineItem> OutlineListModel::item(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_items.size())
        return std::nullopt;
    return m_items[index.row()];
}

int OutlineListModel::rowCount(const QModelIndex& parent) const
{
    // A heading has no child rows, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant OutlineListModel::data(const QModelIndex& index, int role) const
{
    const std::optional<OutlineItem> heading = item(index);
    if (!heading)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return heading->title;
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        return OutlineRow::helpText(heading->title);
    case LevelRole:
        return heading->level;
    case IsActiveRole:
        return index.row() == m_activeRow;
    case LocationRole:
        return heading->location;
    default:
        return {};
    }
}

void OutlineListModel::changeRow(qsizetype row)
{
    // Row -1 means no mark, and the previous row may lie past the end after the list shrank;
    // neither is reported.
    if (row >= 0 && row < m_items.size())
        emit dataChanged(index(int(row)), index(int(row)), {IsActiveRole});
}

qsizetype OutlineListModel::rowOf(const QString& id) const
{
    // A keystroke mostly leaves the caret in the same section: one comparison rather than one per heading.
    if (m_activeRow >= 0 && m_activeRow < m_items.size() && m_items[m_activeRow].id() == id)
        return m_activeRow;
    // If several headings share an identifier, the first one is taken.
    const auto found =
        std::find_if(m_items.cbegin(), m_items.cend(), [&id](const OutlineItem& item) { return item.id() == id; });
    return found == m_items.cend() ? -1 : found - m_items.cbegin();
}

} // namespace lumaroo
