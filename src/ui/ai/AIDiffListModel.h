#pragma once

#include "document/history/LineDiff.h"

#include <QAbstractListModel>

namespace lumaroo {

// The rows of the result sheet's line diff, one per entry in the diff's order. The view asks only for the
// rows it shows, so a diff of thousands of lines costs only what is on screen.
class AIDiffListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { kindRole = Qt::UserRole + 1, idRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setEntries(const QList<LineDiffEntry>& entries);
    const QList<LineDiffEntry>& entries() const { return m_entries; }
    const LineDiffEntry& entry(int row) const { return m_entries.at(row); }

    // The marker that leads a row of this kind.
    static QString marker(LineDiffKind kind);
    // The text a row shows: the line, or one space for an empty line, so that the row keeps its height.
    static QString shownText(const LineDiffEntry& entry);

private:
    QList<LineDiffEntry> m_entries;
};

} // namespace lumaroo
