#pragma once

#include <QUrl>

namespace lumaroo {

// A URL with its "." and ".." path components removed, the form every file value carries. Symbolic
// links are not resolved: the file is the one the path names, wherever a link points.
QUrl standardizedFileURL(const QUrl& url);

// Whether the URL names a local file by an absolute path.
bool isFileURL(const QUrl& url);

} // namespace lumaroo
