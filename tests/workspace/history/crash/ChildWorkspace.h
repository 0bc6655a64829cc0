#pragma once

#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <optional>

#include <unistd.h>

namespace lumaroo::test {

// The workspace of a child process that a crash test kills: a manual clock, dialogs nobody answers,
// English, no default Markdown application to ask about, over user defaults in memory or, when a
// folder is given, kept there for the next launch to read.
struct ChildWorkspace {
    ManualClock clock;
    ManualTaskRunner runner{clock};
    std::unique_ptr<UserDefaults> defaults;
    ScriptedDialogs dialogs;
    std::unique_ptr<AppLocalization> localization;
    std::unique_ptr<WritingPreferences> preferences;
    std::unique_ptr<MarkdownWorkspace> workspace;

    explicit ChildWorkspace(const std::optional<QString>& defaultsFolder = std::nullopt)
        : defaults(defaultsFolder ? std::make_unique<UserDefaults>(*defaultsFolder, runner)
                                  : std::make_unique<UserDefaults>())
    {
        localization = std::make_unique<AppLocalization>(
            *defaults, AppLocalization::SystemLanguages{{QStringLiteral("en-US")}, QLocale(QLocale::English)});
        preferences = std::make_unique<WritingPreferences>(*defaults, false, QStringList{QStringLiteral("en-US")});
        MarkdownWorkspace::Services services{*defaults, runner, dialogs, *localization, clock};
        services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
        workspace = std::make_unique<MarkdownWorkspace>(services, *preferences);
    }

    // Opens the file as the active tab, once the launch has settled; its tab's id, or none.
    std::optional<QUuid> openActiveFile(const QUrl& file)
    {
        settle();
        if (!workspace->openDocument(file))
            return std::nullopt;
        return workspace->tabs().activeSessionID();
    }

    // Tells the test that what a crash should find is in place, then waits for the kill.
    [[noreturn]] static void sayReadyAndWaitToBeKilled()
    {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        for (;;)
            ::pause();
    }

    // Lets the file writes and the history queue end what they were given and delivers their results.
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            workspace->documentSaves().documentFileIO().scheduler().waitForIdle();
            workspace->history().historyPersistenceQueue().waitForIdle();
            QCoreApplication::sendPostedEvents();
        }
    }
};

} // namespace lumaroo::test
