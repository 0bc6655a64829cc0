#pragma once

#include "platform/app/BuildSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "support/WorkspaceParts.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WritingPreferences.h"

#include <functional>
#include <memory>

namespace lumaroo {

class MarkdownWorkspace;

namespace test {

// A workspace over an in-memory store, a manual clock and scripted dialogs, with no default
// Markdown application to ask. The stores under the data folder start empty, and the launch's
// history read has been applied when the fixture is made (unless asked not to settle).
struct WorkspaceFixture : WorkspaceParts {
    UserDefaults defaults;
    ManualClock clock;
    ManualTaskRunner runner{clock};
    ScriptedDialogs dialogs;
    AppLocalization localization{defaults, {{QStringLiteral("en-US")}, QLocale(QLocale::English)}};
    // What the workspace hands URLs to instead of the desktop, set by a test at any time (empty: the desktop's own);
    // made before the workspace that calls it, and gone after it.
    std::function<bool(const QUrl&)> systemURLOpener;
    std::unique_ptr<WritingPreferences> preferences;
    std::unique_ptr<MarkdownWorkspace> workspace;

    bool settlesLaunch = true;
    // What the next start() builds with: whether the visual editor is offered, and the build's switches.
    bool visualEditorAvailable = false;
    BuildSettings build = BuildSettings::compiled();

    explicit WorkspaceFixture(bool settleLaunch = true);
    ~WorkspaceFixture() override;

    // Lets the history queue and the pool end what the launch gave them and delivers the results.
    void settle();
    // Builds the preferences and the workspace again over the same store, as a new launch does.
    void start();
    // Destroys the workspace, as the application's end does; the fixture's services stay.
    void destroyWorkspace();
    // Delivers what the workspace posted to itself for the event loop's next turn.
    void deliverPostedEvents();

    MarkdownWorkspace& operator*() { return *workspace; }
    MarkdownWorkspace* operator->() { return workspace.get(); }

protected:
    MarkdownWorkspace& partsOwner() override { return *workspace; }
};

} // namespace test
} // namespace lumaroo
