#pragma once

#include <QSet>
#include <QString>
#include <QUrl>

namespace lumaroo {

// The schemes of links that the preview hands to the system's opener: web, mail, telephone, text
// message and file transfer. Any other scheme could start an arbitrary handler, so it is refused.
const QSet<QString>& externalLinkSchemes();

// Whether a link that names no local file may go to the system's opener: its scheme, in any case,
// is a whole member of the set. A link without a scheme never passes.
bool isExternalLinkScheme(const QUrl& url);

} // namespace lumaroo
