#pragma once

#include <QUrl>

namespace lumaroo {

// Access to a file the user chose. Linux grants a process every file its user may open, so access
// always starts; the pair stays so that callers keep the shape of code that runs in a sandbox.
namespace SecurityScopedAccess {

bool startAccessing(const QUrl& url);
void stopAccessing(const QUrl& url);

} // namespace SecurityScopedAccess

} // namespace lumaroo
