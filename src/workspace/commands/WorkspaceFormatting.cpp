/*
 * Turns inline, link, quote and slash commands into a replacement of part of the active text. From
 * the text and the selection a command works out the range to replace, the new text and the
 * selection to leave, and passes them to applyFormattingReplacement, which hands them to the
 * workspace's callback. Text and selection are read after the editor content has been confirmed,
 * because confirming can change the text and positions taken earlier would no longer fit. A
 * success message is set only when the edit was accepted.
 */
#include "workspace/commands/WorkspaceFormatting.h"

#include "markdown/render/MarkdownLinkNormalizer.h"
#include "platform/localization/Localization.h"
#include "workspace/commands/MarkdownFormatting.h"
#include "workspace/commands/SlashCommandLineFormatting.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

namespace {

// A length of zero or less gives an empty string, because QString::mid takes a negative length to
// mean everything up to the end.
QString textOfRange(const QString& text, DocumentTextRange range)
{
    if (range.length <= 0)
        return {};
    return text.mid(range.location, range.length);
}

// The snippet's selection placed at `location`, or the caret after its text.
DocumentTextRange selectionAfterSnippet(const MarkdownSnippetInsertion& snippet, qint64 location)
{
    // Snippet positions count from the snippet's own start: a selection at 3 in a snippet placed
    // at 40 lands at 43 in the document.
    if (snippet.selectionRange)
        return {location + snippet.selectionRange->location, snippet.selectionRange->length};
    return {location + snippet.text.size(), 0};
}

} // namespace

WorkspaceFormatting::WorkspaceFormatting(const WorkspaceContext& context, Components components, Callbacks callbacks)
    : m_context(context), m_components(components), m_callbacks(std::move(callbacks))
{
}

// The open-document check comes first, so content is confirmed only once it passes. Without an
// active id there is nothing to confirm, and that check's answer stands alone.
bool WorkspaceFormatting::requireConfirmedDocument()
{
    const std::optional<QUuid> active = m_context.tabs().activeSessionID();
    return m_callbacks.requireOpenDocument() && (!active || m_callbacks.confirmEditorContent(*active));
}

// The class's edits all go through here. Callers must heed the result: false means the text did
// not change, so no message of success may follow.
bool WorkspaceFormatting::applyFormattingReplacement(DocumentTextRange range, const QString& replacement,
                                                     DocumentTextRange selectionAfter, DocumentEditOrigin origin)
{
    return m_callbacks.applyFormattingReplacement(range, replacement, selectionAfter, origin);
}

void WorkspaceFormatting::applyFormatCommand(FormatCommand kind, bool confirmsEditorContent)
{
    const WorkspaceContext::Operation operation(m_context);
    if (!m_callbacks.requireOpenDocument())
        return;
    // The visual editor gets the link command before any content is confirmed. True ends the
    // command even when that side only reported that it is busy, so the source text is not edited
    // as well.
    if (kind == FormatCommand::link && routeLinkCommandToVisualEditor(std::nullopt))
        return;
    const std::optional<QUuid> active = m_context.tabs().activeSessionID();
    if (confirmsEditorContent && active && !m_callbacks.confirmEditorContent(*active))
        return;
    const QString text = m_context.tabs().activeSession().text();
    const DocumentTextRange selection = m_callbacks.activeSelectionRange();
    // Quote works on whole lines, so it leaves before a bare caret is widened to a word. The quote
    // case in the switch below is therefore not reached.
    if (kind == FormatCommand::quote) {
        applySlashCommandToSelection(SlashCommand::quote, text, selection);
        return;
    }
    DocumentTextRange range = selection;
    // A bare caret formats the word around it. With no word there the range stays empty, and bold
    // then inserts "****" with the caret in the middle.
    if (range.length == 0) {
        if (const std::optional<DocumentTextRange> word =
                MarkdownFormatting::wordRangeAroundLocation(text, range.location))
            range = *word;
    }
    const QString selected = textOfRange(text, range);
    switch (kind) {
    case FormatCommand::bold:
        toggleInlineMarkers(QStringLiteral("**"), QStringLiteral("**"), text, range);
        return;
    case FormatCommand::italic:
        toggleInlineMarkers(QStringLiteral("*"), QStringLiteral("*"), text, range);
        return;
    case FormatCommand::strikethrough:
        toggleInlineMarkers(QStringLiteral("~~"), QStringLiteral("~~"), text, range);
        return;
    case FormatCommand::inlineCode:
        // Code has three outcomes: a selection with a line break is fenced as a block with the
        // caret after it, other text toggles its backticks, and an empty range gets a pair.
        if (selected.contains(u'\n')) {
            const MarkdownSnippetInsertion fenced = MarkdownFormatting::wrapInCodeFence(selected);
            applyFormattingReplacement(range, fenced.text, DocumentTextRange{range.location + fenced.text.size(), 0});
        } else if (!selected.isEmpty()) {
            toggleInlineMarkers(QStringLiteral("`"), QStringLiteral("`"), text, range);
        } else {
            // The caret goes between the two backticks: inserted at 10, they leave it at 11.
            applyFormattingReplacement(range, QStringLiteral("``"), DocumentTextRange{range.location + 1, 0});
        }
        return;
    case FormatCommand::link:
        insertLinkMarkdown(range, selected);
        return;
    case FormatCommand::quote:
        return;
    }
}

