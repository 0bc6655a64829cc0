#include "workspace/commands/WorkspaceFormatting.h"

#include "markdown/convert/MarkdownTableModel.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

namespace lumaroo {

bool WorkspaceFormatting::routeLinkCommandToVisualEditor(std::optional<DocumentTextRange> range)
{
    const std::optional<QUuid> active = m_context.tabs().activeSessionID();
    if (!active)
        return false;
    QList<std::shared_ptr<MacEditorRouteController>> routes;
    for (const std::shared_ptr<MacEditorRouteController>& controller : m_callbacks.liveRoutes()) {
        if (controller->documentID == *active &&
            (controller->effectiveRoute() == MacExperimentalEditorRoute::visual || controller->visualMountID()))
            routes.append(controller);
    }
    if (routes.isEmpty())
        return false;
    // Two visual editors of one document, or recovery or history work under way, leave no single text the link
    // could be set in.
    if (routes.size() > 1 || m_callbacks.isProjectedRecoveryBusy() ||
        !m_components.history.historyLoadingDocumentIDs().isEmpty() ||
        !m_components.history.historyClosingDocumentIDs().isEmpty()) {
        m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
        return true;
    }
    routes.first()->routeHandleLinkCommand(range);
    return true;
}

void WorkspaceFormatting::requestTableEditorFromVisualEditor(DocumentTextRange range)
{
    if (!requireConfirmedDocument())
        return;
    const QString text = m_context.tabs().activeSession().text();
    std::optional<MarkdownTableModel> model;
    if (range.location >= 0 && range.length >= 0 && range.location + range.length <= text.size())
        model = MarkdownTableModel::parse(text.mid(range.location, range.length).split(u'\n'));
    if (!model) {
        m_context.setStatusMessage(localizedString(QStringLiteral("visual.table.editUnavailable")));
        return;
    }
    m_components.sheets.setTableEditorOrigin(m_callbacks.captureContentActionOrigin());
    m_components.sheets.setTableEditorRequest(TableEditorRequest{QUuid::createUuid(), *model, range});
}

void WorkspaceFormatting::applyTableEditorResult(const TableEditorRequest& request, const MarkdownTableModel& model)
{
    if (!m_callbacks.requireOpenDocument())
        return;
    // A sheet whose request was replaced by a newer one is stale.
    const std::optional<TableEditorRequest>& current = m_components.sheets.tableEditorRequest();
    const std::optional<ContentActionOrigin>& origin = m_components.sheets.tableEditorOrigin();
    if (!current || current->id != request.id || !origin)
        return;
    // The table as the document holds it need not be how the model would write it (widths, a row's implied empty
    // cell, escapes, rows without outer pipes): a table the user did not change keeps its text, and the document its
    // undo history, its saved state and its file.
    if (request.replaceRange && model == request.model) {
        m_components.sheets.setTableEditorRequest(std::nullopt);
        return;
    }
    if (!m_callbacks.verifyContentActionOrigin(*origin))
        return;
    const QString table = model.markdown();
    const QString text = m_context.tabs().activeSession().text();
    DocumentTextRange range;
    QString replacement;
    if (request.replaceRange && request.replaceRange->location >= 0 && request.replaceRange->length >= 0 &&
        request.replaceRange->location + request.replaceRange->length <= text.size()) {
        range = *request.replaceRange;
        replacement = table;
    } else {
        range = m_callbacks.activeSelectionRange();
        const qint64 end = range.location + range.length;
        const QString before =
            range.location > 0 && text[range.location - 1] != u'\n' ? QStringLiteral("\n\n") : QStringLiteral("\n");
        const QString after = end < text.size() && text[end] == u'\n' ? QStringLiteral("\n") : QStringLiteral("\n\n");
        replacement = before + table + after;
    }
    const bool applied = applyFormattingReplacement(
        range, replacement, DocumentTextRange{range.location + replacement.size(), 0}, DocumentEditOrigin::table);
    // A refused edit keeps the sheet and the user's table in it; the refusal has said why.
    if (!applied)
        return;
    m_components.sheets.setTableEditorRequest(std::nullopt);
    m_context.setStatusMessage(localizedString(QStringLiteral("status.tableApplied")));
}

} // namespace lumaroo
