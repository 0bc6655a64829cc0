#include "workspace/core/FileAccessServices.h"

#include "platform/files/SecurityScopedAccess.h"

namespace lumaroo {

const FileAccessServices& FileAccessServices::platform()
{
    // Hands out one shared set of the platform's file access and bookmark functions, built at the
    // first call.
    static const FileAccessServices services{SecurityScopedAccess::startAccessing, SecurityScopedAccess::stopAccessing,
                                             Bookmark::make, Bookmark::resolve};
    return services;
}

} // namespace lumaroo
