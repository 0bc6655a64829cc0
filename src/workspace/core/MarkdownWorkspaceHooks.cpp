#include "workspace/core/MarkdownWorkspace.h"

namespace lumaroo {

// Work that later parts fill in; the callers are already in place.

void MarkdownWorkspace::refreshActiveAssetBaseline() {}

QList<QUrl> MarkdownWorkspace::imageAccessURLs(const std::optional<QUrl>&, const QString&) const
{
    return {};
}

} // namespace lumaroo
