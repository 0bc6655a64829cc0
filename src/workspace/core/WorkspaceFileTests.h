#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace lumaroo {

// Whether the path names the same file as one of the candidates: equal once links are resolved and
// dot segments removed, or equal in device and inode. A candidate whose identity cannot be read
// because a name is too long does not match; any other failure to read an identity (a refused
// permission, say) counts as a match, so that a file that may be in use is never treated as free.
bool fileURLMatchesAnyIdentity(const QString& path, const QList<QUrl>& candidates);

// Whether the URL names a folder (links followed); false when that cannot be read.
bool urlIsDirectory(const QUrl& url);

// Whether the first URL's standardised path components begin the second's: strictly fewer of them
// unless equality is allowed. A root without components is never an ancestor.
bool fileURLIsAncestor(const QUrl& ancestor, const QUrl& descendant, bool allowEqual);

// Whether the error is a refused access (EACCES or EPERM, or the file store's accessDenied), for an
// operation on a URL; false without a URL.
bool isAccessDeniedFileError(const std::exception& error, const std::optional<QUrl>& url);

// Makes the folder and every missing one above it; throws FileSystemError.
void createDirectoryWithIntermediates(const QUrl& url);

} // namespace lumaroo
