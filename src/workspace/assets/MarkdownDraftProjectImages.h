#pragma once

#include "document/buffer/DocumentTextPatch.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace lumaroo {

// A draft written while a project is open keeps its images in the project's image folder and refers to
// them by paths relative to the project folder. Saved into another folder, those paths would be read
// against the new file's folder and lead nowhere; these patches point each of them at the same file again,
// relative to the saved file. Synchronous, any thread; reads the file system only to tell which files exist.
namespace MarkdownDraftProjectImages {

// One patch per image reference outside code whose relative destination, read against one of the link
// bases (in order), names a regular file directly in `imageFolder` that the same text read against the
// saved file's folder would not name. A patch replaces the destination alone (angle brackets included)
// with the percent-encoded path from the saved file's folder; patches are in text order.
QList<DocumentTextPatch> rebasedReferences(const QString& text, const QList<QUrl>& linkBases, const QUrl& imageFolder,
                                           const QUrl& saveURL);

} // namespace MarkdownDraftProjectImages

} // namespace lumaroo
