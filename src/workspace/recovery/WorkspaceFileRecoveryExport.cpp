// Exporting a part of a pending-save journal record to a file of the user's choice, and removing a
// record after the user confirmed it. The journal does the file work on the file-recovery queue; the
// manager asks, keeps itself busy meanwhile, reports and reloads the rows.

#include "workspace/recovery/WorkspaceFileRecovery.h"

#include "document/session/MarkdownFileURL.h"
#include "persistence/json/CanonicalJson.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/recovery/FileRecoveryTexts.h"

#include <QFileInfo>

#include <algorithm>

namespace lumaroo {

namespace {

using ExportPart = MarkdownPendingSaveJournal::ExportPart;
using RecordSnapshot = MarkdownPendingSaveJournal::RecordSnapshot;

// The suffix returned here is both proposed and the sole one the save panel allows, so it has to
// suit the bytes the part really holds.
QString exportExtension(const FileRecoveryItem& item, ExportPart part)
{
    switch (part) {
    case ExportPart::record:
        return item.record.kind == MarkdownPendingSaveJournal::RecordKind::symbolicLink ? QStringLiteral("txt")
                                                                                        : QStringLiteral("json");
    case ExportPart::observed:
        // The flag is set while the row is built, and only when the snapshot is valid UTF-8, so it
        // doubles as the text test: a snapshot containing the byte 0xFF is offered as bin.
        return item.canOpenObserved ? QStringLiteral("md") : QStringLiteral("bin");
    case ExportPart::sourceObserved:
        return item.canOpenSourceObserved ? QStringLiteral("md") : QStringLiteral("bin");
    // Named one by one instead of under a default, so a compiler that warns about unhandled enum
    // values points here when a part is added.
    case ExportPart::attempted:
    case ExportPart::sourceBaseline:
    case ExportPart::destinationBaseline:
    case ExportPart::previousBaseline:
        break;
    }
    return QStringLiteral("md");
}

} // namespace

// Takes the row through the panel to the queued job. The busy rule is tested before and after the
// panel without marking anything, and a last time in beginFileRecoveryOperation, which does mark
// the manager busy.
void WorkspaceFileRecovery::exportFileRecoveryItem(const FileRecoveryItem& item, ExportPart part)
{
    // Both tests are needed: the parts are listed for a row whether or not it can be exported. A
    // part the row does not offer is ignored without an error text.
    if (!item.canExport || !item.availableExportParts.contains(part))
        return;
    if (!checkFileRecoveryActionAllowed())
        return;
    // No destination ends the export quietly; nothing was marked busy yet, so nothing has to be
    // undone.
    const std::optional<QUrl> destination = makeFileRecoveryExportPanel(item, part);
    if (!destination)
        return;
    // The panel was modal: a save may have begun behind it.
    if (!checkFileRecoveryActionAllowed())
        return;
    exportFileRecoveryPart(item, part, *destination);
}

std::optional<QUrl> WorkspaceFileRecovery::makeFileRecoveryExportPanel(const FileRecoveryItem& item, ExportPart part)
{
    // A record without a request identifier gets a random one, so two exports of it propose
    // different names.
    const QUuid identifier = item.record.requestID.value_or(QUuid::createUuid());
    const QString extension = exportExtension(item, part);
    Dialogs::SaveLocationChoice choice;
    choice.title = localizedString(QStringLiteral("file.recovery.export.title"));
    choice.message = localizedString(QStringLiteral("file.recovery.export.message"));
    choice.startingFolder = m_callbacks.panelStartingFolder();
    // For a symbolic link's record part this gives "Recovery-", the identifier, a dash, the part's
    // raw value and ".txt".
    choice.proposedName = QStringLiteral("Recovery-") + QString::fromLatin1(journal::canonicalUuidString(identifier)) +
                          QLatin1Char('-') + QString::fromLatin1(journal::exportPartRawValue(part)) + QLatin1Char('.') +
                          extension;
    choice.allowedSuffixes = {extension};
    return m_context.dialogs().chooseSaveLocation(choice);
}

void WorkspaceFileRecovery::exportFileRecoveryPart(const FileRecoveryItem& item, ExportPart part,
                                                   const QUrl& destination)
{
    // Both sides of the comparison go through the same standardizing, so two spellings it makes
    // equal count as one file. The job still receives the destination as it was chosen.
    const QUrl target = standardizedFileURL(destination);
    const QList<QUrl> referenced = item.record.referencedLocations();
    if (std::any_of(referenced.cbegin(), referenced.cend(),
                    [&](const QUrl& url) { return standardizedFileURL(url) == target; })) {
        // Refused before the operation begins, so the busy flag is still clear and no finish step
        // is owed.
        setFileRecoveryManagerError(localizedString(QStringLiteral("file.recovery.error.destination")));
        return;
    }
    // Once this yields a journal the manager is busy, and only finishFileRecoveryExport clears
    // that; every path from here must reach it. Without a journal the reason is already on
    // display.
    const std::optional<MarkdownPendingSaveJournal> journal = beginFileRecoveryOperation();
    if (!journal)
        return;
    const FileAccessServices access = m_context.fileAccess();
    // The job owns copies of all it uses: the row is only a reference here, and a reload may
    // replace the rows before the job runs.
    m_fileRecoveryQueue.async<std::exception_ptr>(
        [journal = *journal, record = item.record, part, destination, access]() -> std::exception_ptr {
            // Either hook may be unset. The result is kept so that access is ended only if it was
            // begun; a false answer does not stop the export from being tried.
            const bool started = access.startAccessing && access.startAccessing(destination);
            std::exception_ptr error;
            try {
                journal.exportRecordPart(record, part, destination);
            } catch (...) {
                // Held instead of returned at once, so that the access begun above is also ended
                // after a failed export.
                error = std::current_exception();
            }
            if (started && access.stopAccessing)
                access.stopAccessing(destination);
            return error;
        },
        &m_answers, [this, destination](std::exception_ptr error) { finishFileRecoveryExport(error, destination); });
}

// Back on the manager's side after the job; a null error means the part was written.
void WorkspaceFileRecovery::finishFileRecoveryExport(const std::exception_ptr& error, const QUrl& destination)
{
    WorkspaceContext::Operation operation(m_context);
    // Cleared for success and failure alike, or the busy rule would refuse every later action.
    m_components.fileOperations.setIsFileRecoveryBusy(false);
    if (error)
        reportFileRecoveryError(error);
    else
        m_context.setStatusMessage(m_context.localization().localizedFormat(
            QStringLiteral("file.recovery.export.saved"), {QFileInfo(destination.toLocalFile()).fileName()}));
    // False keeps the error text just reported; a reload that clears errors would wipe it before
    // the user could read it.
    reloadFileRecoveryItems(false);
}

void WorkspaceFileRecovery::confirmAndRemoveFileRecoveryItem(const FileRecoveryItem& item)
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

bool WorkspaceFileRecovery::confirmRemoveFileRecoveryItem(const FileRecoveryItem& item)
{
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::warning;
    alert.message = localizedString(QStringLiteral("file.recovery.remove.title"));
    alert.informativeText = m_context.localization().localizedFormat(
        QStringLiteral("file.recovery.remove.message"),
        {item.title, fileRecoveryByteCountText(item.byteCount, m_context.localization())});
    // Cancel is first and so the default: Return never removes a record.
    alert.buttons = {localizedString(QStringLiteral("command.cancel")),
                     localizedString(QStringLiteral("file.recovery.remove.action"))};
    // The answer is compared as an index into the buttons above: 0 is Cancel, 1 is Remove.
    // Reordering them means changing this number too; any other answer keeps the record.
    return m_context.dialogs().runAlert(alert) == 1;
}

// Neither asks the user nor looks at canRemove; confirmAndRemoveFileRecoveryItem does both first.
// The busy rule is still applied here, when the operation begins.
void WorkspaceFileRecovery::removeFileRecoveryItem(const FileRecoveryItem& item)
{
    const std::optional<MarkdownPendingSaveJournal> journal = beginFileRecoveryOperation();
    if (!journal)
        return;
    m_fileRecoveryQueue.async<std::exception_ptr>(
        [journal = *journal, record = item.record]() -> std::exception_ptr {
            // An exception must not leave the job, so it travels back as a value for
            // finishFileRecoveryRemoval to report.
            try {
                journal.removeRecord(record);
            } catch (...) {
                return std::current_exception();
            }
            return nullptr;
        },
        &m_answers, [this](std::exception_ptr error) { finishFileRecoveryRemoval(error); });
}

void WorkspaceFileRecovery::finishFileRecoveryRemoval(const std::exception_ptr& error)
{
    WorkspaceContext::Operation operation(m_context);
    m_components.fileOperations.setIsFileRecoveryBusy(false);
    if (error)
        reportFileRecoveryError(error);
    else
        m_context.setStatusMessage(localizedString(QStringLiteral("file.recovery.remove.done")));
    // Runs after a failure too, so the rows show what the journal holds now, while the reported
    // error stays.
    reloadFileRecoveryItems(false);
}

} // namespace lumaroo
