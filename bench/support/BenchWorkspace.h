#pragma once

#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "support/PlainWriteBaseline.h"
#include "support/WorkspaceParts.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WritingPreferences.h"

#include <QLocale>

#include <memory>

namespace lumaroo {

class MarkdownWorkspace;

namespace bench {

// A workspace over an in-memory store, a manual clock and scripted dialogs, as the application's is over its
// own. The scratch folder comes first so that it outlives the workspace, whose history may still write into it
// while it winds down.
struct BenchWorkspace : test::WorkspaceParts {
    enum class History { defaultFolder, scratchFolder };

    ScratchFolder folder;
    UserDefaults defaults;
    ManualClock clock;
    ManualTaskRunner runner{clock};
    ScriptedDialogs dialogs;
    AppLocalization localization{defaults, {{QStringLiteral("en-US")}, QLocale(QLocale::English)}};
    WritingPreferences preferences{defaults, false, QStringList{QStringLiteral("en-US")}};
    std::unique_ptr<MarkdownWorkspace> workspace;

    explicit BenchWorkspace(History historyFolder = History::defaultFolder);
    ~BenchWorkspace() override;

    // Lets the launch's queued work end and delivers its results, so that a measurement starts from rest.
    void settle();

    // The workspace's components are handed out one by one (test::WorkspaceParts), so that a benchmark includes only
    // the concerns it drives.
protected:
    MarkdownWorkspace& partsOwner() override { return *workspace; }
};

} // namespace bench
} // namespace lumaroo
