#pragma once

#include "document/session/MarkdownFileSnapshot.h"

namespace lumaroo {

// The destination of a write as read back afterwards; `didWrite` is false when it already held
// exactly the bytes to be written and nothing was written.
struct MarkdownFileWriteResult {
    MarkdownFileSnapshot snapshot;
    bool didWrite = false;

    bool operator==(const MarkdownFileWriteResult&) const = default;
};

} // namespace lumaroo
