#include "ui/sheets/DocumentHistorySheet.h"

#include "workspace/core/MarkdownWorkspace.h"

#include <QListView>
#include <QPushButton>

namespace lumaroo {

DocumentHistorySheet::DocumentHistorySheet(MarkdownWorkspace& workspace, std::optional<QUuid> selectedID,
                                           QWidget* parent)
    : QDialog(parent), m_workspace(workspace), m_selectedID(selectedID), m_list(new QListView(this)),
      m_refresh(new QPushButton(this)), m_showFolder(new QPushButton(this)), m_close(new QPushButton(this))
{
}

DocumentHistorySheet::~DocumentHistorySheet() = default;

MainWindowSheetMakers::Maker DocumentHistorySheet::maker(MarkdownWorkspace& workspace)
{
    return
        [&workspace](QWidget* parent) -> QDialog* { return new DocumentHistorySheet(workspace, std::nullopt, parent); };
}

void DocumentHistorySheet::setSelectedID(std::optional<QUuid> id)
{
    m_selectedID = id;
}

} // namespace lumaroo
