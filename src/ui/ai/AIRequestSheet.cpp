#include "ui/ai/AIRequestSheet.h"

#include "ai/controller/AIController.h"
#include "workspace/core/MarkdownWorkspace.h"

namespace lumaroo {

AIRequestSheet::AIRequestSheet(MarkdownWorkspace& workspace, std::shared_ptr<AIRequestDraftState> draft,
                               QWidget* parent)
    : QDialog(parent), m_workspace(workspace), m_draft(std::move(draft))
{
    setObjectName(QStringLiteral("aiRequestSheet"));
    setFixedSize(sheetWidth, sheetHeight);
}

AIRequestSheet::~AIRequestSheet() = default;

MainWindowSheetMakers::Maker AIRequestSheet::maker(MarkdownWorkspace& workspace)
{
    return [&workspace](QWidget* parent) -> QDialog* {
        AIController* ai = workspace.ai();
        if (!ai || !ai->draft())
            return nullptr;
        return new AIRequestSheet(workspace, ai->draft(), parent);
    };
}

} // namespace lumaroo
