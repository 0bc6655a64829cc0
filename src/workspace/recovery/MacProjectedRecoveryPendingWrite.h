#pragma once

#include "persistence/history/MarkdownProjectedInputRecoveryStore.h"
#include "workspace/tabs/MacProjectedRecoveryObservation.h"

#include <QUuid>

#include <optional>

namespace lumaroo {

// The evidence identity given to what one live visual editor showed: kept while the editor keeps showing the same
// input, so that writing it again finds the record written before instead of adding a second one.
struct MacProjectedRecoveryPendingWrite {
    MacProjectedRecoveryObservation observation;
    QUuid evidenceID;
    std::optional<MarkdownProjectedInputRecoveryStore::Record> record;
};

} // namespace lumaroo
