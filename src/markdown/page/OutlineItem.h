#pragma once

#include <QString>

namespace lumaroo {

// A heading of a document, as the outline, the preflight checks and the preview list it.
struct OutlineItem {
    int level = 1;
    QString title;
    qint64 location = 0; // UTF-16 offset of the heading line

    // The location, the level and the title joined by "-".
    QString id() const
    {
        return QString::number(location) + QLatin1Char('-') + QString::number(level) + QLatin1Char('-') + title;
    }

    bool operator==(const OutlineItem&) const = default;
};

} // namespace lumaroo
