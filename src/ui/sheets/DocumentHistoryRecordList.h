#pragma once

#include "ui/sheets/SheetRecordList.h"
#include "workspace/history/DocumentHistoryItem.h"
#include "workspace/history/RecoveryCopyPresentation.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace lumaroo {

class DocumentHistoryRecordModel;

// The document history sheet's column of records: one row per published item, in the order published,
// each a small widget of its title (at most two lines), the recovery copy's badge and its source path
// (two lines, cut in the middle), named and labelled for assistive tools. Single selection by the
// record's id; the sheet owns the selection and hands it back here.
class DocumentHistoryRecordList final : public SheetRecordList {
    Q_OBJECT
public:
    // What a row shows: the item and how the workspace labels it.
    struct Row {
        DocumentHistoryItem item;
        RecoveryCopyPresentation presentation;

        bool operator==(const Row&) const = default;
    };

    explicit DocumentHistoryRecordList(QWidget* parent = nullptr);

    // Replaces the rows when they differ from the shown ones (always when `force`, for a new language);
    // the selection is the sheet's to put back.
    void setRows(const QList<Row>& rows, bool force = false);
    const QList<Row>& rows() const;
    // Selects the row of that record, or none when it names no row.
    void setSelectedID(const std::optional<QUuid>& id);
    // The row of that record, or -1.
    int rowOf(const std::optional<QUuid>& id) const;
    std::optional<QUuid> selectedID() const;

    // The widget that stands for the row: named "document-history.row." and the persistence identity.
    QWidget* rowWidget(int row) const;

signals:
    // The user chose a row.
    void selectedIDChanged(const std::optional<QUuid>& id);

private:
    void makeRowWidgets();

    DocumentHistoryRecordModel* m_model;
};

// The accessibility identifier of a row or of the detail heading: the prefix and the identity's
// upper-case hyphenated form.
QString documentHistoryIdentifier(const char* prefix, const QUuid& persistenceID);

} // namespace lumaroo
