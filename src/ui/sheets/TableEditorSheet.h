#pragma once

#include "markdown/convert/MarkdownTableModel.h"
#include "ui/content/MainWindowSheets.h"
#include "workspace/core/WorkspaceSheets.h"

#include <QDialog>

namespace lumaroo {

class MarkdownWorkspace;

// One pipe table as a grid: an alignment and a header per column, a row of cells per body row, and the
// buttons that add a row or a column and remove the last column or a row. It edits a private copy; Apply
// hands the copy to the workspace, which writes it into the document in one edit, and Cancel drops it.
class TableEditorSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr double defaultCellWidth = 150;
    static constexpr int defaultMaxColumns = 10;
    static constexpr int defaultMaxRows = 200;

    TableEditorSheet(MarkdownWorkspace& workspace, TableEditorRequest request, double cellWidth = defaultCellWidth,
                     int maxColumns = defaultMaxColumns, int maxRows = defaultMaxRows, QWidget* parent = nullptr);
    ~TableEditorSheet() override;

    // What the main window's sheets make for each table editor request.
    static MainWindowSheetMakers::Maker maker(MarkdownWorkspace& workspace);

    const MarkdownTableModel& model() const { return m_model; }
    const TableEditorRequest& request() const { return m_request; }

private:
    MarkdownWorkspace& m_workspace;
    TableEditorRequest m_request;
    MarkdownTableModel m_model;
    double m_cellWidth;
    int m_maxColumns;
    int m_maxRows;
};

} // namespace lumaroo
