/*
 * Serves a stored list of diff entries to a view as a flat list, row n being entry n; setEntries
 * swaps the whole list at once.
 */
#include "ui/ai/AIDiffListModel.h"

namespace lumaroo {

int AIDiffListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant AIDiffListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const LineDiffEntry& row = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return shownText(row);
    case Qt::AccessibleTextRole:
        // The row's colour says nothing to a screen reader, so the marker goes into the text: an
        // added "foo" reads "+foo".
        return marker(row.kind) + shownText(row);
    case kindRole:
        return int(row.kind);
    case idRole:
        return qint64(row.id);
    default:
        return {};
    }
}

void AIDiffListModel::setEntries(const QList<LineDiffEntry>& entries)
{
    // The reset brackets the swap, so that views drop their indexes into the old list.
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

QString AIDiffListModel::marker(LineDiffKind kind)
{
    switch (kind) {
    case LineDiffKind::added:
        return QStringLiteral("+");
    case LineDiffKind::removed:
        return QStringLiteral("\u2212");
    case LineDiffKind::same:
        break;
    }
    return QStringLiteral(" ");
}

QString AIDiffListModel::shownText(const LineDiffEntry& entry)
{
    return entry.text.isEmpty() ? QStringLiteral(" ") : entry.text;
}

} // namespace lumaroo
