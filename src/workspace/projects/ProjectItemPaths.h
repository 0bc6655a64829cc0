#pragma once

#include <QString>
#include <QUrl>

namespace lumaroo {

// A project item's path as the tree and the tabs compare it: the standardised file URL's path.
QString projectItemPath(const QUrl& url);

// Whether the path is the item itself or lies inside it. The "/" keeps a folder named Notes from taking in its
// sibling Notes 2.
bool pathIsAtOrUnder(const QString& path, const QString& item);

} // namespace lumaroo
