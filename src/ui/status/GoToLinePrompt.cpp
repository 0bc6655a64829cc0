#include "ui/status/GoToLinePrompt.h"

#include "editor/source/PasteFriendlyTextField.h"
#include "workspace/core/MarkdownWorkspace.h"

#include <QLabel>

namespace lumaroo {

GoToLinePrompt::GoToLinePrompt(MarkdownWorkspace& workspace, QWidget* parent)
    : QWidget(parent, Qt::Popup), m_workspace(workspace)
{
}

} // namespace lumaroo
