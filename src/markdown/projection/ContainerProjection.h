#pragma once

#include "markdown/projection/InlinePieceScanner.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <QList>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace lumaroo::VisualProjection {

// Lists and block quotes, the two containers the visual editor shows line by line: single lines parsed into list and
// quote records, whole containers checked for a structure the editor can show without changing its meaning, and
// the per-line records the builder emits. Nothing here fails: a container that does not fit gives none.

using ListLine = MarkdownVisualProjection::ListLine;
using QuoteLine = MarkdownVisualProjection::QuoteLine;
using QuoteContainerLine = MarkdownVisualProjection::QuoteContainerLine;

struct ParsedListLine {
    ListLine line;
    QList<InlinePiece> pieces;
    bool operator==(const ParsedListLine&) const = default;
};

std::optional<ParsedListLine> parseListLine(QStringView line, bool inQuote, InlineOracleSession& oracle);
std::optional<QList<ParsedListLine>> projectListContainer(const QStringList& lines, bool inQuote,
                                                          InlineOracleSession& oracle);
std::optional<QuoteLine> parseQuoteLine(QStringView line);
bool validateQuoteBody(const QStringList& contents, int depth);
bool alertBodyHasStructure(const QStringList& contents, qsizetype first, qsizetype end, InlineOracleSession& oracle);
std::optional<QList<QuoteContainerLine>> projectQuoteContainer(const QStringList& lines, InlineOracleSession& oracle);
bool arePlainPieces(const QList<InlinePiece>& pieces);
std::optional<qsizetype> firstNonBlankLine(const QStringList& texts);

// The quote record and pieces of one block-quote line whose body is plain paragraph text.
std::optional<std::pair<QuoteLine, QList<InlinePiece>>> plainLineInlinePieces(QStringView line, InlineContext context,
                                                                              InlineOracleSession& oracle);

} // namespace lumaroo::VisualProjection
