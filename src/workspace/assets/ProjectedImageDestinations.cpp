#include "workspace/assets/ProjectedImageDestinations.h"

namespace lumaroo {

QStringList projectedImageFileURLs(const QString&, const std::optional<QUrl>&)
{
    return {};
}

void appendUniqueDestination(const QString& destination, QSet<QString>& seen, QStringList& result)
{
    if (seen.contains(destination))
        return;
    seen.insert(destination);
    result.append(destination);
}

} // namespace lumaroo
