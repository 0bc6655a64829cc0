#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

namespace lumaroo {

// The text of a project file that no tab holds, as a tab would hold it: read with
// MarkdownFileStore::readFileSnapshot (coordinated, regular files only, never blocking on a FIFO or
// device, at most MarkdownFileStore::maximumDocumentBytes, UTF-8 checked) and taken through the
// document buffer, so a leading byte-order mark is not part of the text and CR LF and CR read as LF.
// Offsets into it are offsets into the text the file's tab shows. Safe on any thread.
// Throws FileSystemError (no regular file, unreadable, too large) or MarkdownFileStoreError
// (notAFileURL, invalidUTF8).
QString readProjectFileText(const QUrl& url);

// Whether the file's text, read as above, equals `text`; compared leaf by leaf without assembling it.
// Throws as readProjectFileText does.
bool projectFileTextEquals(const QUrl& url, QStringView text);

} // namespace lumaroo
