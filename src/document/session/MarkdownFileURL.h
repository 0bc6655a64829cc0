#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace lumaroo {

// A URL with its "." and ".." path components removed, the form every file value carries. Symbolic
// links are not resolved: the file is the one the path names, wherever a link points.
QUrl standardizedFileURL(const QUrl& url);

// The standardized path of a URL that may be absent, so that two optional locations compare by the file they
// name.
std::optional<QString> standardizedPath(const std::optional<QUrl>& url);

// Whether the URL names a local file by an absolute path.
bool isFileURL(const QUrl& url);

} // namespace lumaroo
