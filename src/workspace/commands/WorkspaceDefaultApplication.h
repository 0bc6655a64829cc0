#pragma once

#include "platform/app/BuildSettings.h"
#include "workspace/core/DefaultMarkdownApplication.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lumaroo {

class DelayedTask;
class DelayedTaskRunner;
class SerialQueue;
class UserDefaults;
class WorkspaceContext;
class WorkspaceSheets;
class WritingPreferences;

// Whether this program opens Markdown files on the desktop, and the offer to make it so: the flag and the name of
// the current default as last asked (the settings and the menu read them), the launch's one-time offer after its
// pause, the offer asked for from the menu, and the registration with the desktop. Every question to the desktop
// runs a process or two, so it runs on the component's own queue and the answer comes back on the main thread.
// A test build never asks and never registers.
class WorkspaceDefaultApplication final {
public:
    // Set once the launch's offer has been made (or found needless), so that it comes at most once.
    static inline const QString defaultMarkdownPromptShownKey =
        QStringLiteral("LumarooMarkdown2.DefaultMarkdownPromptShown");

    // What the desktop questions and the offer stand on; everything referred to outlives the component.
    struct Services {
        DefaultMarkdownApplication desktop;
        BuildSettings build;
        UserDefaults& defaults;
        DelayedTaskRunner& tasks;
        // Off the main thread at construction (the application), or at once so that a test reads the answer.
        bool asksInBackground = false;
    };
    // The components the offer calls.
    struct Components {
        WorkspaceSheets& sheets;
        const WritingPreferences& preferences;
    };
    // What the offer asks of the workspace.
    struct Callbacks {
        // The menu's default-application item reads the flag, so a changed flag rebuilds the menu.
        std::function<void()> requestMainMenuRebuild;
    };

    // `announceChange` tells of a new flag or name. Knows the flag and name before it returns, unless it asks in
    // the background.
    WorkspaceDefaultApplication(const WorkspaceContext& context, Services services, Components components,
                                Callbacks callbacks, std::function<void()> announceChange);
    ~WorkspaceDefaultApplication();
    WorkspaceDefaultApplication(const WorkspaceDefaultApplication&) = delete;
    WorkspaceDefaultApplication& operator=(const WorkspaceDefaultApplication&) = delete;

    bool isDefaultMarkdownApp() const { return m_isDefaultMarkdownApp; }
    void setIsDefaultMarkdownApp(bool isDefault);
    const std::optional<QString>& currentDefaultMarkdownAppName() const { return m_currentDefaultMarkdownAppName; }
    void setCurrentDefaultMarkdownAppName(std::optional<QString> name);

    // The desktop asked on the calling thread, for callers that cannot wait for the queue.
    bool isCurrentDefaultMarkdownApp() const;
    std::optional<QString> currentDefaultMarkdownAppNameNow() const;

    // Asks the desktop on the queue, stores the flag and name, then runs `then`.
    void refreshDefaultMarkdownAppState(std::function<void()> then = {});
    // The offer's alert; `automatic` for the launch's (with "Later"), else the menu's (with "Cancel").
    void presentDefaultMarkdownAppPrompt(bool automatic);
    // The menu's command: says so when already the default, else makes the offer.
    void setDefaultMarkdownAppCommand();
    // The settings' line about which program opens Markdown files.
    QString defaultMarkdownAppStatusText() const;

    // ---- The launch's offer: after its pause, once ever, never while the first-run editing-mode chooser shows.
    void scheduleDefaultMarkdownAppPrompt();
    void promptForDefaultMarkdownAppIfNeeded();
    bool isDefaultMarkdownAppPromptScheduled() const;
    void cancelScheduledDefaultMarkdownAppPrompt();

    void handleDefaultMarkdownAppPromptResponse(int button);
    // Registers with the desktop on the queue and reports the outcome in the status line.
    void applyDefaultMarkdownAppChoice();

    // Blocks until the questions already sent to the desktop are answered; their answers then wait in the event
    // loop. For tests and shutdown.
    void waitForDesktopQuestions();

private:
    SerialQueue& queue();

    const WorkspaceContext& m_context;
    Services m_services;
    Components m_components;
    Callbacks m_callbacks;
    std::function<void()> m_announceChange;
    bool m_isDefaultMarkdownApp = false;
    std::optional<QString> m_currentDefaultMarkdownAppName;
    std::unique_ptr<DelayedTask> m_defaultMarkdownPromptTask;
    std::unique_ptr<SerialQueue> m_defaultMarkdownAppQueue;
    // The desktop's answers come back while this object lives; once it is gone they are dropped.
    QObject m_answers;
};

} // namespace lumaroo
