/*
 * Reads the metadata block at the very start of a text, one line at a time, until a closing
 * delimiter. Lines that readEntry turns down are skipped without failing the block, but a missing
 * closing line discards everything gathered so far. Value ranges refer to the whole text, so a
 * value can be located in place.
 */
#include "markdown/syntax/FrontMatter.h"

#include "markdown/syntax/MarkdownTextLines.h"

namespace lumaroo {

namespace {

std::optional<FrontMatter::Entry> readEntry(QStringView line, qsizetype lineStart)
{
    if (line.isEmpty()) {
        return std::nullopt;
    }
    // Indented continuation lines, comments and list items carry no entry.
    const QChar first = line[0];
    if (first == u'\t' || first == u' ' || first == u'#' || first == u'-') {
        return std::nullopt;
    }
    // The first colon splits the line, so "a: b: c" has the key "a" and the value "b: c". A colon
    // in first position leaves no key.
    const qsizetype colon = line.indexOf(u':');
    if (colon <= 0) {
        return std::nullopt;
    }
    const QStringView key = trimmedWhiteSpace(line.first(colon));
    if (key.isEmpty()) {
        return std::nullopt;
    }
    qsizetype valueStart = colon + 1;
    while (valueStart < line.size() && isSpaceOrTab(line[valueStart])) {
        ++valueStart;
    }
    qsizetype valueEnd = line.size();
    while (valueEnd > valueStart && isSpaceOrTab(line[valueEnd - 1])) {
        --valueEnd;
    }
    // Adding lineStart turns the offset within the line into one within the whole text.
    return FrontMatter::Entry{key.toString(),
                              line.mid(valueStart, valueEnd - valueStart).toString(),
                              {lineStart + valueStart, valueEnd - valueStart}};
}

bool isClosingDelimiter(QStringView line)
{
    // Only trailing blanks are dropped; an indented "---" does not close the block.
    const QStringView trimmed = trimmedTrailingSpacesAndTabs(line);
    return trimmed == u"---" || trimmed == u"...";
}

} // namespace

std::optional<FrontMatter> parseFrontMatter(QStringView text)
{
    if (text.size() < 3 || text[0] != u'-') {
        return std::nullopt;
    }
    const TextLine opening = textLineAt(text, 0);
    // An opening line that reaches the end of the text has no room for a closing one.
    if (trimmedTrailingSpacesAndTabs(opening.content(text)) != u"---" || opening.end >= text.size()) {
        return std::nullopt;
    }
    FrontMatter frontMatter;
    // The opening line is number 1, so in "---\na: b\n---" the closing line gets 3.
    int lineNumber = 1;
    qsizetype position = opening.end;
    while (position < text.size()) {
        const TextLine line = textLineAt(text, position);
        ++lineNumber;
        const QStringView content = line.content(text);
        if (isClosingDelimiter(content)) {
            frontMatter.range = {0, line.end};
            frontMatter.lineRange = {1, lineNumber};
            return frontMatter;
        }
        if (auto entry = readEntry(content, line.start)) {
            frontMatter.entries.append(std::move(*entry));
        }
        position = line.end;
    }
    return std::nullopt;
}

} // namespace lumaroo
