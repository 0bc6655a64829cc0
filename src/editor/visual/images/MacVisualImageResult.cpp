/*
 * Gives each placeholder case a fixed text name, as a string literal that callers must not free.
 */
#include "editor/visual/images/MacVisualImageResult.h"

namespace lumaroo {

const char* placeholderRawValue(MacVisualImagePlaceholder placeholder)
{
    switch (placeholder) {
    case MacVisualImagePlaceholder::loading:
        return "loading";
    case MacVisualImagePlaceholder::unavailable:
        return "unavailable";
    case MacVisualImagePlaceholder::permissionDenied:
        return "permissionDenied";
    case MacVisualImagePlaceholder::remote:
        return "remote";
    case MacVisualImagePlaceholder::unsupported:
        return "unsupported";
    }
    // Reached only by a value outside the enumeration, since every named case has returned above.
    return "unavailable";
}

} // namespace lumaroo