// Looks for markers inside the selection first, then just outside it, and adds them when neither
// is found. The words themselves stay selected, so a second run can find the markers around them:
// bold on "ab" at 5 writes "**ab**" and selects 7 to 9, and the next run takes the markers off and
// selects 5 to 7.
void WorkspaceFormatting::toggleInlineMarkers(const QString& prefix, const QString& suffix, const QString& text,
                                              DocumentTextRange range)
{
    const qint64 p = prefix.size();
    const qint64 s = suffix.size();
    const QString selected = textOfRange(text, range);
    const qint64 length = selected.size();
    DocumentTextRange replaced = range;
    QString replacement;
    DocumentTextRange selectionAfter;
    // The length test demands room for two separate markers. A lone "*" both starts and ends with
    // the italic marker, yet has nothing to take off.
    if (selected.startsWith(prefix) && selected.endsWith(suffix) && length >= p + s) {
        replacement = selected.mid(p, length - p - s);
        selectionAfter = {range.location, replacement.size()};
    } else if (range.length > 0 && range.location >= p && range.location + range.length + s <= text.size() &&
               QStringView(text).mid(range.location - p, p) == prefix &&
               QStringView(text).mid(range.location + range.length, s) == suffix) {
        // The markers lie outside the selection, so the replaced range grows by both: "ab" at 7
        // within "**ab**" replaces 5 to 11, and "ab" is then selected at 5.
        replaced = {range.location - p, p + range.length + s};
        replacement = selected;
        selectionAfter = {range.location - p, length};
    } else {
        replacement = prefix + selected + suffix;
        selectionAfter = {range.location + p, length};
    }
    if (applyFormattingReplacement(replaced, replacement, selectionAfter))
        m_context.setStatusMessage(localizedString(QStringLiteral("status.formattedInline")));
}

void WorkspaceFormatting::insertLinkMarkdown(DocumentTextRange range, const QString& selected)
{
    const QString trimmed = selected.trimmed();
    // A selection of nothing but white space gets the localized link text as its label. Other text
    // is kept untrimmed, while the destination is suggested from the trimmed form.
    const QString label = trimmed.isEmpty() ? localizedString(QStringLiteral("snippet.linkText")) : selected;
    const QString placeholder = QStringLiteral("https://");
    const QString destination = MarkdownLinkNormalizer::suggestedLinkDestination(trimmed).value_or(placeholder);
    const QString inserted = u'[' + label + QStringLiteral("](") + destination + u')';
    // A placeholder destination is selected so that typing replaces it: with the label "Docs" at
    // 10 it starts at 10 + 1 + 4 + 2 = 17, past the bracket, the label and the "](". With a
    // suggested destination the caret goes after the whole link.
    const DocumentTextRange selectionAfter =
        destination == placeholder ? DocumentTextRange{range.location + 1 + label.size() + 2, placeholder.size()}
                                   : DocumentTextRange{range.location + inserted.size(), 0};
    if (applyFormattingReplacement(range, inserted, selectionAfter))
        m_context.setStatusMessage(localizedString(QStringLiteral("status.insertedLink")));
}

// `text` and `selection` must belong to the same state of the document, since the line range is
// worked out from both and then replaced as it stands.
void WorkspaceFormatting::applySlashCommandToSelection(SlashCommand command, const QString& text,
                                                       DocumentTextRange selection)
{
    const DocumentTextRange range = MarkdownFormatting::lineRangeForSelection(text, selection);
    const QString lines = textOfRange(text, range);
    // snippetInsertion serves commands without a line form. value_or evaluates its argument either
    // way, so it is called even when the line form exists.
    const MarkdownSnippetInsertion snippet =
        slashCommandLineSnippet(command, lines).value_or(snippetInsertion(lines, command));
    if (applyFormattingReplacement(range, snippet.text, selectionAfterSnippet(snippet, range.location)))
        m_context.setStatusMessage(m_context.localization().localizedFormat(QStringLiteral("status.insertedCommand"),
                                                                            {slashCommandTitle(command)}));
}

