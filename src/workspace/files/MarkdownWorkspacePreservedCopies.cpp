/*
 * Checks whether a user's answer to an external change of a file still applies, and writes a copy
 * of the tab's or the disk's version. The answer carries the tab and the disk version as they were
 * when the user was asked, and the live tab is compared with both. A copy is first tried under
 * names derived from the file; if access is denied, the user picks a place, with the file read
 * again before and after the panel. Tab indexes are fetched anew after steps that may change the
 * list, and file access is started just around the reads and writes.
 */
#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/PreservedCopies.h"
#include "workspace/files/WorkspacePreservedCopies.h"
#include "workspace/projects/WorkspaceProjects.h"

#include <QFileInfo>

namespace lumaroo {

namespace {

// The access a copy's write or the re-read needs: the tab's file, the open project and, for a copy
// the user placed elsewhere, that place. The returned operation ends it.
std::function<void()> startCopyAccess(const DocumentSession& tab, const std::optional<ProjectFolder>& project,
                                      const std::optional<QUrl>& extraURL, const FileAccessServices& access)
{
    // The URL recorded for access goes before the plain file URL, which is only the fallback.
    const std::optional<QUrl> primary = tab.fileAccessURL ? tab.fileAccessURL : tab.fileURL;
    const std::optional<QUrl> projectURL = project ? std::optional<QUrl>(project->url) : std::nullopt;
    // Nothing ends the access if the returned operation is merely dropped, so callers must run it
    // on their error paths too.
    return startSessionSecurityScopedAccess(primary, projectURL, extraURL, tab.additionalFileAccessURLs, access);
}

// "/home/a/notes.md" gives "/home/a".
QUrl folderOf(const QUrl& fileURL)
{
    return QUrl::fromLocalFile(QFileInfo(fileURL.toLocalFile()).path());
}

} // namespace

// Compares the choice with the live workspace without touching the disk. The tab must still be
// active and be the one the prompt is about, with the same editing state and file URL, no pending
// input, and a snapshot of the same file the user was shown. A mismatch gives nothing and sets no
// message.
std::optional<qsizetype> MarkdownWorkspace::validateExternalChangeChoice(const ExternalChangeChoice& choice)
{
    const QUuid id = choice.session.id;
    if (activeSessionID() != id || status().externalChangePromptDocumentID() != id)
        return std::nullopt;
    const QList<DocumentSession>& tabs = sessions();
    for (qsizetype index = 0; index < tabs.size(); ++index) {
        const DocumentSession& tab = tabs[index];
        if (tab.id != id)
            continue;
        const std::optional<MarkdownFileSnapshot>& baseline = tab.editingState.session.fileSnapshot;
        if (!MarkdownWorkspaceEditingState::editingStatesEqual(tab.editingState, choice.session.editingState) ||
            tab.fileURL != choice.session.fileURL || tab.hasPendingEditorInput || !baseline ||
            standardizedFileURL(baseline->url) != standardizedFileURL(choice.observed.url))
            return std::nullopt;
        return index;
    }
    return std::nullopt;
}

// Validates the choice against a fresh read of the file and returns the tab's index only if the
// disk still holds what the user saw. An empty result can mean a lapsed choice, a failed read or a
// conflict that has resolved itself; callers stop in all these cases.
std::optional<qsizetype> MarkdownWorkspace::rereadForExternalChangeChoice(const ExternalChangeChoice& choice)
{
    // Confirmed before the comparison, so that the tab is judged with its current content.
    if (const std::optional<QUuid> active = activeSessionID(); active && !confirmEditorContent(*active, true))
        return std::nullopt;
    const std::optional<qsizetype> before = validateExternalChangeChoice(choice);
    if (!before)
        return std::nullopt;
    const std::function<void()> stopAccess =
        startCopyAccess(sessions()[*before], projects().selectedProject(), std::nullopt, m_services.fileAccess);
    std::optional<MarkdownFileSnapshot> read;
    try {
        read = MarkdownFileStore().readFileSnapshot(choice.observed.url);
    } catch (const std::exception&) {
        stopAccess();
        setStatusMessage(localizedString(QStringLiteral("externalChange.readFailed")));
        return std::nullopt;
    }
    stopAccess();
    // The tab may have changed during the read, so the earlier index is not used any further.
    const std::optional<qsizetype> after = validateExternalChangeChoice(choice);
    if (!after)
        return std::nullopt;
    if (standardizedFileURL(read->url) != standardizedFileURL(choice.observed.url)) {
        setStatusMessage(localizedString(QStringLiteral("externalChange.readFailed")));
        return std::nullopt;
    }
    const std::optional<MarkdownFileSnapshot>& baseline = choice.session.editingState.session.fileSnapshot;
    if (baseline && read->data == baseline->data) {
        // The other program put back what the tab knows: nothing is left to decide.
        status().setExternalChangePromptDocumentID(std::nullopt);
        return std::nullopt;
    }
    // Say the tab's snapshot holds A and the user was shown B. Reading B returns the index,
    // reading A has cleared the prompt above, and reading C ends here, because the user has not
    // decided about C.
    if (read->data != choice.observed.data)
        return std::nullopt;
    return after;
}

// Returns where the copy was written, or nothing if the choice has lapsed or the user cancelled.
// In the first attempt only a denied access leads on to the panel, and other errors are thrown; in
// the second attempt denied access is thrown as well. The tab itself is not altered here.
std::optional<QUrl> MarkdownWorkspace::writePreservedVersionCopy(const ExternalChangeChoice& choice, bool localVersion,
                                                                 const QDateTime& date)
{
    const std::optional<qsizetype> index = validateExternalChangeChoice(choice);
    if (!index)
        return std::nullopt;
    // Exactly what a save of the tab would write (byte-order mark and line endings as held), or the
    // disk version as the user saw it.
    const QByteArray bytes = localVersion ? sessions()[*index].editingState.session.buffer.snapshot().snapshotRawData()
                                          : choice.observed.data;
    const QUrl& fileURL = choice.observed.url;
    const MarkdownFileStore& store = preservedCopies().externalChangeCopyStore();
    {
        const std::function<void()> stopAccess =
            startCopyAccess(sessions()[*index], projects().selectedProject(), std::nullopt, m_services.fileAccess);
        try {
            const QUrl written =
                writeFirstFreeCopy(store, bytes, externalChangeCopyCandidates(fileURL, localVersion, date));
            stopAccess();
            return written;
        } catch (const std::exception& error) {
            // Ended before the error is examined, so the access is closed both when the error is
            // thrown on and when the panel follows.
            stopAccess();
            if (!isCopyAccessDenied(error))
                throw;
        }
    }

    // The folder cannot take the copy: the user picks another place, while the choice still holds.
    if (!rereadForExternalChangeChoice(choice))
        return std::nullopt;
    const std::optional<QUrl> chosen =
        chooseCopyDestination(externalChangeCopyBaseName(fileURL, localVersion, date), folderOf(fileURL));
    if (!chosen)
        return std::nullopt;
    // The panel may have stood open for long, so tab and disk are checked once more before
    // anything is written.
    const std::optional<qsizetype> again = rereadForExternalChangeChoice(choice);
    if (!again)
        return std::nullopt;
    // The chosen place may lie outside the file's and the project's access, so it is passed as the
    // extra URL.
    const std::function<void()> stopAccess =
        startCopyAccess(sessions()[*again], projects().selectedProject(), chosen, m_services.fileAccess);
    try {
        store.storeWrite(bytes, *chosen, MarkdownFileWriteExpectation::createNew());
    } catch (...) {
        stopAccess();
        throw;
    }
    stopAccess();
    return chosen;
}

// baseName comes without a suffix, since ".md" is added here: "notes copy" is proposed as "notes
// copy.md".
std::optional<QUrl> MarkdownWorkspace::chooseCopyDestination(const QString& baseName, const QUrl& folder)
{
    Dialogs::SaveLocationChoice panel;
    panel.title = localizedString(QStringLiteral("file.recovery.manager.export"));
    panel.message = localizedString(QStringLiteral("file.recovery.export.message"));
    panel.prompt = localizedString(QStringLiteral("command.save"));
    panel.nameFieldLabel = localizedString(QStringLiteral("panel.nameFieldLabel"));
    panel.startingFolder = folder;
    panel.proposedName = baseName + QStringLiteral(".md");
    panel.allowedSuffixes = {QStringLiteral("md")};
    const WorkspacePreservedCopies::DestinationPicker& picker = preservedCopies().externalChangeCopyDestinationPicker();
    // A picker that has been set takes the place of the dialog and receives the same panel
    // description.
    return picker ? picker(panel) : m_services.dialogs.chooseSaveLocation(panel);
}

} // namespace lumaroo
