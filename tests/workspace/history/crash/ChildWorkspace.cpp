/*
 * Builds and drives a whole workspace inside a child process that a crash test kills. The
 * constructor makes the parts in the order they depend on one another: user defaults, localization
 * and preferences, then the workspace over them. Opening a file settles the launch first, and the
 * small accessors hand out the workspace's own components.
 */
#include "ChildWorkspace.h"

#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <cstdio>

#include <unistd.h>

namespace lumaroo::test {

ChildWorkspace::ChildWorkspace(const std::optional<QString>& defaultsFolder)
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

// Defined here because the header merely forward-declares MarkdownWorkspace, and unique_ptr needs
// the complete type to delete it.
ChildWorkspace::~ChildWorkspace() = default;

std::optional<QUuid> ChildWorkspace::openActiveFile(const QUrl& file)
{
    settle();
    if (!workspace->openDocument(file))
        return std::nullopt;
    return workspace->tabs().activeSessionID();
}

void ChildWorkspace::sayReadyAndWaitToBeKilled()
{
    std::fputs("ready\n", stdout);
    // Output into a pipe is buffered, so without the flush the word could stay in this process
    // while it sleeps.
    std::fflush(stdout);
    for (;;)
        ::pause();
}

void ChildWorkspace::settle()
{
    // A delivered result can hand over new work, which the next round then waits for and delivers.
    for (int round = 0; round < 3; ++round) {
        workspace->documentSaves().documentFileIO().scheduler().waitForIdle();
        workspace->history().historyPersistenceQueue().waitForIdle();
        QCoreApplication::sendPostedEvents();
    }
}

WorkspaceTabs& ChildWorkspace::tabs()
{
    return workspace->tabs();
}

WorkspaceEditing& ChildWorkspace::editing()
{
    return workspace->editing();
}

WorkspaceDrafts& ChildWorkspace::drafts()
{
    return workspace->drafts();
}

WorkspaceSaving& ChildWorkspace::saving()
{
    return workspace->saving();
}

} // namespace lumaroo::test
