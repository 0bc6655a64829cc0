/*
 * Asks what to do when undo history could not be stored as a tab closes or the application quits.
 * The two flags and the state of the drafts select the message and whether there is a third
 * button, and the button pressed becomes the returned choice.
 */
#include "workspace/core/MarkdownWorkspace.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

HistoryFailureChoice MarkdownWorkspace::askHistoryFailureDecision(bool isQuitting, bool canProceedWithoutCheckpoint)
{
    const QString detail =
        history().lastHistoryPersistenceFailure()
            ? QStringLiteral("\n\n") + localizedString(history().lastHistoryPersistenceFailure()->localizationKey())
            : QString();
    QString message;
    std::optional<QString> thirdButton;
    // Cancel and retry are offered in every case. The third button appears only where going on is
    // possible, so its absence means that the message alone explains what is needed.
    if (!isQuitting) {
        message = localizedString(QStringLiteral("history.persistence.failureDecision.closeMessage"));
        if (canProceedWithoutCheckpoint)
            thirdButton = localizedString(QStringLiteral("history.persistence.failureDecision.close"));
    } else if (canProceedWithoutCheckpoint) {
        message = localizedString(QStringLiteral("history.persistence.failureDecision.quitMessage"));
        thirdButton = localizedString(QStringLiteral("history.persistence.failureDecision.quit"));
    } else if (drafts().canQuitBySavingDrafts()) {
        QStringList titles;
        // Each title goes on its own line, so the user sees which drafts would have to be saved.
        for (const DocumentSession& draft : drafts().unsavedDraftSessions())
            titles.append(m_tabs->tabTitle(draft));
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
    // Results follow the button order: 0 cancel, 1 retry, 2 the optional third. Proceed can
    // therefore mean close, quit, or save drafts and quit, depending on which branch set the
    // button. Any unexpected result cancels.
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

} // namespace lumaroo
