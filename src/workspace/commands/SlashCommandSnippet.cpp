/*
 * Builds the identifier, localised texts and Markdown block of a quick-insert command.
 * snippetInsertion first reduces its text to an optional input, empty when nothing but newlines
 * was given, and the later steps branch on that optional alone. With input the block wraps it;
 * without, a localised placeholder takes its place and snippetSelectingPlaceholder locates it for
 * selection, so that typing can replace it.
 */
#include "workspace/commands/SlashCommandSnippet.h"

#include "platform/localization/Localization.h"

#include <QStringList>

namespace lumaroo {

namespace {

// Indexed by the enumerator's number, so the order must match SlashCommand exactly; a case
// inserted in the enum without its entry here would shift the identifiers after it.
const char* const rawValues[] = {"heading1",  "heading2", "heading3", "quote",
                                 "codeBlock", "taskList", "table",    "image"};

// Line feed, carriage return and the other Unicode line and paragraph separators.
bool isNewlineCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x000B || u == 0x000C || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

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

// A piece ends at each newline character, not at each line ending: "a", carriage return, line
// feed, "b" gives "a", "" and "b". Text without a newline comes back as a single piece.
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
    pieces.append(text.mid(start));
    return pieces;
}

const QString fence = QStringLiteral("```");

} // namespace

QString slashCommandRawValue(SlashCommand command)
{
    // There is no range check, so the command must be one of the declared enumerators.
    return QString::fromLatin1(rawValues[int(command)]);
}

std::optional<SlashCommand> slashCommandFromRawValue(const QString& rawValue)
{
    for (const SlashCommand command : slashCommandAllCases) {
        if (slashCommandRawValue(command) == rawValue)
            return command;
    }
    return std::nullopt;
}

QString slashCommandTitle(SlashCommand command)
{
    return localizedString(QStringLiteral("slash.") + slashCommandRawValue(command));
}

QString slashCommandDetail(SlashCommand command)
{
    return localizedString(QStringLiteral("slash.") + slashCommandRawValue(command) + QStringLiteral(".detail"));
}

MarkdownSnippetInsertion snippetSelectingPlaceholder(const QString& text, const std::optional<QString>& placeholder)
{
    // An absent and an empty placeholder are treated alike; the text is returned unchanged in both
    // cases.
    if (!placeholder || placeholder->isEmpty())
        return {text, std::nullopt};
    const qsizetype found = text.indexOf(*placeholder);
    // indexOf reports a missing placeholder as -1, which must not become the start of a range.
    if (found < 0)
        return {text, std::nullopt};
    return {text, DocumentTextRange{found, placeholder->size()}};
}

MarkdownSnippetInsertion linePrefixedSnippet(const QString& prefix, const QString& placeholder,
                                             const std::optional<QString>& input)
{
    // Only an absent input brings in the placeholder. An input that is present but empty splits
    // into one empty line and gives the bare prefix without a selection, so callers turn empty
    // text into nullopt first.
    if (!input)
        return snippetSelectingPlaceholder(prefix + placeholder, placeholder);
    QStringList lines = splitAtNewlines(*input);
    for (QString& line : lines)
        line.prepend(prefix);
    // The user's own text is kept as it is, so nothing is selected for replacement.
    return {lines.join(u'\n'), std::nullopt};
}

MarkdownSnippetInsertion snippetInsertion(const QString& inputText, SlashCommand command)
{
    const QString trimmed = trimmedOfNewlines(inputText);
    // The branches below test only whether input is set, so text made of newlines alone has to
    // become nullopt here; otherwise a code block would enclose an empty line instead of the
    // placeholder.
    const std::optional<QString> input = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    switch (command) {
    case SlashCommand::heading1:
        return linePrefixedSnippet(QStringLiteral("# "), localizedString(QStringLiteral("snippet.heading1Text")),
                                   input);
    case SlashCommand::heading2:
        return linePrefixedSnippet(QStringLiteral("## "), localizedString(QStringLiteral("snippet.heading2Text")),
                                   input);
    case SlashCommand::heading3:
        return linePrefixedSnippet(QStringLiteral("### "), localizedString(QStringLiteral("snippet.heading3Text")),
                                   input);
    case SlashCommand::quote:
        return linePrefixedSnippet(QStringLiteral("> "), localizedString(QStringLiteral("snippet.quoteText")), input);
    case SlashCommand::taskList:
        return linePrefixedSnippet(QStringLiteral("- [ ] "), localizedString(QStringLiteral("snippet.taskText")),
                                   input);
    case SlashCommand::codeBlock: {
        if (input)
            return {fence + u'\n' + *input + u'\n' + fence, std::nullopt};
        const QString code = localizedString(QStringLiteral("snippet.code"));
        // The fence and its line feed take four units, so a placeholder "code" is selected at
        // offset 4 with length 4.
        return snippetSelectingPlaceholder(fence + u'\n' + code + u'\n' + fence, code);
    }
    case SlashCommand::table: {
        const QString first = localizedString(QStringLiteral("snippet.tableColumn1"));
        const QString text = QStringLiteral("\n| ") + first + QStringLiteral(" | ") +
                             localizedString(QStringLiteral("snippet.tableColumn2")) + QStringLiteral(" | ") +
                             localizedString(QStringLiteral("snippet.tableColumn3")) +
                             QStringLiteral(" |\n| --- | --- | --- |\n|  |  |  |\n");
        // Only the first column name is selected; the other two and the empty body row are left to
        // be edited in place.
        return snippetSelectingPlaceholder(text, first);
    }
    case SlashCommand::image: {
        // What gets selected depends on what is still unknown: the alternative text when there is
        // no input, the file name when the input already serves as the alternative text.
        if (!input) {
            const QString alt = localizedString(QStringLiteral("image.alt"));
            return snippetSelectingPlaceholder(QStringLiteral("![") + alt + QStringLiteral("](image.png)"), alt);
        }
        QString alt = *input;
        alt.replace(u'\n', u' ');
        return snippetSelectingPlaceholder(QStringLiteral("![") + alt + QStringLiteral("](image.png)"),
                                           QStringLiteral("image.png"));
    }
    }
    return {};
}

} // namespace lumaroo
