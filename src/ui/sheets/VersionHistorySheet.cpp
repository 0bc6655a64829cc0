#include "ui/sheets/VersionHistorySheet.h"

#include "workspace/core/MarkdownWorkspace.h"

#include <QListView>
#include <QPushButton>

namespace lumaroo {

VersionHistorySheet::VersionHistorySheet(MarkdownWorkspace& workspace, std::optional<DocumentSnapshot> selectedSnapshot,
                                         QWidget* parent)
    : QDialog(parent), m_workspace(workspace), m_selectedSnapshot(std::move(selectedSnapshot)),
      m_list(new QListView(this)), m_close(new QPushButton(this)), m_restore(new QPushButton(this))
{
}

VersionHistorySheet::~VersionHistorySheet() = default;

MainWindowSheetMakers::Maker VersionHistorySheet::maker(MarkdownWorkspace& workspace)
{
    return
        [&workspace](QWidget* parent) -> QDialog* { return new VersionHistorySheet(workspace, std::nullopt, parent); };
}

void VersionHistorySheet::setSelectedSnapshot(std::optional<DocumentSnapshot> snapshot)
{
    m_selectedSnapshot = std::move(snapshot);
}

} // namespace lumaroo
