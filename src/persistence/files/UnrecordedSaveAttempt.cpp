/*
 * Picks an unrecorded save out of other errors by rethrowing and catching by type.
 */
#include "persistence/files/UnrecordedSaveAttempt.h"

namespace lumaroo {

std::optional<std::exception_ptr> unrecordedSaveReason(const std::exception_ptr& error)
{
    // Rethrowing a null exception_ptr is undefined behaviour.
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const UnrecordedSaveAttempt& unrecorded) {
        return unrecorded.reason;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace lumaroo
