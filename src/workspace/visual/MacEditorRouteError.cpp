/*
 * Gives each refusal case of the route error a fixed English text. The texts are string literals,
 * so the returned pointer outlives the exception and what() has nothing to allocate or free.
 */
#include "workspace/visual/MacEditorRouteError.h"

namespace lumaroo {

const char* MacEditorRouteError::what() const noexcept
{
    switch (m_case) {
    case Case::unavailable:
        return "The editor is not available.";
    case Case::transitionInProgress:
        return "The editor is switching its editing mode.";
    case Case::ownerChanged:
        return "The document changed while the editor was switching.";
    case Case::unconfirmedInput:
        return "The editor holds input that has not been confirmed.";
    case Case::unsupportedSelection:
        return "The selection cannot be carried over.";
    }
    return "Unknown editing route error.";
}

} // namespace lumaroo
