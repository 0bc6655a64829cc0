/*
 * Separates the list refusals that the source editor can resolve from the rest. Any reason not
 * listed, including one added later, counts as a command that does not apply.
 */
#include "workspace/visual/MarkdownVisualListRefusal.h"

namespace lumaroo {

bool listRefusalNeedsSource(MarkdownListEditingCommand::UnsupportedReason reason)
{
    using Reason = MarkdownListEditingCommand::UnsupportedReason;
    switch (reason) {
    case Reason::ambiguousContainer:
    case Reason::unsupportedInlineContent:
    case Reason::containerTooLarge:
    case Reason::parentSplitHasChildren:
    case Reason::mixedLineEndings:
        return true;
    default:
        return false;
    }
}

} // namespace lumaroo
