#pragma once

#include "document/session/MarkdownFileSnapshot.h"

#include <QByteArray>

#include <optional>

namespace lumaroo {

// Evidence of a write whose result could not be confirmed: the bytes written, what was read back,
// and the baseline the write replaced (absent when it created a new file).
struct MarkdownFileWriteRecovery {
    QByteArray attemptedData;
    MarkdownFileSnapshot observedSnapshot;
    std::optional<MarkdownFileSnapshot> previousSnapshot;

    bool operator==(const MarkdownFileWriteRecovery&) const = default;
};

} // namespace lumaroo
