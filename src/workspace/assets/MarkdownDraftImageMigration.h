#pragma once

#include "document/buffer/DocumentTextPatch.h"
#include "document/buffer/DocumentTextRange.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace lumaroo {

// Brings the images a never-saved draft took from the draft asset folder along when the draft is
// first saved: copies them into "<document name>.assets" beside the new file and says how to point
// the references at the copies. Only an image alone on its line, outside front matter, code, HTML
// blocks and list or quote containers, whose file lies directly in the draft asset folder, is
// touched; the draft's own files are never moved or removed. Synchronous, any thread.
namespace MarkdownDraftImageMigration {

struct Result {
    // One per migrated reference, in text order: the destination's range, its text as written
    // (angle brackets included) and the relative destination of the copy.
    QList<DocumentTextPatch> patches;
    // The copies made, in the order they were made.
    QList<QUrl> copiedFiles;
};

// The ranges of the destinations of standalone image lines.
QList<DocumentTextRange> standaloneImageDestinationRanges(const QString& text);

// Copies and patches for saving the text to `saveURL`. Throws FileSystemError: a draft image that is
// no regular file or is a link, or a draft folder that resolves elsewhere (EACCES); something other
// than a real folder where the asset folder goes (EEXIST); a failed folder creation or copy. Copies
// made before a failure stay.
Result migrateDraftImages(const QString& text, const QUrl& draftAssetFolder, const QUrl& saveURL);

// Where an offset of the old text lands in the patched text; an offset inside a replaced range is
// clamped into its replacement.
qint64 mapUTF16Offset(qint64 offset, const QList<DocumentTextPatch>& patches);

// Copies the file, never over an existing one; throws FileSystemError.
void copyImageFile(const QUrl& source, const QUrl& destination);

// "LumarooMarkdown2/Assets" in the data folder, where images of drafts without a project are kept;
// empty when there is no data folder.
QUrl draftAssetDirectory();

} // namespace MarkdownDraftImageMigration

} // namespace lumaroo
