/*
 * Supplies what a quick-insert command needs for display and insertion: identifier, localised
 * texts, symbol and Markdown block. Parsing compares against the identifier, and the localisation
 * keys are built from it. For a block, snippetInsertion trims the input and picks the markup;
 * headings, quotes and tasks go on to linePrefixedSnippet, and where a part is left for the user
 * to fill in, snippetSelectingPlaceholder finds the range to select.
 */
#include "workspace/commands/SlashCommand.h"

#include "platform/localization/Localization.h"

#include <QStringList>

namespace lumaroo {

namespace {

// Line feed, vertical tab, form feed, carriage return, next line and the line and paragraph separators.
bool isNewlineCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// Spaces and tabs stay, so a text of one space still counts as input. For newlines alone the first
// loop moves start up to end, the second never runs, and the result is empty.
QString trimmedOfNewlines(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isNewlineCharacter(text[start]))
        ++start;
    while (end > start && isNewlineCharacter(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Each newline character ends a piece, so a carriage return and line feed pair leaves an empty piece.
QStringList splitAtNewlines(const QString& text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewlineCharacter(text[i])) {
            pieces.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last newline is added even when empty, so the list holds at least one
    // piece, and empty text gives one empty piece.
    pieces.append(text.mid(start));
    return pieces;
}

// Blank lines get the prefix too, and each separator comes out as a line feed. With "> ", the
// lines "a", "" and "b" become "> a", "> " and "> b", so a quote is not broken by its blank lines.
QString prefixedLines(const QString& prefix, const QString& input)
{
    QStringList lines = splitAtNewlines(input);
    for (QString& line : lines)
        line.prepend(prefix);
    return lines.join(u'\n');
}

const QString fence = QStringLiteral("```");

} // namespace

QString slashCommandRawValue(SlashCommand command)
{
    switch (command) {
    case SlashCommand::heading1:
        return QStringLiteral("heading1");
    case SlashCommand::heading2:
        return QStringLiteral("heading2");
    case SlashCommand::heading3:
        return QStringLiteral("heading3");
    case SlashCommand::quote:
        return QStringLiteral("quote");
    case SlashCommand::codeBlock:
        return QStringLiteral("codeBlock");
    case SlashCommand::taskList:
        return QStringLiteral("taskList");
    case SlashCommand::table:
        return QStringLiteral("table");
    case SlashCommand::image:
        return QStringLiteral("image");
    }
    return {};
}

std::optional<SlashCommand> slashCommandFromRawValue(const QString& rawValue)
{
    // Searching with slashCommandRawValue itself keeps parsing and writing in step; a case absent
    // from slashCommandAllCases would not be found.
    for (SlashCommand command : slashCommandAllCases) {
        if (slashCommandRawValue(command) == rawValue)
            return command;
    }
    return std::nullopt;
}

QString slashCommandTitle(SlashCommand command)
{
    // The key follows the raw value, as in "slash.codeBlock", so a changed raw value also needs
    // changed localisation keys.
    return localizedString(QStringLiteral("slash.") + slashCommandRawValue(command));
}

QString slashCommandDetail(SlashCommand command)
{
    return localizedString(QStringLiteral("slash.") + slashCommandRawValue(command) + QStringLiteral(".detail"));
}

QString slashCommandSystemImageName(SlashCommand command)
{
    switch (command) {
    case SlashCommand::heading1:
        return QStringLiteral("1.circle");
    case SlashCommand::heading2:
        return QStringLiteral("2.circle");
    case SlashCommand::heading3:
        return QStringLiteral("3.circle");
    case SlashCommand::quote:
        return QStringLiteral("quote.opening");
    case SlashCommand::codeBlock:
        return QStringLiteral("curlybraces");
    case SlashCommand::taskList:
        return QStringLiteral("checklist");
    case SlashCommand::table:
        return QStringLiteral("tablecells");
    case SlashCommand::image:
        return QStringLiteral("photo");
    }
    return {};
}

MarkdownSnippetInsertion snippetSelectingPlaceholder(const QString& text, const QString& placeholder)
{
    // QString finds an empty string at position 0, so without this check an empty placeholder
    // would yield an empty selection at the start instead of none.
    if (placeholder.isEmpty())
        return {text, std::nullopt};
    const qsizetype at = text.indexOf(placeholder);
    if (at < 0)
        return {text, std::nullopt};
    // For "# Title" and the placeholder "Title" this is offset 2 and length 5, in UTF-16 units.
    return {text, DocumentTextRange{at, placeholder.size()}};
}

MarkdownSnippetInsertion linePrefixedSnippet(const QString& prefix, const QString& placeholder, const QString& input)
{
    // snippetInsertion passes text already trimmed, which this leaves unchanged; a direct caller
    // may pass raw input.
    const QString trimmed = trimmedOfNewlines(input);
    if (!trimmed.isEmpty())
        return {prefixedLines(prefix, trimmed), std::nullopt};
    return snippetSelectingPlaceholder(prefix + placeholder, placeholder);
}

MarkdownSnippetInsertion snippetInsertion(const QString& input, SlashCommand command)
{
    const QString trimmed = trimmedOfNewlines(input);
    switch (command) {
    case SlashCommand::heading1:
        return linePrefixedSnippet(QStringLiteral("# "), localizedString(QStringLiteral("snippet.heading1Text")),
                                   trimmed);
    case SlashCommand::heading2:
        return linePrefixedSnippet(QStringLiteral("## "), localizedString(QStringLiteral("snippet.heading2Text")),
                                   trimmed);
    case SlashCommand::heading3:
        return linePrefixedSnippet(QStringLiteral("### "), localizedString(QStringLiteral("snippet.heading3Text")),
                                   trimmed);
    case SlashCommand::quote:
        return linePrefixedSnippet(QStringLiteral("> "), localizedString(QStringLiteral("snippet.quoteText")), trimmed);
    case SlashCommand::taskList:
        return linePrefixedSnippet(QStringLiteral("- [ ] "), localizedString(QStringLiteral("snippet.taskText")),
                                   trimmed);
    case SlashCommand::codeBlock: {
        if (!trimmed.isEmpty())
            return {fence + u'\n' + trimmed + u'\n' + fence, std::nullopt};
        const QString code = localizedString(QStringLiteral("snippet.code"));
        return snippetSelectingPlaceholder(fence + u'\n' + code + u'\n' + fence, code);
    }
    case SlashCommand::table: {
        const QString first = localizedString(QStringLiteral("snippet.tableColumn1"));
        // The table uses the localised column names whatever the input. Its leading line feed, bar
        // and space put the first name at offset 3, so a name of four units gives offset 3 and
        // length 4.
        const QString text = QStringLiteral("\n| ") + first + QStringLiteral(" | ") +
                             localizedString(QStringLiteral("snippet.tableColumn2")) + QStringLiteral(" | ") +
                             localizedString(QStringLiteral("snippet.tableColumn3")) +
                             QStringLiteral(" |\n| --- | --- | --- |\n|  |  |  |\n");
        return snippetSelectingPlaceholder(text, first);
    }
    case SlashCommand::image: {
        if (trimmed.isEmpty()) {
            const QString alt = localizedString(QStringLiteral("image.alt"));
            return snippetSelectingPlaceholder(QStringLiteral("![") + alt + QStringLiteral("](image.png)"), alt);
        }
        QString alt = trimmed;
        // Line feeds would spread the brackets over several lines, so "a", line feed, "b" gives
        // "![a b](image.png)". The file name is then selected, here at offset 7 with length 9, as
        // the part still to be filled in.
        alt.replace(u'\n', u' ');
        return snippetSelectingPlaceholder(QStringLiteral("![") + alt + QStringLiteral("](image.png)"),
                                           QStringLiteral("image.png"));
    }
    }
    return {};
}

} // namespace lumaroo
