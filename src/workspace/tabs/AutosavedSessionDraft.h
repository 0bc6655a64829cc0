#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace lumaroo {

// The text of a tab kept in user defaults so that it survives a crash, with the selection to put back
// and, when the tab's history was persisted, the record it belongs to.
struct AutosavedSessionDraft {
    QString text;
    qint64 selectedLocation = 0;
    qint64 selectedLength = 0;
    QDateTime updatedAt;
    std::optional<QUuid> historyPersistenceID;
    std::optional<quint64> historyRevision;

    bool operator==(const AutosavedSessionDraft&) const = default;
};

} // namespace lumaroo
