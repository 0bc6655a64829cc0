/*
 * Turns a stored exception into display text by rethrowing it and catching it by type.
 */
#include "workspace/recovery/RecoveryErrorDescription.h"

namespace lumaroo {

QString recoveryErrorDescription(const std::exception_ptr& error)
{
    try {
        // The pointer must not be null, since rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
    }
    return QString();
}

} // namespace lumaroo
