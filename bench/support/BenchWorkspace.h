#pragma once

// A workspace over an in-memory store, a manual clock and scripted dialogs, as the application's is
// over its own, for the benchmarks that measure workspace operations end to end.

#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/history/WorkspaceHistory.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <memory>

namespace lumaroo::bench {

struct BenchWorkspace {
    UserDefaults defaults;
    ManualClock clock;
    ManualTaskRunner runner{clock};
    ScriptedDialogs dialogs;
    AppLocalization localization{defaults, {{QStringLiteral("en-US")}, QLocale(QLocale::English)}};
    WritingPreferences preferences{defaults, false, QStringList{QStringLiteral("en-US")}};
    std::unique_ptr<MarkdownWorkspace> workspace;

    BenchWorkspace()
    {
        MarkdownWorkspace::Services services{defaults, runner, dialogs, localization, clock};
        services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
        workspace = std::make_unique<MarkdownWorkspace>(services, preferences);
        settle();
    }

    // Lets the launch's queued work end and delivers its results.
    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            workspace->history().historyPersistenceQueue().waitForIdle();
            workspace->fileRecoveryQueue().waitForIdle();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
        }
    }
};

} // namespace lumaroo::bench
