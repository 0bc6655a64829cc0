/*
 * Gives each refusal case its enumerator's name as a static literal, so what() allocates nothing
 * and the returned pointer stays valid after the error object is gone.
 */
#include "editor/alternate/NativeEditingProbeError.h"

namespace lumaroo {

const char* NativeEditingProbeError::what() const noexcept
{
    switch (m_case) {
    case Case::inputInProgress:
        return "inputInProgress";
    case Case::unconfirmedNativeEdit:
        return "unconfirmedNativeEdit";
    case Case::unsupportedReplacement:
        return "unsupportedReplacement";
    case Case::detachedEditor:
        return "detachedEditor";
    case Case::suspendedForHandoff:
        return "suspendedForHandoff";
    }
    return "NativeEditingProbeError";
}

} // namespace lumaroo