// `range` must be the one the snippet will replace, because the characters on either side of it
// decide the padding. A break is added only where the neighbour is not one already; the start and
// the end of the text need none.
MarkdownSnippetInsertion WorkspaceFormatting::padSnippetWithNewlines(const MarkdownSnippetInsertion& snippet, bool pad,
                                                                     DocumentTextRange range) const
{
    if (!pad)
        return snippet;
    const QString text = m_context.tabs().activeSession().text();
    const qint64 end = range.location + range.length;
    const bool before = range.location > 0 && range.location <= text.size() && text[range.location - 1] != u'\n';
    const bool after = end >= 0 && end < text.size() && text[end] != u'\n';
    if (!before && !after)
        return snippet;
    MarkdownSnippetInsertion padded = snippet;
    if (before) {
        padded.text.prepend(u'\n');
        // The break in front pushes the snippet's own selection one place on; the one appended at
        // the end does not move it.
        if (padded.selectionRange)
            padded.selectionRange->location += 1;
    }
    if (after)
        padded.text.append(u'\n');
    return padded;
}

void WorkspaceFormatting::insertSlashCommand(SlashCommand command)
{
    const WorkspaceContext::Operation operation(m_context);
    // Without the image dialog there is nothing the image entry could open; the slash stays as typed.
    const std::function<void()> showInsertImageDialog = m_callbacks.insertImageDialog();
    if (command == SlashCommand::image && !showInsertImageDialog)
        return;
    if (!requireConfirmedDocument())
        return;
    const QString text = m_context.tabs().activeSession().text();
    const DocumentTextRange selection = m_callbacks.activeSelectionRange();
    // A "/" just before the caret is the one typed to open the popup: the insertion takes its place.
    const bool slashConsumed = selection.length == 0 && selection.location >= 1 && text[selection.location - 1] == u'/';
    // With "ab/" and the caret at 3 the range is {2, 1}, so the edit that inserts the snippet also
    // overwrites the slash.
    DocumentTextRange range = slashConsumed ? DocumentTextRange{selection.location - 1, 1} : selection;

    // For an image the only edit made here is removing the slash. The popup is hidden before the
    // dialog is shown.
    if (command == SlashCommand::image) {
        if (slashConsumed)
            applyFormattingReplacement(range, QString(), DocumentTextRange{range.location, 0});
        m_components.sheets.setIsSlashCommandVisible(false);
        showInsertImageDialog();
        return;
    }

    MarkdownSnippetInsertion insertion;
    // A table is built from the selected text. A consumed slash counts as no selection, so the "/"
    // does not end up in the table.
    if (command == SlashCommand::table) {
        const QString selected =
            !slashConsumed && range.length > 0 ? text.mid(range.location, range.length) : QString();
        insertion = padSnippetWithNewlines(snippetInsertion(selected, SlashCommand::table), true, range);
    } else if (slashConsumed) {
        // The slash is all the range holds, so the command is built from an empty line and the
        // block is padded onto lines of its own.
        const std::optional<MarkdownSnippetInsertion> block = slashCommandLineSnippet(command, QString());
        if (!block)
            return;
        insertion = padSnippetWithNewlines(*block, true, range);
    } else {
        const std::optional<DocumentTextRange> lines = slashCommandLineRange(text, range);
        if (!lines)
            return;
        // The range becomes the one whose text is rewritten, so that the edit replaces exactly the
        // characters the new text was made from.
        range = *lines;
        const std::optional<MarkdownSnippetInsertion> rewritten =
            slashCommandLineSnippet(command, text.mid(range.location, range.length));
        if (!rewritten)
            return;
        insertion = *rewritten;
    }

    const DocumentTextRange selectionAfter =
        insertion.selectionRange
            ? DocumentTextRange{range.location + insertion.selectionRange->location, insertion.selectionRange->length}
            : DocumentTextRange{range.location + insertion.text.size(), 0};
    // A refused edit returns before the popup is hidden, so the popup stays as it was.
    if (!applyFormattingReplacement(range, insertion.text, selectionAfter))
        return;
    m_components.sheets.setIsSlashCommandVisible(false);
    m_context.setStatusMessage(m_context.localization().localizedFormat(QStringLiteral("status.insertedCommand"),
                                                                        {slashCommandTitle(command)}));
}

} // namespace lumaroo
