#pragma once

#include <QString>
#include <QUrl>

namespace lumaroo {

// The file a command-line argument names: a "file:" URI as the path it names, anything else as a path.
// Only a local file with an absolute path is opened; the result says whether this one is.
QUrl externalOpenArgumentURL(const QString& argument);
bool isOpenableExternalArgument(const QUrl& url);

} // namespace lumaroo
