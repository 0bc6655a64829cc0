#pragma once

#include "platform/regex/RegularExpression.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace lumaroo::MarkdownRenderer {

// The block renderer's regular expressions. Each is matched against one line. Where a "\s*" stands before a final
// "(.*)$" it is possessive: the match is the same, but a line of many spaces that ends in a form feed fails in one
// pass instead of retrying every split of the spaces.
namespace BlockPatterns {
// A task item's text: the box character and the text after it.
inline const QString taskItem = QStringLiteral(R"(^\[([ xX])\]\s*+(.*)$)");
// The marker line of an alert, matched case-insensitively.
inline const QString alertMarker = QStringLiteral(R"(^\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\]\s*+(.*)$)");
// A footnote definition line: the label and the first piece of text.
inline const QString footnoteDefinition = QStringLiteral(R"(^\[\^([^\]]+)\]:\s*+(.*)$)");
// A list-like line inside a quote.
inline const QString quoteListLike = QStringLiteral(R"(^[ ]{0,3}(?:[-+*]|[0-9]{1,9}[.)])(?:[ \t]|$))");
// A link reference definition inside a quote.
inline const QString quoteLinkReference = QStringLiteral(R"(^\[[^\]]+\]:)");
} // namespace BlockPatterns

// The first match of a pattern from the renderer's expression cache. A pattern that does not compile, or a match
// that the engine gives up on, counts as no match: the feature it serves is skipped.
std::optional<RegularExpressionMatch> firstBlockPatternMatch(const QString& pattern, QStringView text,
                                                             RegularExpressionOptions options = {});

// Whether the pattern can be compiled at all (a feature whose pattern cannot be built is switched off).
bool blockPatternIsAvailable(const QString& pattern, RegularExpressionOptions options = {});

} // namespace lumaroo::MarkdownRenderer
