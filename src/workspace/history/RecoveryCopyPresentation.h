#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace lumaroo {

// How a tab or a history row is labelled: recovery copies carry a short badge from their persistence
// identity, so that several copies of one document, all with the same title, can be told apart.
struct RecoveryCopyPresentation {
    QUuid persistenceID;
    std::optional<QString> badge; // absent for anything that is not a recovery copy
    QString accessibleTitle;      // the title with the badge, or the plain title

    bool operator==(const RecoveryCopyPresentation&) const = default;
};

// The identity's upper-case hexadecimal digits without hyphens, cut to the shortest prefix of at least
// 8 digits that no other identity of the pool begins with. The identity itself may be in the pool,
// any number of times.
QString recoveryCopyShortIdentifier(const QUuid& identity, const QList<QUuid>& pool);

} // namespace lumaroo
