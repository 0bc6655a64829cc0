#pragma once

#include "document/session/MarkdownSaveRequest.h"

#include <exception>

namespace lumaroo {

// Whether a save that failed with `error` provably left its destination as it was: the file store refused
// it before its rename (the file changed since it was read or at the last look before the rename, a name
// already taken, a file or folder that cannot be read or written), or it failed in a way the error alone
// does not tell and the destination still holds exactly what the request expected to replace (or still
// does not exist, for a new file). Such a save wrote nothing, so its journal record holds nothing the tab
// does not still hold. Written content that changed, and every outcome that cannot be told, answer false.
// Reads the destination when the error alone does not decide.
bool failedSaveLeftDestinationUntouched(const MarkdownSaveRequest& request, const std::exception_ptr& error);

} // namespace lumaroo
