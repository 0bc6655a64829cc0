#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace lumaroo {

enum class LineDiffKind { same, removed, added };

struct LineDiffEntry {
    std::int64_t id = 0;
    LineDiffKind kind = LineDiffKind::same;
    QString text;

    bool operator==(const LineDiffEntry&) const = default;
};

size_t qHash(const LineDiffEntry& entry, size_t seed = 0) noexcept;

// Texts with more lines than this on either side are not compared: the table is quadratic.
inline constexpr qsizetype lineDiffMaximumLineCount = 1500;

// Lines that stayed, were removed or were added, in reading order; nothing when either text is too long.
std::optional<QList<LineDiffEntry>> lineDiff(const QString& oldText, const QString& newText);

} // namespace lumaroo
