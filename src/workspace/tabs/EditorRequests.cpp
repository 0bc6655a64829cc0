/*
 * Makes selection requests whose scroll behaviour follows from the scroll flag.
 */
#include "workspace/tabs/EditorRequests.h"

namespace lumaroo {

TextSelectionRequest TextSelectionRequest::make(DocumentTextRange range, bool scrollsToSelection)
{
    // Filled by position, so the values must keep the struct's field order; both empty ones are
    // optional fields.
    return TextSelectionRequest{QUuid::createUuid(),
                                range,
                                std::nullopt,
                                scrollsToSelection,
                                std::nullopt,
                                scrollsToSelection ? TextSelectionScrollBehavior::reveal()
                                                   : TextSelectionScrollBehavior::preserveViewport()};
}

} // namespace lumaroo
