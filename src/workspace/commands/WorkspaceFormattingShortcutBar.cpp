/*
 * Carries out the list and horizontal rule commands and opens the table editor. Both lists go
 * through formatSelectedLines, which widens the selection to whole lines and has a function passed
 * in rewrite them; the rule replaces the selection directly. The table editor changes no text
 * here: its origin and request are stored in the sheets, where applyTableEditorResult later checks
 * them before it edits. The commands confirm the document first, because their positions are taken
 * from the text.
 */
#include "workspace/commands/WorkspaceFormatting.h"

#include "markdown/convert/MarkdownTableModel.h"
#include "platform/localization/Localization.h"
#include "workspace/commands/MarkdownFormatting.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <functional>

namespace lumaroo {

// Callers must have confirmed the document. `rewrite` receives only the lines, so the selection it
// returns counts from their start and is moved by range.location.
void WorkspaceFormatting::formatSelectedLines(const QString& emptyLineMarker, const QString& statusKey,
                                              const std::function<MarkdownSnippetInsertion(const QString&)>& rewrite)
{
    const QString text = m_context.tabs().activeSession().text();
    const DocumentTextRange range = MarkdownFormatting::lineRangeForSelection(text, m_callbacks.activeSelectionRange());
    // On an empty line `rewrite` is not called: the marker alone goes in with the caret behind it,
    // so "- " at 12 leaves the caret at 14.
    QString replacement = emptyLineMarker;
    DocumentTextRange selectionAfter{range.location + emptyLineMarker.size(), 0};
    if (range.length > 0) {
        const MarkdownSnippetInsertion rewritten = rewrite(text.mid(range.location, range.length));
        replacement = rewritten.text;
        selectionAfter = rewritten.selectionRange
                             ? DocumentTextRange{range.location + rewritten.selectionRange->location,
                                                 rewritten.selectionRange->length}
                             : DocumentTextRange{range.location + replacement.size(), 0};
    }
    if (applyFormattingReplacement(range, replacement, selectionAfter))
        m_context.setStatusMessage(localizedString(statusKey));
}

void WorkspaceFormatting::formatBulletList()
{
    const WorkspaceContext::Operation operation(m_context);
    if (!requireConfirmedDocument())
        return;
    formatSelectedLines(QStringLiteral("- "), QStringLiteral("status.formattedList"), [](const QString& lines) {
        return MarkdownFormatting::toggleLinePrefix(lines, MarkdownFormatting::bulletDetectPattern,
                                                    MarkdownFormatting::listStripPattern, true, QStringLiteral("- "));
    });
}

void WorkspaceFormatting::formatOrderedList()
{
    const WorkspaceContext::Operation operation(m_context);
    if (!requireConfirmedDocument())
        return;
    formatSelectedLines(QStringLiteral("1. "), QStringLiteral("status.formattedOrderedList"), [](const QString& lines) {
        return MarkdownFormatting::toggleNumberedList(lines, MarkdownFormatting::numberedDetectPattern,
                                                      MarkdownFormatting::listStripPattern, true);
    });
}

void WorkspaceFormatting::insertHorizontalRule()
{
    const WorkspaceContext::Operation operation(m_context);
    if (!requireConfirmedDocument())
        return;
    const QString text = m_context.tabs().activeSession().text();
    const DocumentTextRange selection = m_callbacks.activeSelectionRange();
    const qint64 end = selection.location + selection.length;
    // This break ends the line before the rule, and the one that opens the fixed part makes the
    // empty line. With "ab" and the caret at 2, six characters go in and the caret lands at 8.
    const bool breakBefore = selection.location >= 1 && text[selection.location - 1] != u'\n';
    const bool breakAfter = end < text.size() && text[end] != u'\n';
    // The empty line above keeps the rule from reading as the underline of a heading.
    const QString replacement = (breakBefore ? QStringLiteral("\n") : QString()) + QStringLiteral("\n---\n") +
                                (breakAfter ? QStringLiteral("\n") : QString());
    if (applyFormattingReplacement(selection, replacement,
                                   DocumentTextRange{selection.location + replacement.size(), 0}))
        m_context.setStatusMessage(localizedString(QStringLiteral("status.insertedHorizontalRule")));
}

void WorkspaceFormatting::requestTableEditor()
{
    if (!requireConfirmedDocument())
        return;
    // Captured once the content is confirmed and before the request is set. applyTableEditorResult
    // needs both, and verifies this origin before it changes the text.
    m_components.sheets.setTableEditorOrigin(m_callbacks.captureContentActionOrigin());
    const QString text = m_context.tabs().activeSession().text();
    TableEditorRequest request{QUuid::createUuid(), {}, std::nullopt};
    if (const std::optional<MarkdownTableModel::BlockRange> block =
            MarkdownTableModel::tableBlockRange(text, m_callbacks.activeSelectionRange().location)) {
        // A block that does not parse leaves replaceRange unset, so the editor starts with the
        // empty table below and its result is inserted at the selection, leaving the block's range
        // alone.
        if (const std::optional<MarkdownTableModel> model =
                MarkdownTableModel::parse(text.mid(block->location, block->length).split(u'\n'))) {
            request.model = *model;
            request.replaceRange = DocumentTextRange{block->location, block->length};
        }
    }
    // The empty table has three columns and two rows; headers, alignments and each row hold three
    // entries so that they match.
    if (!request.replaceRange) {
        request.model.headers = {QString(), QString(), QString()};
        request.model.alignments = {MarkdownTableAlignment::automatic, MarkdownTableAlignment::automatic,
                                    MarkdownTableAlignment::automatic};
        request.model.rows = {{QString(), QString(), QString()}, {QString(), QString(), QString()}};
    }
    // The new id makes an earlier request stale: applyTableEditorResult ignores a result whose id
    // is not the current one.
    m_components.sheets.setTableEditorRequest(request);
}

} // namespace lumaroo
