#pragma once

#include <exception>
#include <optional>

namespace lumaroo {

// The outcome of a save whose attempt could not be put on record: nothing was written, and the reason
// is the journal's own error. It tells the owner of the save that the destination was never touched and
// that no record of the attempt exists to settle.
struct UnrecordedSaveAttempt {
    std::exception_ptr reason;
};

// The journal's reason when the outcome is an UnrecordedSaveAttempt; none for any other error.
std::optional<std::exception_ptr> unrecordedSaveReason(const std::exception_ptr& error);

} // namespace lumaroo
