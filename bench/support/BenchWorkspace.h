#pragma once

#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "support/PlainWriteBaseline.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/recovery/WorkspaceFileRecovery.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProcessEnvironment>
#include <QThreadPool>
#include <QUrl>

#include <memory>

namespace lumaroo::bench {

// A workspace over an in-memory store, a manual clock and scripted dialogs, as the application's is over its
// own. The scratch folder comes first so that it outlives the workspace, whose history may still write into it
// while it winds down.
struct BenchWorkspace {
    enum class History { defaultFolder, scratchFolder };

    ScratchFolder folder;
    UserDefaults defaults;
    ManualClock clock;
    ManualTaskRunner runner{clock};
    ScriptedDialogs dialogs;
    AppLocalization localization{defaults, {{QStringLiteral("en-US")}, QLocale(QLocale::English)}};
    WritingPreferences preferences{defaults, false, QStringList{QStringLiteral("en-US")}};
    std::unique_ptr<MarkdownWorkspace> workspace;

    explicit BenchWorkspace(History history = History::defaultFolder)
    {
        MarkdownWorkspace::Services services{defaults, runner, dialogs, localization, clock};
        services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
        workspace = std::make_unique<MarkdownWorkspace>(services, preferences);
        if (history == History::scratchFolder)
            workspace->history().setDocumentHistoryDirectoryOverride(
                QUrl::fromLocalFile(folder.path() + QStringLiteral("/History")));
        settle();
    }

    // Lets the launch's queued work end and delivers its results, so that a measurement starts from rest.
    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            workspace->history().historyPersistenceQueue().waitForIdle();
            workspace->fileRecovery().fileRecoveryQueue().waitForIdle();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
        }
    }
};

} // namespace lumaroo::bench
