#include "ui/sheets/TableEditorSheet.h"

#include "workspace/core/MarkdownWorkspace.h"

namespace lumaroo {

TableEditorSheet::TableEditorSheet(MarkdownWorkspace& workspace, TableEditorRequest request, double cellWidth,
                                   int maxColumns, int maxRows, QWidget* parent)
    : QDialog(parent), m_workspace(workspace), m_request(std::move(request)), m_model(m_request.model),
      m_cellWidth(cellWidth), m_maxColumns(maxColumns), m_maxRows(maxRows)
{
}

TableEditorSheet::~TableEditorSheet() = default;

MainWindowSheetMakers::Maker TableEditorSheet::maker(MarkdownWorkspace& workspace)
{
    return [&workspace](QWidget* parent) -> QDialog* {
        const std::optional<TableEditorRequest>& request = workspace.sheets().tableEditorRequest();
        if (!request)
            return nullptr;
        return new TableEditorSheet(workspace, *request, TableEditorSheet::defaultCellWidth,
                                    TableEditorSheet::defaultMaxColumns, TableEditorSheet::defaultMaxRows, parent);
    };
}

} // namespace lumaroo
