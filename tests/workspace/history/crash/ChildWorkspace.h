#pragma once

#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WritingPreferences.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

namespace lumaroo {

class MarkdownWorkspace;
class WorkspaceDrafts;
class WorkspaceEditing;
class WorkspaceSaving;
class WorkspaceTabs;

namespace test {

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

    explicit ChildWorkspace(const std::optional<QString>& defaultsFolder = std::nullopt);
    ~ChildWorkspace();

    // Opens the file as the active tab, once the launch has settled; its tab's id, or none.
    std::optional<QUuid> openActiveFile(const QUrl& file);

    // Tells the test that what a crash should find is in place, then waits for the kill.
    [[noreturn]] static void sayReadyAndWaitToBeKilled();

    // Lets the file writes and the history queue end what they were given and delivers their results.
    void settle();

    // The components the children drive.
    WorkspaceTabs& tabs();
    WorkspaceEditing& editing();
    WorkspaceDrafts& drafts();
    WorkspaceSaving& saving();
};

} // namespace test
} // namespace lumaroo
