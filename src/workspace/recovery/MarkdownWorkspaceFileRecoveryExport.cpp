// Exporting a part of a pending-save journal record to a file of the user's choice, and removing a
// record after the user confirmed it. The journal does the file work on the file-recovery queue; the
// workspace asks, keeps the manager busy meanwhile, reports and reloads the rows.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/recovery/FileRecoveryTexts.h"
#include "workspace/recovery/WorkspaceFileRecovery.h"

#include <QFileInfo>

#include <algorithm>

namespace lumaroo {

namespace {

using ExportPart = MarkdownPendingSaveJournal::ExportPart;
using RecordSnapshot = MarkdownPendingSaveJournal::RecordSnapshot;

// Picks the suffix for both the proposed file name and the panel's filter. Observed content gets
// md only when the item says it can be opened, and bin otherwise: with canOpenSourceObserved
// false, exporting sourceObserved proposes a name ending in .bin.
QString exportExtension(const FileRecoveryItem& item, ExportPart part)
{
    switch (part) {
    case ExportPart::record:
        return item.record.kind == MarkdownPendingSaveJournal::RecordKind::symbolicLink ? QStringLiteral("txt")
                                                                                        : QStringLiteral("json");
    case ExportPart::observed:
        return item.canOpenObserved ? QStringLiteral("md") : QStringLiteral("bin");
    case ExportPart::sourceObserved:
        return item.canOpenSourceObserved ? QStringLiteral("md") : QStringLiteral("bin");
    // These parts are named one by one instead of falling under a default, so a compiler that
    // checks switches can point at a part added later. They leave the switch and take the md
    // below.
    case ExportPart::attempted:
    case ExportPart::sourceBaseline:
    case ExportPart::destinationBaseline:
    case ExportPart::previousBaseline:
        break;
    }
    return QStringLiteral("md");
}

} // namespace

// Asks for a destination and hands the export to exportFileRecoveryPart. The busy flag is not yet
// set while the panel is open, so leaving at any point here has nothing to undo.
void MarkdownWorkspace::exportFileRecoveryItem(const FileRecoveryItem& item, ExportPart part)
{
    // An item that cannot give this part is passed over silently, while a refusal by the busy
    // check below puts an error in the manager.
    if (!item.canExport || !item.availableExportParts.contains(part))
        return;
    if (!checkFileRecoveryActionAllowed())
        return;
    const std::optional<QUrl> destination = makeFileRecoveryExportPanel(item, part);
    if (!destination)
        return;
    // The panel was modal: a save may have begun behind it.
    if (!checkFileRecoveryActionAllowed())
        return;
    exportFileRecoveryPart(item, part, *destination);
}

// Returns nullopt when no location was chosen, which the caller takes as the end of the export
// without any message.
std::optional<QUrl> MarkdownWorkspace::makeFileRecoveryExportPanel(const FileRecoveryItem& item, ExportPart part)
{
    // A record without a request ID gets a random identifier, so its proposed name differs each
    // time the panel is made.
    const QUuid identifier = item.record.requestID.value_or(QUuid::createUuid());
    const QString extension = exportExtension(item, part);
    Dialogs::SaveLocationChoice choice;
    choice.title = localizedString(QStringLiteral("file.recovery.export.title"));
    choice.message = localizedString(QStringLiteral("file.recovery.export.message"));
    choice.startingFolder = panelStartingFolder();
    // The name has the form Recovery-identifier-part.extension. For the record part of a symbolic
    // link it ends in .txt, for the record part of another kind of record in .json.
    choice.proposedName = QStringLiteral("Recovery-") + QString::fromLatin1(journal::canonicalUuidString(identifier)) +
                          QLatin1Char('-') + QString::fromLatin1(journal::exportPartRawValue(part)) + QLatin1Char('.') +
                          extension;
    // The same extension as in the proposed name, so the proposal passes the panel's own filter.
    choice.allowedSuffixes = {extension};
    return m_services.dialogs.chooseSaveLocation(choice);
}

// Refuses a destination the record itself refers to, then marks recovery busy and queues the
// write. Once beginFileRecoveryOperation has succeeded, finishFileRecoveryExport must run, because
// it is what clears the busy flag again.
void MarkdownWorkspace::exportFileRecoveryPart(const FileRecoveryItem& item, ExportPart part, const QUrl& destination)
{
    // The destination and the record's locations go through the same standardisation, so two
    // spellings that it turns into one URL count as the same file.
    const QUrl target = standardizedFileURL(destination);
    const QList<QUrl> referenced = item.record.referencedLocations();
    // Exporting onto a location the record refers to would put the exported part in place of a
    // file the recovery is about. The check comes before the operation begins, so its early return
    // leaves no busy flag behind.
    if (std::any_of(referenced.cbegin(), referenced.cend(),
                    [&](const QUrl& url) { return standardizedFileURL(url) == target; })) {
        m_fileRecovery->setFileRecoveryManagerError(localizedString(QStringLiteral("file.recovery.error.destination")));
        return;
    }
    // This repeats the busy check, clears the manager's old error and sets the busy flag. When it
    // gives nothing it has already reported the reason and left the flag as it should be, so
    // returning is enough.
    const std::optional<MarkdownPendingSaveJournal> journal = beginFileRecoveryOperation();
    if (!journal)
        return;
    // A copy for the queued work, which then does not have to reach through the workspace for it.
    const FileAccessServices access = m_services.fileAccess;
    m_fileRecoveryQueue.async<std::exception_ptr>(
        [journal = *journal, record = item.record, part, destination, access]() -> std::exception_ptr {
            // Either callback may be unset. A start that is missing or answers false does not stop
            // the export: the write is still tried, and only its own error decides the outcome.
            const bool started = access.startAccessing && access.startAccessing(destination);
            std::exception_ptr error;
            try {
                journal.exportRecordPart(record, part, destination);
            } catch (...) {
                // The error is kept as a value instead of leaving the closure, so access is given
                // back below after a failed write too and the answer still reaches
                // finishFileRecoveryExport.
                error = std::current_exception();
            }
            // Stopping is paired with a start that succeeded; without one there is no access to
            // give back.
            if (started && access.stopAccessing)
                access.stopAccessing(destination);
            return error;
        },
        this, [this, destination](std::exception_ptr error) { finishFileRecoveryExport(error, destination); });
}

// Receives the outcome of the queued write; a null error means success. The rows are reloaded
// either way.
void MarkdownWorkspace::finishFileRecoveryExport(const std::exception_ptr& error, const QUrl& destination)
{
    Operation operation(*this);
    // Cleared before anything is reported, so recovery actions are possible again after a failure
    // as well as after a success.
    m_fileOperations->setIsFileRecoveryBusy(false);
    if (error)
        reportFileRecoveryError(error);
    else
        setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("file.recovery.export.saved"),
                                                                 {QFileInfo(destination.toLocalFile()).fileName()}));
    // Passing false keeps the error just reported in the manager; true would wipe it before the
    // user could read it.
    reloadFileRecoveryItems(false);
}

