/*
 * Grants every request and has nothing to undo when access stops.
 */
#include "platform/files/SecurityScopedAccess.h"

namespace lumaroo::SecurityScopedAccess {

bool startAccessing(const QUrl&)
{
    return true;
}

void stopAccessing(const QUrl&) {}

} // namespace lumaroo::SecurityScopedAccess
