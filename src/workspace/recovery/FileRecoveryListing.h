#pragma once

#include "workspace/recovery/FileRecoveryItem.h"

#include <QList>
#include <QString>

namespace lumaroo {

// What one reload of the recovery manager makes: a row per journal record, in the journal's order
// (by file name), and the line that says how full the journal is.
struct FileRecoveryListing {
    QList<FileRecoveryItem> items;
    QString storageSummary;

    bool operator==(const FileRecoveryListing&) const = default;
};

} // namespace lumaroo
