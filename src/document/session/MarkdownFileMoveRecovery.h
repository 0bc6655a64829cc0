#pragma once

#include "document/session/MarkdownFileSnapshot.h"

#include <QUrl>

#include <optional>

namespace lumaroo {

// Evidence of a rename that failed or could not be confirmed: the paths the rename used and
// whatever could be read at both ends afterwards.
struct MarkdownFileMoveRecovery {
    MarkdownFileSnapshot sourceBaseline;
    QUrl actualSourceURL;
    QUrl actualDestinationURL;
    std::optional<MarkdownFileSnapshot> observedSnapshot;
    std::optional<MarkdownFileSnapshot> sourceObservedSnapshot;

    bool operator==(const MarkdownFileMoveRecovery&) const = default;
};

} // namespace lumaroo
