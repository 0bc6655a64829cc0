#include "ui/ai/AIResultSheet.h"

#include "ai/controller/AIController.h"
#include "workspace/core/MarkdownWorkspace.h"

namespace lumaroo {

AIResultSheet::AIResultSheet(MarkdownWorkspace& workspace, std::shared_ptr<AIResultState> state, QWidget* parent)
    : QDialog(parent), m_workspace(workspace), m_state(std::move(state))
{
    setObjectName(QStringLiteral("aiResultSheet"));
    setFixedSize(sheetWidth, sheetHeight);
}

AIResultSheet::~AIResultSheet() = default;

MainWindowSheetMakers::Maker AIResultSheet::maker(MarkdownWorkspace& workspace)
{
    return [&workspace](QWidget* parent) -> QDialog* {
        AIController* ai = workspace.ai();
        if (!ai || !ai->session())
            return nullptr;
        return new AIResultSheet(workspace, ai->session(), parent);
    };
}

} // namespace lumaroo
