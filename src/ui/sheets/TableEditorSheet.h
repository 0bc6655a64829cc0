#pragma once

#include "markdown/convert/MarkdownTableModel.h"
#include "ui/content/MainWindowSheets.h"
#include "ui/sheets/FileRecoverySheetColors.h"
#include "workspace/core/WorkspaceSheets.h"

#include <QDialog>
#include <QIcon>
#include <QList>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace lumaroo {

class UserDefaults;
class WorkspaceAnnouncements;
class WorkspaceFormatting;
class WorkspaceSheets;

// One pipe table as a grid: an alignment and a header per column, a row of cells per body row, and the
// buttons that add a row or a column and remove the last column or a row. It edits a private copy; Apply
// hands the copy to the workspace, which writes it into the document in one edit, and Cancel drops it.
class TableEditorSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr double defaultCellWidth = 150;
    static constexpr int defaultMaxColumns = 10;
    static constexpr int defaultMaxRows = 200;
    static constexpr int sheetHeight = 480;

    TableEditorSheet(WorkspaceFormatting& formatting, WorkspaceSheets& sheets, UserDefaults& defaults,
                     WorkspaceAnnouncements& announcements, TableEditorRequest request,
                     double cellWidth = defaultCellWidth, int maxColumns = defaultMaxColumns,
                     int maxRows = defaultMaxRows, QWidget* parent = nullptr);
    ~TableEditorSheet() override;

    // What the main window's sheets make for each table editor request.
    static MainWindowSheetMakers::Maker maker(WorkspaceFormatting& formatting, WorkspaceSheets& sheets,
                                              UserDefaults& defaults, WorkspaceAnnouncements& announcements);

    // The sheet's width for a column count: room for every column, within fixed bounds.
    static int widthFor(qsizetype columnCount, double cellWidth);

    const MarkdownTableModel& model() const { return m_model; }
    const TableEditorRequest& request() const { return m_request; }

    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QScrollArea* gridScrollArea() const { return m_scroll; }
    const QList<QComboBox*>& alignmentPickers() const { return m_pickers; }
    const QList<QLineEdit*>& headerFields() const { return m_headerFields; }
    // By body row, then column.
    const QList<QList<QLineEdit*>>& cellFields() const { return m_cellFields; }
    const QList<QToolButton*>& removeRowButtons() const { return m_removeRowButtons; }
    QPushButton* addRowButton() const { return m_addRow; }
    QPushButton* addColumnButton() const { return m_addColumn; }
    QPushButton* removeColumnButton() const { return m_removeColumn; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* applyButton() const { return m_apply; }

public slots:
    // Escape and Cancel: the working copy is dropped and the workspace's request cleared.
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeFooter();
    QWidget* divider();
    QPushButton* footerButton(const char* key);

    // Builds the grid anew from the working copy; only a changed row or column count asks for it.
    void rebuildGrid();
    void addRowOfAlignmentPickers(QGridLayout* grid, QWidget* content);
    void addRowOfHeaderFields(QGridLayout* grid, QWidget* content);
    void addBodyRow(QGridLayout* grid, QWidget* content, int row, const QIcon& removeIcon, const QString& removeTip);
    void refreshButtons();
    void refreshAppearance();
    void refreshTexts();

    void addRow();
    void addColumn();
    void removeLastColumn();
    void removeRow(int row);
    void apply();

    WorkspaceFormatting& m_formatting;
    WorkspaceSheets& m_sheets;
    UserDefaults& m_defaults;
    TableEditorRequest m_request;
    MarkdownTableModel m_model;
    double m_cellWidth;
    int m_maxColumns;
    int m_maxRows;
    FileRecoverySheetColors m_colors;

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QScrollArea* m_scroll = nullptr;
    QList<QComboBox*> m_pickers;
    QList<QLineEdit*> m_headerFields;
    QList<QList<QLineEdit*>> m_cellFields;
    QList<QToolButton*> m_removeRowButtons;
    QPushButton* m_addRow = nullptr;
    QPushButton* m_addColumn = nullptr;
    QPushButton* m_removeColumn = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_apply = nullptr;
    QList<QWidget*> m_dividers;
};

} // namespace lumaroo
