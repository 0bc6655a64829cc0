#pragma once

#include "workspace/core/FileAccessServices.h"

#include <QString>
#include <QUrl>

#include <atomic>

namespace lumaroo {

// A search shows at most this many lines; once they are found, no further file is read.
inline constexpr qsizetype projectSearchResultLimit = 80;

// The line of a hit: its 1-based number and its text, trimmed, for the results list.
struct ProjectSearchLineInfo {
    int lineNumber = 1;
    QString snippet;

    bool operator==(const ProjectSearchLineInfo&) const = default;
};

// What a search runs with beyond its query and files. Without access services it uses the platform's;
// once the flag is set, the search stops before the next file (its result is dropped anyway).
struct ProjectSearchControl {
    const FileAccessServices* access = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
};

} // namespace lumaroo
