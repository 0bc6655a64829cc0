/*
 * Finds a short label for an identity by lengthening a prefix of its digits until no other
 * identity in the pool shares it.
 */
#include "workspace/history/RecoveryCopyPresentation.h"

#include <QSet>

namespace lumaroo {

namespace {

constexpr qsizetype shortestIdentifier = 8;

QString compactIdentifier(const QUuid& identity)
{
    return identity.toString(QUuid::WithoutBraces).toUpper().remove(u'-');
}

} // namespace

QString recoveryCopyShortIdentifier(const QUuid& identity, const QList<QUuid>& pool)
{
    const QString compact = compactIdentifier(identity);
    QSet<QString> others;
    for (const QUuid& other : pool) {
        // Equal ids are skipped; one would match at every length and force the full 32 digits.
        if (other != identity)
            others.insert(compactIdentifier(other));
    }
    qsizetype length = shortestIdentifier;
    if (compact.size() <= shortestIdentifier)
        return compact.left(length);
    const auto isShared = [&](qsizetype prefixLength) {
        const QStringView prefix = QStringView(compact).left(prefixLength);
        for (const QString& other : others) {
            if (other.startsWith(prefix))
                return true;
        }
        return false;
    };
    // If another id shares the first 9 digits, lengths 8 and 9 are refused and 10 is returned.
    while (length < compact.size() && isShared(length))
        ++length;
    return compact.left(length);
}

} // namespace lumaroo
