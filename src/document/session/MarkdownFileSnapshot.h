#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QUrl>

#include <optional>

namespace lumaroo {

// A document file as it was read or observed: its standardised URL, every byte exactly as read, and
// the modification date and size read after the bytes (two separate reads, not one observation;
// both absent when the metadata could not be read).
//
// Equality takes the metadata into account, so two reads of unchanged bytes differ when the file
// was touched in between; callers that care only about content compare `data`.
struct MarkdownFileSnapshot {
    QUrl url;
    QByteArray data;
    std::optional<QDateTime> modificationDate;
    std::optional<qint64> fileSize;

    bool operator==(const MarkdownFileSnapshot&) const = default;
};

} // namespace lumaroo
