#include "ui/sidebar/SidebarHeader.h"

#include "workspace/core/MarkdownWorkspace.h"

#include <QLabel>
#include <QToolButton>

namespace lumaroo {

SidebarHeader::SidebarHeader(MarkdownWorkspace& workspace, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_icon(new QLabel(this)), m_title(new QLabel(this)),
      m_dirtyMark(new QWidget(this)), m_location(new QLabel(this)), m_documentButton(new QToolButton(this)),
      m_openProjectButton(new QToolButton(this))
{
}

void SidebarHeader::refresh() {}

void SidebarHeader::setSidebarPalette(InterfaceTheme theme, const SidebarPalette& palette)
{
    m_theme = theme;
    m_palette = palette;
}

} // namespace lumaroo
