/*
 * Turns shortcut-bar commands into edits of the active document. List commands widen the selection
 * to whole lines, rewrite them and place the selection again; the horizontal rule replaces the
 * selection itself. These edits go through applyFormattingReplacement, and success is reported
 * only if it accepts them. The table command changes no text: it leaves a request for the table
 * editor, holding either the table at the cursor or a blank one. Each command first needs an open
 * document and confirmed editor content.
 */
#include "platform/localization/Localization.h"
#include "workspace/commands/MarkdownFormatting.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <functional>

namespace lumaroo {

namespace {

// The whole lines of the selection rewritten, or the marker alone on an empty line.
void formatSelectedLines(MarkdownWorkspace& workspace, const QString& emptyLineMarker, const QString& statusKey,
                         const std::function<MarkdownSnippetInsertion(const QString&)>& rewrite)
{
    const QString text = workspace.activeSession().text();
    const DocumentTextRange range = MarkdownFormatting::lineRangeForSelection(text, workspace.activeSelectionRange());
    QString replacement = emptyLineMarker;
    // On an empty line the cursor lands behind the marker: a line at 10 with "- " puts it at 12.
    DocumentTextRange selectionAfter{range.location + emptyLineMarker.size(), 0};
    if (range.length > 0) {
        const MarkdownSnippetInsertion rewritten = rewrite(text.mid(range.location, range.length));
        replacement = rewritten.text;
        // The rewriter counts from the start of its own text, so its selection is shifted into the
        // document: 2 within lines starting at 40 becomes 42. Without a selection the cursor goes
        // to the end of the new text.
        selectionAfter = rewritten.selectionRange
                             ? DocumentTextRange{range.location + rewritten.selectionRange->location,
                                                 rewritten.selectionRange->length}
                             : DocumentTextRange{range.location + replacement.size(), 0};
    }
    if (workspace.applyFormattingReplacement(range, replacement, selectionAfter, false, DocumentEditOrigin::formatting))
        workspace.setStatusMessage(localizedString(statusKey));
}

} // namespace

void MarkdownWorkspace::formatBulletList()
{
    // A local object that lives until the function returns, so it spans the checks as well as the
    // edit.
    const Operation operation(*this);
    if (!requireOpenDocument() || (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true)))
        return;
    // Lines that already carry bullets lose them, since the rewriter toggles the prefix.
    formatSelectedLines(*this, QStringLiteral("- "), QStringLiteral("status.formattedList"), [](const QString& lines) {
        return MarkdownFormatting::toggleLinePrefix(lines, MarkdownFormatting::bulletDetectPattern,
                                                    MarkdownFormatting::listStripPattern, true, QStringLiteral("- "));
    });
}

void MarkdownWorkspace::formatOrderedList()
{
    const Operation operation(*this);
    if (!requireOpenDocument() || (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true)))
        return;
    formatSelectedLines(
        *this, QStringLiteral("1. "), QStringLiteral("status.formattedOrderedList"), [](const QString& lines) {
            // Works like the bullet command, but the toggle numbers the lines instead of adding
            // one fixed prefix.
            return MarkdownFormatting::toggleNumberedList(lines, MarkdownFormatting::numberedDetectPattern,
                                                          MarkdownFormatting::listStripPattern, true);
        });
}

void MarkdownWorkspace::insertHorizontalRule()
{
    const Operation operation(*this);
    if (!requireOpenDocument() || (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true)))
        return;
    const QString text = activeSession().text();
    const DocumentTextRange selection = activeSelectionRange();
    const qint64 end = selection.location + selection.length;
    // At the start of the text or of a line no extra break is needed; the location test also keeps
    // the index from falling below zero.
    const bool breakBefore = selection.location >= 1 && text[selection.location - 1] != u'\n';
    // The bound is tested first, because a selection reaching the end of the text has no character
    // after it.
    const bool breakAfter = end < text.size() && text[end] != u'\n';
    // The empty line above keeps the rule from reading as the underline of a heading.
    const QString replacement = (breakBefore ? QStringLiteral("\n") : QString()) + QStringLiteral("\n---\n") +
                                (breakAfter ? QStringLiteral("\n") : QString());
    // The cursor ends behind the whole insertion: at 1 in "ab" both breaks are added, seven
    // characters go in, and it lands at 8, just before the "b".
    if (applyFormattingReplacement(selection, replacement,
                                   DocumentTextRange{selection.location + replacement.size(), 0}, false,
                                   DocumentEditOrigin::formatting))
        setStatusMessage(localizedString(QStringLiteral("status.insertedHorizontalRule")));
}

void MarkdownWorkspace::requestTableEditor()
{
    if (!requireOpenDocument() || (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true)))
        return;
    // Stored ahead of the request, so the origin is in place once the sheet sees the request.
    m_sheets->setTableEditorOrigin(captureContentActionOrigin());
    const QString text = activeSession().text();
    TableEditorRequest request{QUuid::createUuid(), {}, std::nullopt};
    if (const std::optional<MarkdownTableModel::BlockRange> block =
            MarkdownTableModel::tableBlockRange(text, activeSelectionRange().location)) {
        if (const std::optional<MarkdownTableModel> model =
                MarkdownTableModel::parse(text.mid(block->location, block->length).split(u'\n'))) {
            request.model = *model;
            // Set only when the block was found and parsed, so the range also marks that an
            // existing table is being edited.
            request.replaceRange = DocumentTextRange{block->location, block->length};
        }
    }
    // No table at the cursor, or one that did not parse, gives a blank table of three columns and
    // two rows.
    if (!request.replaceRange) {
        request.model.headers = {QString(), QString(), QString()};
        request.model.alignments = {MarkdownTableAlignment::automatic, MarkdownTableAlignment::automatic,
                                    MarkdownTableAlignment::automatic};
        // Each row has as many cells as there are headers and alignments.
        request.model.rows = {{QString(), QString(), QString()}, {QString(), QString(), QString()}};
    }
    m_sheets->setTableEditorRequest(request);
}

} // namespace lumaroo
