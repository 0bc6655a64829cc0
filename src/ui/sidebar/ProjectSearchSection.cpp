#include "ui/sidebar/ProjectSearchSection.h"

#include "editor/source/PasteFriendlyTextField.h"
#include "workspace/core/MarkdownWorkspace.h"

#include <QAbstractButton>
#include <QToolButton>

namespace lumaroo {

ProjectSearchSection::ProjectSearchSection(MarkdownWorkspace& workspace, QWidget* parent)
    : QWidget(parent), m_workspace(workspace)
{
}

void ProjectSearchSection::refresh() {}

void ProjectSearchSection::setSidebarPalette(InterfaceTheme theme, const SidebarPalette& palette)
{
    m_theme = theme;
    m_palette = palette;
}

QList<QToolButton*> ProjectSearchSection::optionToggles() const
{
    return {m_caseSensitive, m_wholeWord, m_regex};
}

QList<QAbstractButton*> ProjectSearchSection::resultRows() const
{
    return {};
}

} // namespace lumaroo
