/*
 * Finds out whether this application handles Markdown files on the desktop, offers once to make it
 * so, and carries out the choice. Desktop queries and the registration run on one serial queue,
 * and their results come back to the workspace as plain values. A delayed task leads to the
 * automatic prompt, which refreshes the state first and asks only if the application is not the
 * default yet. Answering the prompt either registers and refreshes the state again, or only
 * reports that the offer was skipped. Test builds neither prompt nor register.
 */
#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "workspace/commands/DefaultMarkdownAppError.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WritingPreferences.h"

namespace lumaroo {

namespace {

constexpr double defaultMarkdownPromptDelay = 1.2;

// Carries the worker's findings back to the workspace; name stays empty when the desktop reports
// no handler.
struct DefaultApplicationAnswer {
    bool isDefault = false;
    std::optional<QString> name;
};

} // namespace

void MarkdownWorkspace::refreshDefaultMarkdownAppState(std::function<void()> then)
{
    // Created on first use, here or in applyDefaultMarkdownAppChoice, whichever runs first, so a
    // lookup and a registration share one queue.
    if (!defaultMarkdownAppQueue)
        defaultMarkdownAppQueue = std::make_unique<SerialQueue>(QStringLiteral("LumarooMarkdown.defaultApplication"));
    // The desktop's answer takes a process or two; the window keeps drawing meanwhile.
    const DefaultMarkdownApplication desktop = m_services.defaultApplication;
    // Without an application identifier the ID stays empty, and the worker then never reports this
    // application as the default.
    const QString ownID =
        m_services.build.applicationIdentifier.isEmpty() ? QString() : m_services.build.desktopFileID();
    // The first function works on copies of the desktop interface and the ID, so it never touches
    // the workspace's members; the second one updates them.
    defaultMarkdownAppQueue->async<DefaultApplicationAnswer>(
        [desktop, ownID] {
            DefaultApplicationAnswer answer;
            const std::optional<QString> handler = desktop.defaultHandler(QStringLiteral("text/markdown"));
            answer.isDefault = !ownID.isEmpty() && handler == ownID;
            if (handler)
                answer.name = markdownAppDisplayName(desktop.applicationDisplayName(*handler));
            return answer;
        },
        this,
        [this, then = std::move(then)](DefaultApplicationAnswer answer) {
            // Compared before the setter runs, since afterwards the old flag could no longer be
            // told from the new one.
            const bool changed = answer.isDefault != m_isDefaultMarkdownApp;
            setIsDefaultMarkdownApp(answer.isDefault);
            setCurrentDefaultMarkdownAppName(answer.name);
            // The menu's default-application item reads the flag.
            if (changed)
                emit mainMenuRebuildRequested();
            // Runs last, so a continuation already sees the refreshed flag and name.
            if (then)
                then();
        });
}

void MarkdownWorkspace::scheduleDefaultMarkdownAppPrompt()
{
    if (m_services.build.isTestBuild() || m_services.defaults.boolean(defaultMarkdownPromptShownKey) == true)
        return;
    if (!defaultMarkdownPromptTask)
        defaultMarkdownPromptTask = std::make_unique<DelayedTask>(m_services.tasks);
    defaultMarkdownPromptTask->start(defaultMarkdownPromptDelay, [this] { promptForDefaultMarkdownAppIfNeeded(); });
}

void MarkdownWorkspace::promptForDefaultMarkdownAppIfNeeded()
{
    if (m_services.build.isTestBuild())
        return;
    // The first-run editing-mode chooser is showing: nothing is recorded, so a later launch can ask.
    if (m_preferences.isEditorOnboardingPresented())
        return;
    // The shown flag is tested again inside the continuation, because another prompt may have
    // recorded it while the lookup was running.
    refreshDefaultMarkdownAppState([this] {
        UserDefaults& defaults = m_services.defaults;
        if (defaults.boolean(defaultMarkdownPromptShownKey) == true)
            return;
        // Recorded before the state is read, so the offer comes at most once, and never to the default already.
        defaults.set(defaultMarkdownPromptShownKey, true);
        if (m_isDefaultMarkdownApp)
            return;
        presentDefaultMarkdownAppPrompt(true);
    });
}

void MarkdownWorkspace::presentDefaultMarkdownAppPrompt(bool automatic)
{
    if (m_services.build.isTestBuild() || m_sheets->isDefaultMarkdownPromptVisible())
        return;
    // Raised before the alert runs, so a second request during it returns at the guard above. The
    // response handler lowers it again.
    m_sheets->setIsDefaultMarkdownPromptVisible(true);
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::informational;
    alert.message = localizedString(automatic ? QStringLiteral("alert.defaultMarkdown.title")
                                              : QStringLiteral("alert.defaultMarkdown.manualTitle"));
    alert.informativeText = localizedString(QStringLiteral("alert.defaultMarkdown.message"));
    // The order matters: handleDefaultMarkdownAppPromptResponse takes index 0 as consent and any
    // other value as a refusal.
    alert.buttons = {localizedString(QStringLiteral("command.setDefaultMarkdownAppShort")),
                     localizedString(automatic ? QStringLiteral("command.later") : QStringLiteral("command.cancel"))};
    // The workspace may be destroyed while the alert is up; the guarded pointer then turns null
    // and the answer is dropped.
    const QPointer<MarkdownWorkspace> workspace(this);
    const int button = m_services.dialogs.runAlert(alert);
    if (workspace)
        handleDefaultMarkdownAppPromptResponse(button);
}

void MarkdownWorkspace::handleDefaultMarkdownAppPromptResponse(int button)
{
    m_sheets->setIsDefaultMarkdownPromptVisible(false);
    if (button == 0) {
        applyDefaultMarkdownAppChoice();
        return;
    }
    setStatusMessage(localizedString(QStringLiteral("status.defaultMarkdownSkipped")));
}

void MarkdownWorkspace::applyDefaultMarkdownAppChoice()
{
    if (m_services.build.isTestBuild())
        return;
    if (!defaultMarkdownAppQueue)
        defaultMarkdownAppQueue = std::make_unique<SerialQueue>(QStringLiteral("LumarooMarkdown.defaultApplication"));
    const DefaultMarkdownApplication desktop = m_services.defaultApplication;
    const BuildSettings build = m_services.build;
    // A registration error is caught on the worker and returned as a value; an empty optional
    // means success.
    defaultMarkdownAppQueue->async<std::optional<DefaultMarkdownAppError>>(
        [desktop, build]() -> std::optional<DefaultMarkdownAppError> {
            try {
                registerAsDefaultMarkdownApp(desktop, build);
            } catch (const DefaultMarkdownAppError& error) {
                return error;
            }
            return std::nullopt;
        },
        this,
        [this](std::optional<DefaultMarkdownAppError> error) {
            // The state is read again after success and failure alike, and the outcome is reported
            // only once that is done.
            refreshDefaultMarkdownAppState([this, error] {
                if (!error) {
                    setStatusMessage(localizedString(QStringLiteral("status.defaultMarkdownSet")));
                    return;
                }
                const AppLocalization& localization = m_services.localization;
                setStatusMessage(localization.localizedFormat(QStringLiteral("status.defaultMarkdownFailed"),
                                                              {error->errorDescription(localization)}));
            });
        });
}

} // namespace lumaroo
