/*
 * Tracks whether this program is the desktop's handler for Markdown, and offers to register it.
 * The launch's delayed offer and the menu command both ask the desktop afresh, then show the same
 * alert, whose first button starts the registration; the state is asked for once more before the
 * outcome is reported. Background work goes through one serial queue with copied inputs, and its
 * answers come back through m_answers, where the flag, the name and the menu are brought up to
 * date. A visibility flag in the sheets keeps a second alert from opening over the first.
 */
#include "workspace/commands/WorkspaceDefaultApplication.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "platform/tasks/DelayedTask.h"
#include "platform/tasks/SerialQueue.h"
#include "workspace/commands/DefaultMarkdownAppError.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WritingPreferences.h"

#include <QPointer>

namespace lumaroo {

namespace {

// The pause between scheduling the launch's offer and making it, handed to DelayedTask as it
// stands.
constexpr double defaultMarkdownPromptDelay = 1.2;

// Carries the flag and the name from the queue together, so both stem from the same question. The
// name stays empty when the desktop reports no handler.
struct DefaultApplicationAnswer {
    bool isDefault = false;
    std::optional<QString> name;
};

} // namespace

WorkspaceDefaultApplication::WorkspaceDefaultApplication(const WorkspaceContext& context, Services services,
                                                         Components components, Callbacks callbacks,
                                                         std::function<void()> announceChange)
    : m_context(context), m_services(std::move(services)), m_components(components), m_callbacks(std::move(callbacks)),
      m_announceChange(std::move(announceChange))
{
    // One question to the desktop answers both.
    if (m_services.asksInBackground) {
        // Until the queued answer is delivered, the flag reads false and the name is empty. The
        // call can be made from the constructor because m_answers, like the other members, is
        // already built when the body runs.
        refreshDefaultMarkdownAppState();
        return;
    }
    const DefaultMarkdownApplication& desktop = m_services.desktop;
    const std::optional<QString> handler = desktop.defaultHandler(QStringLiteral("text/markdown"));
    // A build without an identifier is never the default. A missing handler compares unequal to
    // any ID, so it gives false too. The members are set directly here, without announcing a
    // change.
    m_isDefaultMarkdownApp =
        !m_services.build.applicationIdentifier.isEmpty() && handler == m_services.build.desktopFileID();
    if (handler)
        m_currentDefaultMarkdownAppName = desktop.applicationDisplayName(*handler);
}

// Defined here because the header only forward-declares DelayedTask and SerialQueue, and
// unique_ptr needs the full types to delete them. Members go in reverse order, so m_answers is
// gone before the queue is torn down.
WorkspaceDefaultApplication::~WorkspaceDefaultApplication() = default;

// Announces on each call, even when the value stays the same; the name's setter does likewise.
void WorkspaceDefaultApplication::setIsDefaultMarkdownApp(bool isDefault)
{
    m_isDefaultMarkdownApp = isDefault;
    m_announceChange();
}

void WorkspaceDefaultApplication::setCurrentDefaultMarkdownAppName(std::optional<QString> name)
{
    m_currentDefaultMarkdownAppName = std::move(name);
    m_announceChange();
}

// Asks without touching the stored flag, so the two can differ until the next refresh.
bool WorkspaceDefaultApplication::isCurrentDefaultMarkdownApp() const
{
    if (m_services.build.applicationIdentifier.isEmpty())
        return false;
    return m_services.desktop.isCurrentDefault(m_services.build.desktopFileID());
}

std::optional<QString> WorkspaceDefaultApplication::currentDefaultMarkdownAppNameNow() const
{
    return m_services.desktop.currentDefaultName();
}

// Created on first use. Code that just wants to wait should test the pointer, as
// waitForDesktopQuestions does, and not start a queue for nothing.
SerialQueue& WorkspaceDefaultApplication::queue()
{
    if (!m_defaultMarkdownAppQueue)
        m_defaultMarkdownAppQueue = std::make_unique<SerialQueue>(QStringLiteral("LumarooMarkdown.defaultApplication"));
    return *m_defaultMarkdownAppQueue;
}

void WorkspaceDefaultApplication::waitForDesktopQuestions()
{
    if (m_defaultMarkdownAppQueue)
        m_defaultMarkdownAppQueue->waitForIdle();
}

void WorkspaceDefaultApplication::refreshDefaultMarkdownAppState(std::function<void()> then)
{
    // The desktop's answer takes a process or two; the window keeps drawing meanwhile.
    const DefaultMarkdownApplication desktop = m_services.desktop;
    // An empty ID stands for a build with no identifier and can never match a handler.
    const QString ownID =
        m_services.build.applicationIdentifier.isEmpty() ? QString() : m_services.build.desktopFileID();
    // The work captures copies and not this object, so it can finish after the component is gone.
    // Only the answer's handler uses this object, and it is tied to m_answers.
    queue().async<DefaultApplicationAnswer>(
        [desktop, ownID] {
            DefaultApplicationAnswer answer;
            const std::optional<QString> handler = desktop.defaultHandler(QStringLiteral("text/markdown"));
            answer.isDefault = !ownID.isEmpty() && handler == ownID;
            if (handler)
                answer.name = markdownAppDisplayName(desktop.applicationDisplayName(*handler));
            return answer;
        },
        &m_answers,
        [this, then = std::move(then)](DefaultApplicationAnswer answer) {
            // Compared before the setter overwrites the flag. Going from false to true rebuilds
            // the menu, while true to true does not, even if the name has changed.
            const bool changed = answer.isDefault != m_isDefaultMarkdownApp;
            // Each setter announces, so a listener hears twice per refresh, the first time with
            // the new flag and the previous name.
            setIsDefaultMarkdownApp(answer.isDefault);
            setCurrentDefaultMarkdownAppName(answer.name);
            if (changed && m_callbacks.requestMainMenuRebuild)
                m_callbacks.requestMainMenuRebuild();
            // Runs last, so the continuation sees the new flag and name.
            if (then)
                then();
        });
}

void WorkspaceDefaultApplication::setDefaultMarkdownAppCommand()
{
    if (m_services.build.isTestBuild())
        return;
    // The decision waits for a fresh answer, since the default may have been changed outside this
    // program since the last one.
    refreshDefaultMarkdownAppState([this] {
        if (m_isDefaultMarkdownApp)
            m_context.setStatusMessage(localizedString(QStringLiteral("status.defaultMarkdownAlready")));
        else
            presentDefaultMarkdownAppPrompt(false);
    });
}

QString WorkspaceDefaultApplication::defaultMarkdownAppStatusText() const
{
    if (m_isDefaultMarkdownApp)
        return localizedString(QStringLiteral("status.defaultMarkdownCurrent"));
    // A name that is present but empty counts as unknown, so the line never shows a blank in place
    // of a program.
    if (m_currentDefaultMarkdownAppName && !m_currentDefaultMarkdownAppName->isEmpty())
        return m_context.localization().localizedFormat(QStringLiteral("status.defaultMarkdownOther"),
                                                        {*m_currentDefaultMarkdownAppName});
    return localizedString(QStringLiteral("status.defaultMarkdownUnknown"));
}

void WorkspaceDefaultApplication::scheduleDefaultMarkdownAppPrompt()
{
    // Only a stored true stops the offer; a key that was never written lets it through.
    if (m_services.build.isTestBuild() || m_services.defaults.boolean(defaultMarkdownPromptShownKey) == true)
        return;
    if (!m_defaultMarkdownPromptTask)
        m_defaultMarkdownPromptTask = std::make_unique<DelayedTask>(m_services.tasks);
    m_defaultMarkdownPromptTask->start(defaultMarkdownPromptDelay, [this] { promptForDefaultMarkdownAppIfNeeded(); });
}

bool WorkspaceDefaultApplication::isDefaultMarkdownAppPromptScheduled() const
{
    // False before anything was scheduled, as well as once the task is no longer pending.
    return m_defaultMarkdownPromptTask && m_defaultMarkdownPromptTask->isPending();
}

void WorkspaceDefaultApplication::cancelScheduledDefaultMarkdownAppPrompt()
{
    if (m_defaultMarkdownPromptTask)
        m_defaultMarkdownPromptTask->cancel();
}

void WorkspaceDefaultApplication::promptForDefaultMarkdownAppIfNeeded()
{
    if (m_services.build.isTestBuild())
        return;
    // The first-run editing-mode chooser is showing: nothing is recorded, so a later launch can ask.
    if (m_components.preferences.isEditorOnboardingPresented())
        return;
    refreshDefaultMarkdownAppState([this] {
        UserDefaults& defaults = m_services.defaults;
        // Read again after the wait for the desktop, because another refresh may have ended
        // meanwhile. If two are queued, the first records the key and the second stops here.
        if (defaults.boolean(defaultMarkdownPromptShownKey) == true)
            return;
        // Recorded before the state is read, so the offer comes at most once, and never to the default already.
        defaults.set(defaultMarkdownPromptShownKey, true);
        if (m_isDefaultMarkdownApp)
            return;
        presentDefaultMarkdownAppPrompt(true);
    });
}

void WorkspaceDefaultApplication::presentDefaultMarkdownAppPrompt(bool automatic)
{
    WorkspaceSheets& sheets = m_components.sheets;
    // The alert's event loop can deliver another answer that leads back here. The visible flag,
    // set before the alert runs, turns that second call away.
    if (m_services.build.isTestBuild() || sheets.isDefaultMarkdownPromptVisible())
        return;
    sheets.setIsDefaultMarkdownPromptVisible(true);
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::informational;
    alert.message = localizedString(automatic ? QStringLiteral("alert.defaultMarkdown.title")
                                              : QStringLiteral("alert.defaultMarkdown.manualTitle"));
    alert.informativeText = localizedString(QStringLiteral("alert.defaultMarkdown.message"));
    // The order matters: the response handler takes index 0 as consent, so the registering button
    // must stay first.
    alert.buttons = {localizedString(QStringLiteral("command.setDefaultMarkdownAppShort")),
                     localizedString(automatic ? QStringLiteral("command.later") : QStringLiteral("command.cancel"))};
    // The alert runs its own event loop, in which the workspace may go away.
    const QPointer<QObject> alive(&m_answers);
    const int button = m_context.dialogs().runAlert(alert);
    // Tests a local pointer that clears itself when m_answers is destroyed, so no member is
    // touched if the component has gone.
    if (alive)
        handleDefaultMarkdownAppPromptResponse(button);
}

void WorkspaceDefaultApplication::handleDefaultMarkdownAppPromptResponse(int button)
{
    // Cleared for either answer; left set, it would block each later offer.
    m_components.sheets.setIsDefaultMarkdownPromptVisible(false);
    // Whatever is not button 0 counts as skipping, so a result from closing the alert without a
    // choice registers nothing.
    if (button == 0) {
        applyDefaultMarkdownAppChoice();
        return;
    }
    m_context.setStatusMessage(localizedString(QStringLiteral("status.defaultMarkdownSkipped")));
}

void WorkspaceDefaultApplication::applyDefaultMarkdownAppChoice()
{
    if (m_services.build.isTestBuild())
        return;
    const DefaultMarkdownApplication desktop = m_services.desktop;
    const BuildSettings build = m_services.build;
    // The error crosses back to the main thread as a value: an empty optional means success, and a
    // DefaultMarkdownAppError is caught on the queue and returned.
    queue().async<std::optional<DefaultMarkdownAppError>>(
        [desktop, build]() -> std::optional<DefaultMarkdownAppError> {
            try {
                registerAsDefaultMarkdownApp(desktop, build);
            } catch (const DefaultMarkdownAppError& error) {
                return error;
            }
            return std::nullopt;
        },
        &m_answers,
        [this](std::optional<DefaultMarkdownAppError> error) {
            // The desktop is asked again after success and failure alike, so the flag, name and
            // menu show its real state before the message appears.
            refreshDefaultMarkdownAppState([this, error] {
                if (!error) {
                    m_context.setStatusMessage(localizedString(QStringLiteral("status.defaultMarkdownSet")));
                    return;
                }
                const AppLocalization& localization = m_context.localization();
                m_context.setStatusMessage(localization.localizedFormat(QStringLiteral("status.defaultMarkdownFailed"),
                                                                        {error->errorDescription(localization)}));
            });
        });
}

} // namespace lumaroo
