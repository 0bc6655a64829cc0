#pragma once

#include "markdown/projection/InlinePieceScanner.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace lumaroo::VisualProjection {

// The small line tests that decide what a Markdown line is for the visual editor. They accept only the plain forms
// the editor can show and edit faithfully; everything else is left to the source fallbacks.

struct ATXHeadingMatch {
    int level = 0;
    qsizetype contentStart = 0;
    bool operator==(const ATXHeadingMatch&) const = default;
};

struct StrictListMarker {
    qsizetype indentation = 0;
    qsizetype bodyStart = 0;
    QChar marker;
    std::optional<qint64> number;
    QString body;
    bool operator==(const StrictListMarker&) const = default;
};

struct OrderedListMarker {
    qint64 number = 0;
    bool bodyIsEmpty = false;
    bool operator==(const OrderedListMarker&) const = default;
};

struct TableMatch {
    qsizetype endLine = 0; // index after the table's last line
    QList<QStringList> rows;
    QList<MarkdownVisualProjection::Table::Alignment> alignments;
    bool operator==(const TableMatch&) const = default;
};

// The Unicode White_Space property.
inline bool isUnicodeWhiteSpace(QChar c)
{
    return c.isSpace();
}

// U+0000, U+000A to U+000D, U+0085, U+2028 or U+2029: what no projected inline body may hold.
bool isInlineBreakingUnit(QChar c);
bool containsInlineBreakingUnit(QStringView text);
// Whether the text begins and ends with "$$" and has more than four characters.
bool isOneLineMath(QStringView trimmed);

bool isThematicBreak(QStringView text);
std::optional<ATXHeadingMatch> atxHeading(QStringView line);
bool isFenceLine(QStringView trimmedLine);
bool isFootnoteDefinition(QStringView line);
bool isStandaloneSourceLine(QStringView line);
bool interruptsParagraph(QStringView line, bool countsSourceOnlyLines);
bool isSetextUnderline(QStringView text);
std::optional<StrictListMarker> strictListMarker(QStringView line);
std::optional<OrderedListMarker> orderedListMarker(QStringView text);
bool isListLine(QStringView line, bool allowsTab, bool allowsEmptyBody);
bool canInterruptParagraph(QStringView line);
bool isUnsupportedLine(QStringView line, QStringView content, bool isHeading, bool indentedCode);
std::optional<QList<MarkdownVisualProjection::InlinePiece>> scanLinePieces(QStringView text, InlineContext context,
                                                                           bool pipesAllowed, bool bodyAtLineStart,
                                                                           InlineOracleSession& oracle);
bool containsForeignLineBreak(QStringView text);
qsizetype pipeCount(QStringView text);
std::optional<QString> tableRowCandidate(QStringView line);
// `lines` are the source line ranges (line feeds included).
std::optional<TableMatch> tableAt(const QList<ProjectionRange>& lines, qsizetype index, QStringView source,
                                  const QList<MarkdownVisualProjection::RendererLine>& rendererLines);
bool isAlertLine(QStringView text);
bool isComplexQuoteLine(QStringView line);
bool isPlainParagraphLine(QStringView line);
qsizetype leadingSpaceCount(QStringView text);
qsizetype leadingRunLength(QStringView text, QChar c);

// The text of a source line without its final line feed.
QStringView withoutLineFeed(QStringView line);
QStringView trimmedSpacesAndTabs(QStringView text);
// At most 3 columns of indentation and, with all white space removed, more than two of the same "-", "*" or "_":
// the looser reading of a rule that the structure commands and the source-block styling share.
bool isRuleLine(QStringView line);

} // namespace lumaroo::VisualProjection
