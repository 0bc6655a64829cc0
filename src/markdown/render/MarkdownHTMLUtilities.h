#pragma once

#include "platform/regex/RegularExpression.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace lumaroo::MarkdownRenderer {

// The renderer's one HTML text escape: "&", "<", ">" and the double quote; the apostrophe stays. Returns the
// argument itself (no copy) when there is nothing to escape, the common case for prose.
QString escapeHTML(const QString& text);
bool containsHTMLSpecialCharacters(QStringView text);

// Whether `text` holds `lowercaseNeedle` (ASCII) without regard to case, exactly as the library's case-insensitive
// search answers it, but without folding every character of the text through the full Unicode tables: only ASCII
// letters, LATIN SMALL LETTER LONG S and KELVIN SIGN fold onto ASCII.
bool containsIgnoringCase(QStringView text, QLatin1StringView lowercaseNeedle);

// Undoes exactly one level of the renderer's own escaping: "&quot;", "&#39;", "&lt;", "&gt;", then "&amp;".
QString decodeBasicEntities(const QString& text);

// The UTF-16 ranges of all script elements of a page, in document order.
QList<RegularExpressionRange> scriptElementRanges(const QString& html);

// The href a rendered Markdown link may carry: the trimmed destination normalised (DOI and PubMed forms become their
// canonical links), or "#" for an unsafe destination or one that still holds a renderer placeholder.
QString safeLinkDestination(const QString& destination);

} // namespace lumaroo::MarkdownRenderer
