#pragma once

namespace lumaroo {

// Which content of a pending-save journal record opens as a new unsaved tab: the bytes the save or
// move attempted, what was found at the destination after it failed, what was found at a move's
// source, or what the source held before. In this order; each goes with the row flag of the same
// position (FileRecoveryItem::canOpen).
enum class FileRecoveryVariant { attempted, observed, sourceObserved, sourceBaseline };

inline constexpr FileRecoveryVariant allFileRecoveryVariants[] = {
    FileRecoveryVariant::attempted,
    FileRecoveryVariant::observed,
    FileRecoveryVariant::sourceObserved,
    FileRecoveryVariant::sourceBaseline,
};

} // namespace lumaroo
