#pragma once

#include "ui/sheets/FileRecoverySheetColors.h"
#include "ui/sheets/SheetRecordList.h"
#include "workspace/recovery/FileRecoveryItem.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace lumaroo {

class AppLocalization;
class FileRecoveryRecordModel;

// The file recovery sheet's column of records: one row per published item, in the order published, each
// with its title (at most two lines), status, date and size. Single selection by the record's file name;
// the sheet owns the selection and hands it back here.
class FileRecoveryRecordList final : public SheetRecordList {
    Q_OBJECT
public:
    explicit FileRecoveryRecordList(QWidget* parent = nullptr);

    // Replaces the rows when they differ from the shown ones; the selection is the sheet's to repair.
    void setItems(const QList<FileRecoveryItem>& items);
    const QList<FileRecoveryItem>& items() const;
    // Selects the row of that record, or none, and scrolls it into view.
    void setSelectedID(const std::optional<QByteArray>& id);
    // The row of that record, or -1.
    int rowOf(const std::optional<QByteArray>& id) const;
    std::optional<QByteArray> selectedID() const;
    void setAppearance(const FileRecoverySheetColors& colors, const AppLocalization& localization);

    // The texts a row shows, in the order shown: title, status, the date when there is one, the size.
    QStringList rowTexts(int row) const;

signals:
    // The user chose a row.
    void selectedIDChanged(const std::optional<QByteArray>& id);

private:
    FileRecoveryRecordModel* m_model;
};

// Day, month and year without the time or the weekday, in the interface language's locale.
QString fileRecoveryDateText(const QDateTime& date, const AppLocalization& localization);

} // namespace lumaroo
