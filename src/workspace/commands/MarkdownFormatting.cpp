/*
 * Rewrites selected Markdown text for the formatting commands and finds the line or word a command
 * should act on. The functions keep no document state: they take text and return either a range or
 * a replacement with its selection. Prefix commands split the text into lines, decide once for the
 * whole text whether to add or remove, and then rebuild each line. Blank lines never influence
 * that decision and gain no prefix. Selecting the whole result lets the same command be applied
 * again to undo the prefix.
 */
#include "workspace/commands/MarkdownFormatting.h"

#include "platform/regex/RegularExpression.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <mutex>

namespace lumaroo::MarkdownFormatting {

namespace {

// The patterns are fixed, so each is compiled once per process.
const RegularExpression& expression(const QString& pattern)
{
    static std::mutex lock;
    static QHash<QString, RegularExpression> compiled;
    const std::lock_guard guard(lock);
    auto found = compiled.find(pattern);
    if (found == compiled.end())
        found = compiled.insert(pattern, makeRegularExpression(pattern));
    return *found;
}

// The length of the pattern's match at the very start of the line, or none.
std::optional<qsizetype> leadingMatch(QStringView line, const QString& pattern)
{
    // firstMatch may find a match further along, so the start is checked as well.
    const std::optional<RegularExpressionMatch> match = expression(pattern).firstMatch(line);
    if (!match || match->start() != 0)
        return std::nullopt;
    return match->length();
}

QString withoutLeadingMatch(const QString& line, const QString& pattern)
{
    const std::optional<qsizetype> length = leadingMatch(line, pattern);
    return length ? line.mid(*length) : line;
}

// Only spaces and tabs (or nothing): white space that is not a line break.
bool isBlank(QStringView text)
{
    // An empty line passes too, as all_of is true for an empty range. No-break spaces belong to
    // Separator_Space and count as blank.
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; });
}

bool isWordUnit(QChar c)
{
    // Surrogates end a word, so a range never begins or ends between the two halves of a pair, and
    // an emoji stored as a pair acts as a word boundary.
    return !c.isSpace() && !c.isSurrogate();
}

// One line cut in two: lead and body joined give the original line. Both flags are judged on the
// body alone, so a quoted line with nothing after its markers counts as empty.
struct LinePrefixParts {
    QString lead;
    QString body;
    bool isEmpty = false;
    bool isTarget = false;
};

QList<LinePrefixParts> splitPrefixParts(const QString& text, const QString& detect, bool quoteAware)
{
    QList<LinePrefixParts> parts;
    for (const QString& line : text.split(u'\n')) {
        LinePrefixParts part;
        // The quote pattern also takes the blanks after each marker: "> > - item" splits into "> >
        // " and "- item", which lets the list patterns match at the start of the body.
        const std::optional<qsizetype> lead = quoteAware ? leadingMatch(line, quoteLeadPattern) : std::nullopt;
        part.lead = lead ? line.left(*lead) : QString();
        part.body = lead ? line.mid(*lead) : line;
        part.isEmpty = isBlank(part.body);
        part.isTarget = leadingMatch(part.body, detect).has_value();
        parts.append(part);
    }
    return parts;
}

bool removesPrefix(const QList<LinePrefixParts>& parts)
{
    // all_of alone would also be true for text made of blank lines only, so at least one line with
    // content is required.
    const bool anyContent = std::any_of(parts.begin(), parts.end(), [](const auto& part) { return !part.isEmpty; });
    return anyContent &&
           std::all_of(parts.begin(), parts.end(), [](const auto& part) { return part.isEmpty || part.isTarget; });
}

MarkdownSnippetInsertion selectingAll(const QString& text)
{
    return {text, DocumentTextRange{0, text.size()}};
}

// The shared core of the prefix commands. With the bullet patterns, "- a", an empty line and "b"
// mean adding, because "b" has no marker. "- a" loses its marker and gets it back, "b" becomes "-
// b", and the empty line stays. A second run finds both marked and removes the markers. The number
// given to prefixForLine starts at 1 and skips empty lines.
MarkdownSnippetInsertion rewriteLines(const QString& text, const QString& detect, const QString& strip, bool quoteAware,
                                      const std::function<QString(int)>& prefixForLine)
{
    const QList<LinePrefixParts> parts = splitPrefixParts(text, detect, quoteAware);
    const bool removing = removesPrefix(parts);
    QStringList lines;
    int contentLine = 0;
    for (const LinePrefixParts& part : parts) {
        if (part.isEmpty)
            lines.append(part.lead + part.body);
        else if (removing)
            lines.append(part.lead + withoutLeadingMatch(part.body, detect));
        else
            lines.append(part.lead + prefixForLine(++contentLine) + withoutLeadingMatch(part.body, strip));
    }
    return selectingAll(lines.join(u'\n'));
}

const QString fenceLine = QStringLiteral("```");

} // namespace

QString headingDetectPattern(int level)
{
    // White space must follow the last number sign, so "### x" is no match for level 2. The
    // heading command then strips "### " and writes "## " instead of removing the heading.
    return QStringLiteral("^\\s{0,3}") + QString(level, u'#') + QStringLiteral("\\s+");
}

