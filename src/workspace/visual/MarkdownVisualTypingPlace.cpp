#include "workspace/visual/MarkdownVisualTypingPlace.h"

namespace lumaroo {

namespace {

bool mapsToSource(const MarkdownVisualProjection& projection, qsizetype displayCaret)
{
    try {
        projection.sourceInsertionRange({displayCaret, 0});
        return true;
    } catch (const MarkdownVisualProjection::ProjectionError&) {
        return false;
    }
}

} // namespace

std::optional<qsizetype> visualTypingPlace(const MarkdownVisualProjection& projection, qsizetype displayCaret)
{
    const qsizetype length = projection.displayUTF16Count;
    if (displayCaret < 0 || displayCaret > length)
        return std::nullopt;
    for (qsizetype at = displayCaret; at <= length; ++at) {
        if (mapsToSource(projection, at))
            return at;
        // The search stays on the caret's line: the next line's text is not where the writer typed.
        if (at < length && projection.displayText.at(at) == u'\n')
            break;
    }
    return std::nullopt;
}

} // namespace lumaroo
