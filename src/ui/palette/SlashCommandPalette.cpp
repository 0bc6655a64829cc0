#include "ui/palette/SlashCommandPalette.h"

#include "workspace/core/MarkdownWorkspace.h"

namespace lumaroo {

SlashCommandPalette::SlashCommandPalette(MarkdownWorkspace& workspace, QWidget* parent)
    : QFrame(parent), m_workspace(workspace)
{
    setObjectName(QStringLiteral("slashCommandPalette"));
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(paletteWidth);
}

} // namespace lumaroo
