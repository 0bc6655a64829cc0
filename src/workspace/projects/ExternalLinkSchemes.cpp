/*
 * Decides by its scheme whether a link may leave the application.
 */
#include "workspace/projects/ExternalLinkSchemes.h"

namespace lumaroo {

const QSet<QString>& externalLinkSchemes()
{
    static const QSet<QString> schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                                       QStringLiteral("tel"),  QStringLiteral("sms"),   QStringLiteral("ftp")};
    return schemes;
}

bool isExternalLinkScheme(const QUrl& url)
{
    const QString scheme = url.scheme();
    if (scheme.isEmpty())
        return false;
    // The set is written in lower case, so "HTTPS" has to become "https" before the lookup.
    return externalLinkSchemes().contains(scheme.toLower());
}

} // namespace lumaroo
