/*
 * A relative argument such as "notes.md" still becomes a file URL in the first step; the second
 * turns it away, since its path is not absolute.
 */
#include "workspace/files/ExternalOpenArgument.h"

#include <QDir>

namespace lumaroo {

QUrl externalOpenArgumentURL(const QString& argument)
{
    return argument.startsWith(QStringLiteral("file:")) ? QUrl(argument) : QUrl::fromLocalFile(argument);
}

bool isOpenableExternalArgument(const QUrl& url)
{
    return url.isLocalFile() && QDir::isAbsolutePath(url.toLocalFile());
}

} // namespace lumaroo
