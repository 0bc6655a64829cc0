#include "persistence/files/DocumentTemporaryFileName.h"

#include <QByteArray>
#include <QLatin1String>
#include <QUuid>

namespace lumaroo {

bool isDocumentTemporaryFileName(QByteArrayView name)
{
    // The form temporaryFileName() gives: ".lumaroo-", a UUID as Qt writes it without braces, ".tmp".
    constexpr QByteArrayView prefix = ".lumaroo-";
    constexpr QByteArrayView suffix = ".tmp";
    if (!name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    const QByteArray uuid = name.sliced(prefix.size(), name.size() - prefix.size() - suffix.size()).toByteArray();
    return uuid.size() == 36 && uuid == uuid.toLower() && !QUuid::fromString(QLatin1String(uuid)).isNull();
}

} // namespace lumaroo
