/*
 * Finds, reads and rewrites the level-1 heading that serves as the document's title. findTitleLine
 * goes from one line that could matter to the next, keeps track of code fences, and returns the
 * first title heading after the front matter together with the front matter itself. articleTitle
 * reads its text from that line; setArticleTitle replaces the line or inserts a heading where the
 * body starts. Both use the same search, so the title shown is the heading that gets rewritten.
 */
#include "workspace/commands/WorkspaceFormatting.h"

#include "markdown/syntax/CodeFenceScanner.h"
#include "markdown/syntax/FrontMatter.h"
#include "markdown/syntax/MarkdownLineSyntax.h"
#include "platform/localization/Localization.h"
#include "workspace/commands/MarkdownFormatting.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <algorithm>
#include <array>

namespace lumaroo {

namespace {

// lineAt and the backward walk in LinesThatCanMatter both rely on this set; if they differed, the
// finder could return a position that is not a line start.
bool isLineTerminator(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

struct TextLine {
    qsizetype start = 0;
    qsizetype contentsEnd = 0;
    qsizetype end = 0; // after the terminator
};

// `start` must be a line start. A CR LF pair counts as one terminator: "ab\r\n" from 0 gives
// contentsEnd 2 and end 4. On a last line without a terminator both are the text's size.
TextLine lineAt(QStringView text, qsizetype start)
{
    qsizetype contentsEnd = start;
    while (contentsEnd < text.size() && !isLineTerminator(text[contentsEnd]))
        ++contentsEnd;
    qsizetype end = contentsEnd;
    if (end < text.size()) {
        end += (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1;
    }
    return {start, contentsEnd, end};
}

QStringView trimmedOfSpacesAndTabs(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// A level-1 heading, or the marker alone: the title field leaves "# " behind when it is cleared.
bool isTitleHeading(QStringView trimmed)
{
    if (trimmed.trimmed() == u"#")
        return true;
    const std::optional<ATXHeading> heading = parseATXHeadingLine(trimmed.trimmed());
    return heading && heading->level == 1;
}

struct TitleSearch {
    std::optional<TextLine> line;
    std::optional<FrontMatter> frontMatter;
};

// Only a line whose first character after white space opens a heading ("#") or a code fence ("`" or
// "~") can be the title or open or close a fence; every other line leaves the search as it was. The
// finder looks for those three characters (a search the string class runs many units at a time) and
// checks only what lies before each on its line, so a long text without a title is passed over quickly.
class LinesThatCanMatter final {
public:
    explicit LinesThatCanMatter(QStringView text) : m_text(text) {}

    // The start of the next such line at or after `from`, a line start; text.size() when there is none.
    qsizetype next(qsizetype from)
    {
        // Each slot holds the next place of one mark, or the text's size when none is left. Only
        // slots behind `from` are searched again, so a mark that does not occur is looked for
        // once. This needs calls whose `from` never goes back.
        for (std::size_t k = 0; k < marks.size(); ++k) {
            if (m_next[k] < from)
                find(k, from);
        }
        while (true) {
            const std::size_t k = std::size_t(std::min_element(m_next.cbegin(), m_next.cend()) - m_next.cbegin());
            const qsizetype mark = m_next[k];
            if (mark >= m_text.size())
                return m_text.size();
            qsizetype lineStart = mark;
            while (lineStart > from && !isLineTerminator(m_text[lineStart - 1]) && m_text[lineStart - 1].isSpace())
                --lineStart;
            // In "a # b" the walk back from the mark at 2 stops at 1 because of the "a", so that
            // mark is dropped; in "  # b" it reaches 0 and the line is returned.
            if (lineStart == 0 || isLineTerminator(m_text[lineStart - 1]))
                return lineStart;
            // Only the rejected mark moves on; the other two positions still hold.
            find(k, mark + 1);
        }
    }

private:
    static constexpr std::array<char16_t, 3> marks{u'#', u'`', u'~'};

    void find(std::size_t k, qsizetype start)
    {
        const qsizetype found = m_text.indexOf(QChar(marks[k]), start);
        m_next[k] = found < 0 ? m_text.size() : found;
    }

    QStringView m_text;
    std::array<qsizetype, 3> m_next{-1, -1, -1};
};

TitleSearch findTitleLine(QStringView text)
{
    TitleSearch search;
    search.frontMatter = parseFrontMatter(text);
    const qsizetype bodyStart = search.frontMatter ? search.frontMatter->range.end() : 0;
    CodeFenceState fence;
    LinesThatCanMatter candidates(text);
    qsizetype position = 0;
    while (position < text.size()) {
        position = candidates.next(position);
        if (position >= text.size())
            break;
        const TextLine line = lineAt(text, position);
        // Lines within the front matter are passed over without touching the fence state, so a
        // mark there can neither be the title nor open a fence over the body.
        if (line.start >= bodyStart) {
            const QStringView contents = text.mid(line.start, line.contentsEnd - line.start);
            const QStringView trimmed = trimmedOfSpacesAndTabs(contents);
            const int indent = leadingIndentWidth(contents);
            bool isCode = false;
            // A line indented by four or more cannot open a fence, so it is scanned only while one
            // is open.
            if (fence.isOpen() || indent < 4) {
                // Taken before the scan, which may close the fence, so that the closing line still
                // counts as code.
                const bool wasOpen = fence.isOpen();
                isCode = scanCodeFenceLine(trimmed.trimmed(), fence) || wasOpen;
            }
            if (!isCode && indent <= 3 && isTitleHeading(trimmed)) {
                search.line = line;
                return search;
            }
        }
        if (line.end <= position || line.end >= text.size())
            break;
        position = line.end;
    }
    return search;
}

} // namespace

QString WorkspaceFormatting::articleTitle() const
{
    if (m_context.tabs().sessions().isEmpty())
        return {};
    const QString text = m_context.tabs().activeSession().text();
    const TitleSearch search = findTitleLine(text);
    if (!search.line)
        return {};
    const QStringView contents =
        QStringView(text).mid(search.line->start, search.line->contentsEnd - search.line->start);
    if (contents.trimmed() == u"#")
        return {};
    return MarkdownFormatting::headingLevelOfLine(contents);
}

void WorkspaceFormatting::setArticleTitle(const QString& newTitle)
{
    if (!requireConfirmedDocument())
        return;
    const QString title = newTitle.trimmed();
    // An empty title gives "# ", which isTitleHeading accepts once trimmed, so the next call finds
    // the same line again.
    const QString heading = QStringLiteral("# ") + title;
    const QString text = m_context.tabs().activeSession().text();
    const TitleSearch search = findTitleLine(text);
    DocumentTextRange range;
    QString replacement;
    if (search.line) {
        // The range stops before the terminator, so the line break survives; white space before
        // the old marker is replaced with it.
        range = {search.line->start, search.line->contentsEnd - search.line->start};
        replacement = heading;
    } else {
        if (title.isEmpty())
            return;
        const qint64 insertion = search.frontMatter ? search.frontMatter->range.end() : 0;
        // Front matter that ends the text without a line break needs one first, or the heading
        // would join its last line.
        const bool needsBreak = search.frontMatter && insertion > 0 && text[insertion - 1] != u'\n';
        range = {insertion, 0};
        replacement = (needsBreak ? QStringLiteral("\n") : QString()) + heading + QStringLiteral("\n\n");
    }
    // An unchanged heading makes no edit and sets no message.
    if (QStringView(text).mid(range.location, range.length) == replacement)
        return;
    DocumentTextRange selection = m_callbacks.activeSelectionRange();
    // A selection past the heading's start moves by the change in length: "# Ab" becoming "# Abc"
    // at 0 takes a caret from 20 to 21. The lower bound keeps a caret inside a shortened heading
    // from going below 0.
    if (selection.location > range.location)
        selection.location = std::max<qint64>(selection.location + replacement.size() - range.length, 0);
    if (applyFormattingReplacement(range, replacement, selection))
        m_context.status().setStatusMessage(localizedString(QStringLiteral("status.updatedArticleTitle")),
                                            StatusMessageKind::routine);
}

} // namespace lumaroo
