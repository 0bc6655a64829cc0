#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileStoreError.h"
#include "document/session/MarkdownFileWriteExpectation.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/UnsavedDraftFileName.h"

#include <QDir>
#include <QFile>

namespace lumaroo {

HistoryFailureChoice MarkdownWorkspace::askHistoryFailureDecision(bool isQuitting, bool canProceedWithoutCheckpoint)
{
    const QString detail =
        history().lastHistoryPersistenceFailure()
            ? QStringLiteral("\n\n") + localizedString(history().lastHistoryPersistenceFailure()->localizationKey())
            : QString();
    QString message;
    std::optional<QString> thirdButton;
    if (!isQuitting) {
        message = localizedString(QStringLiteral("history.persistence.failureDecision.closeMessage"));
        if (canProceedWithoutCheckpoint)
            thirdButton = localizedString(QStringLiteral("history.persistence.failureDecision.close"));
    } else if (canProceedWithoutCheckpoint) {
        message = localizedString(QStringLiteral("history.persistence.failureDecision.quitMessage"));
        thirdButton = localizedString(QStringLiteral("history.persistence.failureDecision.quit"));
    } else if (canQuitBySavingDrafts()) {
        QStringList titles;
        for (const DocumentSession& draft : unsavedDraftSessions())
            titles.append(tabTitle(draft));
        message = m_services.localization.localizedFormat(
            QStringLiteral("history.persistence.failureDecision.quitNeedsSavedDraftMessage"), {titles.join(u'\n')});
        thirdButton = localizedString(QStringLiteral("history.persistence.failureDecision.saveDraftsAndQuit"));
    } else {
        message = localizedString(QStringLiteral("history.persistence.failureDecision.quitNeedsSavedFileMessage"));
    }

    Dialogs::Alert alert;
    alert.message = localizedString(QStringLiteral("history.persistence.failureDecision.title"));
    alert.informativeText = message + detail;
    alert.buttons = {localizedString(QStringLiteral("button.cancel")),
                     localizedString(QStringLiteral("history.persistence.failureDecision.retry"))};
    if (thirdButton)
        alert.buttons.append(*thirdButton);
    switch (m_services.dialogs.runAlert(alert)) {
    case 1:
        return HistoryFailureChoice::retry;
    case 2:
        if (thirdButton)
            return HistoryFailureChoice::proceed;
        break;
    default:
        break;
    }
    return HistoryFailureChoice::cancel;
}

std::optional<QUrl> MarkdownWorkspace::chooseDraftExportFolder()
{
    if (history().historyFailureDirectoryPicker())
        return history().historyFailureDirectoryPicker()();
    Dialogs::FolderChoice choice;
    choice.prompt = localizedString(QStringLiteral("history.persistence.failureDecision.saveDraftsPrompt"));
    choice.message = localizedString(QStringLiteral("history.persistence.failureDecision.saveDraftsPanelMessage"));
    choice.startingFolder = m_documentSaves->panelStartingFolder();
    return m_services.dialogs.chooseFolder(choice);
}

UnsavedDraftExportResult MarkdownWorkspace::exportUnsavedDrafts()
{
    const QString unavailable = localizedString(QStringLiteral("history.persistence.exportDraftsUnavailable"));
    if (!canQuitBySavingDrafts())
        return UnsavedDraftExportResult::failed(unavailable);
    const std::optional<QUrl> folder = chooseDraftExportFolder();
    if (!folder)
        return UnsavedDraftExportResult::cancelled();
    if (!canQuitBySavingDrafts())
        return UnsavedDraftExportResult::failed(unavailable);

    const QDateTime timestamp = history().unsavedDraftExportNow().value_or(m_services.clock.now()).toLocalTime();
    const QDir directory(folder->toLocalFile());
    QList<QUrl> written;
    for (const DocumentSession& draft : unsavedDraftSessions()) {
        const QString title = tabTitle(draft);
        const UnsavedDraftExportResult failure = UnsavedDraftExportResult::failed(
            m_services.localization.localizedFormat(QStringLiteral("history.persistence.exportDraftsFailed"), {title}));
        const QByteArray bytes = draft.editingState.session.buffer.snapshot().snapshotRawData();
        std::optional<QUrl> destination;
        for (const QString& name : unsavedDraftFileNames(title, timestamp)) {
            const QUrl candidate = QUrl::fromLocalFile(directory.filePath(name));
            try {
                MarkdownFileStore().storeWrite(bytes, candidate, MarkdownFileWriteExpectation::createNew());
                destination = candidate;
                break;
            } catch (const MarkdownFileStoreError& error) {
                if (error.errorCase() != MarkdownFileStoreError::Case::destinationAlreadyExists)
                    return failure;
            } catch (const std::exception&) {
                return failure;
            }
        }
        if (!destination)
            return failure;
        QFile file(destination->toLocalFile());
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != bytes)
            return failure;
        written.append(*destination);
    }
    return UnsavedDraftExportResult::exported(written);
}

} // namespace lumaroo