DocumentTextRange lineRangeForSelection(QStringView text, DocumentTextRange selection)
{
    const qint64 length = text.size();
    if (length == 0)
        return {0, 0};
    // Without this case the caret would be clamped onto the final line break and the line before
    // it would be chosen: for "ab\ncd\n" and caret 6 the result is {6, 0}, not {3, 2}.
    if (selection.length == 0 && selection.location >= length && text.endsWith(u'\n'))
        return {length, 0};
    const auto clamped = [length](qint64 location) { return std::clamp<qint64>(location, 0, length - 1); };
    const qint64 first = clamped(selection.location);
    // The last selected unit decides the last line, not the position after it. In "ab\ncd",
    // selection {0, 3} ends on the line break at 2, so the result is {0, 2}.
    const qint64 last =
        selection.length > 0
            ? clamped(std::max(selection.location, std::min(selection.location + selection.length, length) - 1))
            : first;
    // The search starts before `first`, so a line break counts as part of the line it ends.
    // Position 0 is handled apart because a search from -1 would start at the end of the text.
    const qint64 start = first > 0 ? text.lastIndexOf(u'\n', first - 1) + 1 : 0;
    const qint64 lineEnd = text.indexOf(u'\n', last);
    const qint64 end = lineEnd < 0 ? length : lineEnd;
    return {start, std::max<qint64>(end - start, 0)};
}

std::optional<DocumentTextRange> wordRangeAroundLocation(QStringView text, qint64 caret)
{
    const qint64 position = std::clamp<qint64>(caret, 0, text.size());
    qint64 start = position;
    // Looks left and right of the caret separately, so a caret touching either edge of a word
    // finds it: caret 3 in "foo bar" gives {0, 3}.
    while (start > 0 && isWordUnit(text[start - 1]))
        --start;
    qint64 end = position;
    while (end < text.size() && isWordUnit(text[end]))
        ++end;
    if (end <= start)
        return std::nullopt;
    return DocumentTextRange{start, end - start};
}

MarkdownSnippetInsertion toggleLinePrefix(const QString& text, const QString& detect, const QString& strip,
                                          bool quoteAware, const QString& prefix)
{
    return rewriteLines(text, detect, strip, quoteAware, [&prefix](int) { return prefix; });
}

MarkdownSnippetInsertion toggleNumberedList(const QString& text, const QString& detect, const QString& strip,
                                            bool quoteAware)
{
    return rewriteLines(text, detect, strip, quoteAware,
                        [](int number) { return QString::number(number) + QStringLiteral(". "); });
}

MarkdownSnippetInsertion headingLine(int level, const QString& text)
{
    const QString prefix = QString(level, u'#') + u' ';
    // The line rewriting leaves empty lines alone, so an empty text needs its own answer: the bare
    // prefix, with the caret after it ready for typing.
    if (text.isEmpty())
        return {prefix, std::nullopt};
    return toggleLinePrefix(text, headingDetectPattern(level), headingStripPattern, true, prefix);
}

// Quote markers are the thing toggled here, so they are not set aside as a lead. When adding, one
// existing marker is stripped first: "> a" and "b" become "> a" and "> b", without doubling the
// first. Removing takes off one level, so "> > a" becomes "> a".
MarkdownSnippetInsertion toggleQuoteLines(const QString& text)
{
    if (text.isEmpty())
        return {QStringLiteral("> "), std::nullopt};
    struct Line {
        QString unquoted;
        bool isEmpty = false;
        bool isQuoted = false;
    };
    QList<Line> lines;
    for (const QString& line : text.split(u'\n')) {
        const std::optional<qsizetype> marker = leadingMatch(line, quoteMarkerPattern);
        // Emptiness is judged on the whole line, so a lone ">" is a quoted line with content, not
        // a blank one.
        lines.append({marker ? line.mid(*marker) : line, isBlank(line), marker.has_value()});
    }
    const bool anyContent = std::any_of(lines.begin(), lines.end(), [](const Line& line) { return !line.isEmpty; });
    const bool removing = anyContent && std::all_of(lines.begin(), lines.end(),
                                                    [](const Line& line) { return line.isEmpty || line.isQuoted; });
    const QStringList original = text.split(u'\n');
    QStringList output;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (removing)
            output.append(line.isEmpty ? original[i] : line.unquoted);
        else
            output.append(line.isEmpty ? QString() : QStringLiteral("> ") + line.unquoted);
    }
    return selectingAll(output.join(u'\n'));
}

MarkdownSnippetInsertion wrapInCodeFence(const QString& text)
{
    // Offset 4 is just past the three backticks and the first line break.
    if (text.isEmpty())
        return {fenceLine + QStringLiteral("\n\n") + fenceLine, DocumentTextRange{4, 0}};
    return {fenceLine + u'\n' + text + u'\n' + fenceLine, std::nullopt};
}

MarkdownSnippetInsertion toggleTaskList(const QString& text)
{
    if (text.isEmpty())
        return {QStringLiteral("- [ ] "), std::nullopt};
    // Detection accepts checked boxes too, so "- [x] a" is a task and becomes "a". Through the
    // shared strip pattern "1. a" becomes "- [ ] a".
    return toggleLinePrefix(text, taskDetectPattern, listStripPattern, true, QStringLiteral("- [ ] "));
}

QString headingLevelOfLine(QStringView line)
{
    const QString trimmed = line.trimmed().toString();
    if (!trimmed.startsWith(u'#'))
        return trimmed;
    qsizetype run = 0;
    while (run < trimmed.size() && trimmed[run] == u'#')
        ++run;
    // Needs one to six signs followed by white space: "## Plan" gives "Plan", while "#tag", seven
    // signs or a bare "##" come back trimmed but otherwise unchanged. Closing signs are kept, so
    // "## Plan ##" gives "Plan ##".
    if (run >= 1 && run <= 6 && run < trimmed.size() && trimmed[run].isSpace())
        return trimmed.mid(run).trimmed();
    return trimmed;
}

} // namespace lumaroo::MarkdownFormatting
