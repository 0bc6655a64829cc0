#pragma once

#include "document/buffer/DocumentTextRange.h"

#include <QString>

namespace lumaroo {

// How find, project search and project replace match; all off in a new tab.
struct SearchOptions {
    bool caseSensitive = false;
    bool wholeWord = false;
    bool regex = false;

    bool operator==(const SearchOptions&) const = default;
};

// One find hit.
struct SearchMatch {
    DocumentTextRange range;

    // The decimal location, "-" and the decimal length ("10-4"); hits with one range share it.
    QString id() const { return QString::number(range.location) + QLatin1Char('-') + QString::number(range.length); }

    bool operator==(const SearchMatch&) const = default;
};

} // namespace lumaroo
