#pragma once

#include "markdown/page/OutlineItem.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

namespace lumaroo {

// The active document's headings as rows of a list, with the one the caret is in marked. New headings
// take the rows there are in order and only the difference in number is inserted or removed, so that an
// edit above the headings of a long document, which moves every one of them, changes rows in place.
class OutlineListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        LevelRole = Qt::UserRole + 1,
        IsActiveRole,
        LocationRole,
    };

    explicit OutlineListModel(QObject* parent = nullptr);

    void setItems(const QList<OutlineItem>& items);
    void setActiveItemID(const std::optional<QString>& id);

    const QList<OutlineItem>& items() const { return m_items; }
    std::optional<OutlineItem> item(const QModelIndex& index) const;
    // The deepest level among the headings, 0 for none.
    int deepestLevel() const { return m_deepestLevel; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void changeRow(qsizetype row);
    // The row of the heading with that identifier; the marked one is tried first.
    qsizetype rowOf(const QString& id) const;

    QList<OutlineItem> m_items;
    std::optional<QString> m_activeID;
    qsizetype m_activeRow = -1;
    int m_deepestLevel = 0;
};

} // namespace lumaroo
