#include "ui/sidebar/ProjectNodeContextMenu.h"

namespace lumaroo {

ProjectNodeContextMenu::ProjectNodeContextMenu(MarkdownWorkspace&, const ProjectFileNode&, QWidget* parent)
    : QMenu(parent)
{
}

} // namespace lumaroo
