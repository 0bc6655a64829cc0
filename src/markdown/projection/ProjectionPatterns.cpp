/*
 * Looks up the projection's patterns in the shared regex cache and runs yes-or-no searches with
 * them. patternMatches goes through cachedExpression, so repeated searches reuse the cache.
 */
#include "markdown/projection/ProjectionPatterns.h"

#include "markdown/syntax/MarkdownRegexCache.h"

namespace lumaroo::VisualProjection {

// The list is kept by hand: a pattern added to the namespace has to be added here too.
QStringList Patterns::all()
{
    return {footnoteDefinition,
            markerThenTab,
            blockStart,
            headingPrefix,
            alert,
            quoteListLike,
            linkReferenceDefinition,
            listMarkerAndSpaces,
            footnoteDefinitionLabel,
            image,
            inlineMath,
            footnoteReference,
            strikethrough,
            strong,
            emphasis,
            citation,
            characterReference};
}

std::optional<RegularExpression> cachedExpression(const QString& pattern)
{
    return MarkdownRenderer::RegexCache::shared().regex(pattern);
}

std::optional<bool> patternMatches(const QString& pattern, QStringView text)
{
    // A pattern that does not compile gives none, not false, so callers must check the optional
    // before its value.
    const std::optional<RegularExpression> expression = cachedExpression(pattern);
    if (!expression)
        return std::nullopt;
    try {
        return expression->hasMatch(text);
    } catch (const RegularExpressionError&) {
        // The engine gave up on this text: no match, as for any other failed search.
        return false;
    }
}

} // namespace lumaroo::VisualProjection
