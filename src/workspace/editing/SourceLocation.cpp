#include "workspace/editing/SourceLocation.h"

#include "platform/regex/RegularExpression.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace lumaroo {

namespace {

// Space separators and the tab; line breaks are not part of a line here.
bool isLineBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

qsizetype lineEndAfterTerminator(const QString& text, qsizetype from)
{
    const qsizetype newline = text.indexOf(u'\n', from);
    return newline < 0 ? text.size() : newline + 1;
}

} // namespace

LineContentSpan lineContentSpan(QStringView line)
{
    if (line.isEmpty()) {
        return {};
    }
    qsizetype start = 0;
    while (start < line.size() && !line[start].isSurrogate() && isLineBlank(line[start])) {
        ++start;
    }
    // A marker that cannot be compiled is passed over, so the list holds only the ones that could.
    static const QList<RegularExpression> markers = [] {
        QList<RegularExpression> compiled;
        for (const QString& pattern :
             {QStringLiteral("^\\s{0,3}#{1,6}\\s+"), QStringLiteral("^\\s{0,3}>\\s?"),
              QStringLiteral("^\\s{0,3}[-*+]\\s+(?:\\[[ xX]\\]\\s+)?"), QStringLiteral("^\\s{0,3}\\d+\\.\\s+")}) {
            try {
                compiled.append(makeRegularExpression(pattern));
            } catch (const RegularExpressionError&) {
            }
        }
        return compiled;
    }();
    for (const RegularExpression& marker : markers) {
        if (const std::optional<RegularExpressionMatch> match = marker.firstMatch(line)) {
            start = std::max(start, match->length());
            break;
        }
    }
    qsizetype end = line.size();
    while (end > start && !line[end - 1].isSurrogate() && isLineBlank(line[end - 1])) {
        --end;
    }
    return {start, std::max<qsizetype>(0, end - start)};
}

SourceLocation resolveSourceLocation(int line, std::optional<int> textOffset, std::optional<int> textLength,
                                     const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    int resolvedLine = 1;
    qsizetype offset = 0;
    while (resolvedLine < line && offset < text.size()) {
        const qsizetype next = lineEndAfterTerminator(text, offset);
        if (next <= offset) {
            break;
        }
        offset = next;
        ++resolvedLine;
    }
    const qsizetype inside = std::min(offset, text.size() - 1);
    // A line's own terminator belongs to it; Qt reads a negative start as "from the end", hence the guard.
    const qsizetype searchFrom = inside - (text[inside] == u'\n' ? 1 : 0);
    const qsizetype lineStart = searchFrom < 0 ? 0 : text.lastIndexOf(u'\n', searchFrom) + 1;
    qsizetype lineEnd = text.indexOf(u'\n', lineStart);
    if (lineEnd < 0) {
        lineEnd = text.size();
    }
    const QStringView contents = QStringView(text).mid(lineStart, lineEnd - lineStart);

    qsizetype caret = lineStart;
    if (!contents.isEmpty() && textOffset && textLength && *textLength >= 1) {
        const LineContentSpan span = lineContentSpan(contents);
        if (span.length > 0) {
            const double fraction = double(std::clamp(*textOffset, 0, *textLength)) / double(*textLength);
            const qsizetype x =
                std::clamp<qsizetype>(qsizetype(std::round(fraction * double(span.length))), 0, span.length);
            caret = lineStart + span.start + x;
        }
    }
    caret = std::clamp<qsizetype>(caret, 0, text.size());
    // A walk that ran off the end counted a line the caret is not on; the line reported is the caret's.
    const int caretLine = int(QStringView(text).first(lineStart).count(u'\n')) + 1;
    return {std::min(resolvedLine, caretLine), int(std::max<qsizetype>(1, caret - lineStart + 1)), caret};
}

} // namespace lumaroo