// Has the same gates as the export: the item's own permission, the busy check, the question, and
// the busy check once more before the record is touched.
void MarkdownWorkspace::confirmAndRemoveFileRecoveryItem(const FileRecoveryItem& item)
{
    if (!item.canRemove)
        return;
    if (!checkFileRecoveryActionAllowed())
        return;
    if (!confirmRemoveFileRecoveryItem(item))
        return;
    // The alert was modal: a save may have begun behind it.
    if (!checkFileRecoveryActionAllowed())
        return;
    removeFileRecoveryItem(item);
}

bool MarkdownWorkspace::confirmRemoveFileRecoveryItem(const FileRecoveryItem& item)
{
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::warning;
    alert.message = localizedString(QStringLiteral("file.recovery.remove.title"));
    alert.informativeText = m_services.localization.localizedFormat(
        QStringLiteral("file.recovery.remove.message"),
        {item.title, fileRecoveryByteCountText(item.byteCount, m_services.localization)});
    // Cancel is first and so the default: Return never removes a record.
    alert.buttons = {localizedString(QStringLiteral("command.cancel")),
                     localizedString(QStringLiteral("file.recovery.remove.action"))};
    // Buttons are counted from zero in the order above, so 1 is the removal. Any other answer
    // leaves the record alone.
    return m_services.dialogs.runAlert(alert) == 1;
}

// Neither asks the user nor looks at canRemove; confirmAndRemoveFileRecoveryItem has done both
// before calling it.
void MarkdownWorkspace::removeFileRecoveryItem(const FileRecoveryItem& item)
{
    const std::optional<MarkdownPendingSaveJournal> journal = beginFileRecoveryOperation();
    if (!journal)
        return;
    // The closure holds its own copies of the journal and the record, so the item passed in need
    // not live until the queue reaches the work.
    m_fileRecoveryQueue.async<std::exception_ptr>(
        [journal = *journal, record = item.record]() -> std::exception_ptr {
            try {
                journal.removeRecord(record);
            } catch (...) {
                return std::current_exception();
            }
            return nullptr;
        },
        this, [this](std::exception_ptr error) { finishFileRecoveryRemoval(error); });
}

// Clears the busy flag first, as the export's end does, and reloads even after a failure so the
// rows are read from the journal again.
void MarkdownWorkspace::finishFileRecoveryRemoval(const std::exception_ptr& error)
{
    Operation operation(*this);
    m_fileOperations->setIsFileRecoveryBusy(false);
    if (error)
        reportFileRecoveryError(error);
    else
        setStatusMessage(localizedString(QStringLiteral("file.recovery.remove.done")));
    reloadFileRecoveryItems(false);
}

} // namespace lumaroo
