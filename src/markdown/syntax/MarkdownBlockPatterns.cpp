/*
 * Runs block patterns through the shared regex cache and turns failures into empty results, so
 * callers need no error handling.
 */
#include "markdown/syntax/MarkdownBlockPatterns.h"

#include "markdown/syntax/MarkdownRegexCache.h"

namespace lumaroo::MarkdownRenderer {

std::optional<RegularExpressionMatch> firstBlockPatternMatch(const QString& pattern, QStringView text,
                                                             RegularExpressionOptions options)
{
    const std::optional<RegularExpression> expression = RegexCache::shared().regex(pattern, options);
    if (!expression) {
        return std::nullopt;
    }
    // Matching can throw even after the pattern compiled; the caller sees that as no match.
    try {
        return expression->firstMatch(text);
    } catch (const RegularExpressionError&) {
        return std::nullopt;
    }
}

// Lets a caller tell an unusable pattern from one that merely found nothing.
bool blockPatternIsAvailable(const QString& pattern, RegularExpressionOptions options)
{
    return RegexCache::shared().regex(pattern, options).has_value();
}

} // namespace lumaroo::MarkdownRenderer
