#pragma once

#include <QString>
#include <QUrl>

namespace lumaroo {

// The last component's extension in lower case ("" when it has none); a trailing "/" is ignored,
// so a folder named "notes.md/" still has the extension "md".
QString lowercasePathExtension(const QUrl& url);

// Whether the extension is one the editor opens as a document: "md", "markdown" or "txt".
bool hasMarkdownFileExtension(const QUrl& url);

// Whether the extension is a picture or media type a drop inserts into the document rather than opens.
bool hasDroppableMediaExtension(const QUrl& url);

// The last path component, as a status line names a file or folder.
QString lastPathComponent(const QUrl& url);

} // namespace lumaroo
