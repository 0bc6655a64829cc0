// The rows of the file recovery manager: one per record of the pending-save journal, with its texts
// and previews made off the main thread, and the line that says how full the journal is.

#include "workspace/recovery/WorkspaceFileRecovery.h"

#include "document/buffer/UTF8.h"
#include "persistence/json/CanonicalJson.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/recovery/FileRecoveryErrorMessage.h"
#include "workspace/recovery/FileRecoveryPreview.h"
#include "workspace/recovery/FileRecoveryTexts.h"

#include <QFile>
#include <QFileInfo>

namespace lumaroo {

namespace {

using RecordSnapshot = MarkdownPendingSaveJournal::RecordSnapshot;
using RecordKind = MarkdownPendingSaveJournal::RecordKind;
using Baseline = MarkdownPendingSaveJournal::Baseline;

// A URL that is not a local file falls back to its path part, so a row still has something to
// show.
QString urlPath(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

// Keeps a missing location distinct from an empty path.
std::optional<QString> optionalPath(const std::optional<QUrl>& url)
{
    if (!url)
        return std::nullopt;
    return urlPath(*url);
}

// A save's outcome wins over a move's. If it holds no snapshot the answer is none, without a look
// at the move. The open action picks its snapshot in the same order, so the row's flag and the tab
// speak of the same bytes.
std::optional<Baseline> observedSnapshot(const RecordSnapshot& record)
{
    if (record.outcome)
        return record.outcome->observedSnapshot;
    if (record.moveOutcome)
        return record.moveOutcome->observedSnapshot;
    return std::nullopt;
}

std::optional<Baseline> sourceObservedSnapshot(const RecordSnapshot& record)
{
    if (record.moveOutcome)
        return record.moveOutcome->sourceObservedSnapshot;
    return std::nullopt;
}

// The move's entry comes before the plain one, as it does when the baseline is opened.
std::optional<Baseline> sourceBaseline(const RecordSnapshot& record)
{
    if (record.moveEntry)
        return record.moveEntry->sourceBaseline;
    if (record.entry)
        return record.entry->sourceBaseline;
    return std::nullopt;
}

// Where the move really took the file: what its failure found, else what it recorded before moving.
std::optional<QUrl> actualSourceURL(const RecordSnapshot& record)
{
    if (record.moveOutcome)
        return record.moveOutcome->actualSourceURL;
    if (record.moveLocation)
        return record.moveLocation->actualSourceURL;
    return std::nullopt;
}

// Follows the same order as the source, so both paths of a row come from the same stage of the
// move.
std::optional<QUrl> actualDestinationURL(const RecordSnapshot& record)
{
    if (record.moveOutcome)
        return record.moveOutcome->actualDestinationURL;
    if (record.moveLocation)
        return record.moveLocation->actualDestinationURL;
    return std::nullopt;
}

// The order of the tests decides the text: link first, then issue, then kind. A move attempt with
// an issue therefore shows the issue, not the move text.
QString statusText(const RecordSnapshot& record, const std::optional<QUrl>& directory,
                   const AppLocalization& localization)
{
    // A link is named for what it is, whatever the journal found wrong with it.
    if (record.kind == RecordKind::symbolicLink)
        return localizedString(QStringLiteral("file.recovery.status.symbolicLink"));
    // Wrapped as an exception because the message function takes one.
    if (record.issue)
        return fileRecoveryErrorMessage(std::make_exception_ptr(*record.issue), directory, localization);
    switch (record.kind) {
    case RecordKind::outcome:
        return localizedString(QStringLiteral("file.recovery.status.outcome"));
    case RecordKind::moveAttempt:
        return localizedString(QStringLiteral("file.recovery.status.moveAttempt"));
    case RecordKind::moveLocation:
        return localizedString(QStringLiteral("file.recovery.status.moveLocation"));
    case RecordKind::moveOutcome:
        return localizedString(QStringLiteral("file.recovery.status.moveOutcome"));
    // These kinds share the attempt text below. Links have returned already, as has any record
    // with an issue, so the text is left for those without one.
    case RecordKind::attempt:
    case RecordKind::invalid:
    case RecordKind::symbolicLink:
    case RecordKind::directory:
    case RecordKind::other:
        break;
    }
    return localizedString(QStringLiteral("file.recovery.status.attempt"));
}

// A snapshot opens, and previews, only when it is text.
void fillSnapshot(const std::optional<Baseline>& snapshot, bool& canOpen, std::optional<QString>& preview,
                  bool& truncated)
{
    // When this is false the preview and the truncated flag are left untouched, so the caller must
    // pass them in their initial state.
    canOpen = snapshot && isValidUTF8(snapshot->data);
    if (!canOpen)
        return;
    // Whether a byte order mark leads is read from the snapshot's own first three bytes; the
    // attempted content brings that flag with it instead.
    const FileRecoveryPreview shown =
        fileRecoveryPreviewText(snapshot->data, snapshot->data.startsWith(QByteArrayLiteral("\xEF\xBB\xBF")));
    preview = shown.text;
    truncated = shown.truncated;
}

} // namespace

// The gate openFileRecoveryItem checks before it begins. It answers from flags set when the row
// was built and reads nothing again.
bool FileRecoveryItem::canOpen(FileRecoveryVariant variant) const
{
    switch (variant) {
    case FileRecoveryVariant::attempted:
        return canOpenAttempt;
    case FileRecoveryVariant::observed:
        return canOpenObserved;
    case FileRecoveryVariant::sourceObserved:
        return canOpenSourceObserved;
    case FileRecoveryVariant::sourceBaseline:
        return canOpenSourceBaseline;
    }
    return false;
}

// Works from the snapshot alone, without going back to the journal, so it can run for records that
// are damaged: whatever the record lacks leaves its field at the default.
FileRecoveryItem WorkspaceFileRecovery::makeFileRecoveryItem(const RecordSnapshot& record,
                                                             const std::optional<QUrl>& directory,
                                                             const AppLocalization& localization)
{
    FileRecoveryItem item;
    // The copy is what open, export and removal later hand back to the journal, so they act on the
    // record as it was listed.
    item.record = record;
    const std::optional<MarkdownPendingSaveJournal::RecoveryContent> content = record.recoveryContent();
    // A content bound for /notes/a.md is titled "a.md". Without content the record's own file name
    // serves, decoded from the file system's bytes.
    item.title = content ? QFileInfo(urlPath(content->destinationURL)).fileName() : QFile::decodeName(record.fileName);
    // The outcome's time comes before the content's; with neither, the row keeps its default date.
    if (record.outcome)
        item.date = dateFromSecondsSinceReferenceDate(record.outcome->createdAt);
    else if (content)
        item.date = dateFromSecondsSinceReferenceDate(content->createdAt);
    if (content)
        item.destinationPath = urlPath(content->destinationURL);
    if (record.moveEntry) {
        item.sourcePath = urlPath(record.moveEntry->sourceBaseline.url);
        for (const QUrl& folder : record.moveEntry->assetDirectories)
            item.assetDirectoryPaths.append(urlPath(folder));
    }
    item.actualSourcePath = optionalPath(actualSourceURL(record));
    item.actualDestinationPath = optionalPath(actualDestinationURL(record));
    item.byteCount = record.byteCount;
    item.statusText = statusText(record, directory, localization);

    // Having content is enough here; no UTF-8 test is made, unlike for the snapshots below.
    // Opening checks for the content again and throws when there is none.
    item.canOpenAttempt = content.has_value();
    if (content) {
        const FileRecoveryPreview shown = fileRecoveryPreviewText(content->data, content->hasUTF8BOM);
        item.previewText = shown.text;
        item.previewTruncated = shown.truncated;
    }
    // Each call fills one snapshot's three fields by reference, so flag, preview and truncation
    // must belong to the same variant.
    fillSnapshot(observedSnapshot(record), item.canOpenObserved, item.observedPreviewText,
                 item.observedPreviewTruncated);
    fillSnapshot(sourceObservedSnapshot(record), item.canOpenSourceObserved, item.sourceObservedPreviewText,
                 item.sourceObservedPreviewTruncated);
    fillSnapshot(sourceBaseline(record), item.canOpenSourceBaseline, item.sourceBaselinePreviewText,
                 item.sourceBaselinePreviewTruncated);

    // One answer from the record governs both export and removal, so a row offers both or neither.
    item.canExport = record.isRemovable();
    item.canRemove = item.canExport;
    // Filled even when the row cannot be exported, which is why the export tests canExport as well
    // as this list.
    item.availableExportParts = record.exportParts();
    return item;
}

// Rows keep the inventory's order. The capacity comes from the same inventory as the records, so
// the line and the rows describe one reading of the folder.
FileRecoveryListing WorkspaceFileRecovery::makeFileRecoveryItems(const MarkdownPendingSaveJournal& journal,
                                                                 const std::optional<QUrl>& directory,
                                                                 const AppLocalization& localization)
{
    // The inventory reads the folder under its lock; a bad record is listed with its issue, and only a
    // folder that cannot be read fails the reload.
    const MarkdownPendingSaveJournal::Inventory inventory = journal.inventory();
    FileRecoveryListing listing;
    listing.items.reserve(inventory.records.size());
    for (const RecordSnapshot& record : inventory.records)
        listing.items.append(makeFileRecoveryItem(record, directory, localization));
    const MarkdownPendingSaveJournal::Capacity& capacity = inventory.capacity;
    // The arguments go to the text by position: files held, files allowed, bytes held, bytes
    // allowed. A changed order here needs the localized text changed with it.
    listing.storageSummary = localization.localizedFormat(
        QStringLiteral("file.recovery.manager.capacity"),
        {capacity.fileCount, capacity.maximumFileCount, fileRecoveryByteCountText(capacity.byteCount, localization),
         fileRecoveryByteCountText(capacity.maximumStorageBytes, localization)});
    return listing;
}

} // namespace lumaroo
