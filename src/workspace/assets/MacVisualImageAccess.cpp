#include "workspace/assets/MacVisualImageAccess.h"

#include <cerrno>

namespace lumaroo::MacVisualImageAccess {

bool stringContainsControlCharacter(QStringView)
{
    return false;
}

std::optional<QUrl> remoteImageURL(const QString&)
{
    return std::nullopt;
}

std::optional<QUrl> resolveLocalImageURL(const QString&, const MacVisualImageResourceContext&)
{
    return std::nullopt;
}

AccessDiagnostic diagnoseAccess(const QString&, const MacVisualImageResourceContext&, const AccessScope&)
{
    return MissingFile{};
}

bool isPermissionDeniedError(int error)
{
    return error == EACCES || error == EPERM;
}

} // namespace lumaroo::MacVisualImageAccess
