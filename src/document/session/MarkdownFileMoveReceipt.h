#pragma once

#include "document/session/MarkdownFileSnapshot.h"

#include <QUrl>
#include <QUuid>

#include <optional>

namespace lumaroo {

// What a finished move hands back. `actualSourceURL` is the path the rename really used, which
// differs from the baseline's URL only when the file had been moved under coordination meanwhile.
struct MarkdownFileMoveReceipt {
    std::optional<QUuid> requestID;
    MarkdownFileSnapshot sourceBaseline;
    QUrl requestedDestination;
    QUrl actualSourceURL;
    MarkdownFileSnapshot resultingSnapshot;

    bool operator==(const MarkdownFileMoveReceipt&) const = default;
};

} // namespace lumaroo
