/*
 * Builds a workspace over services the fixture owns, and rebuilds it over the same ones to act as
 * a relaunch. The constructor clears the data folder but start() does not, so stored records carry
 * over between launches.
 */
#include "workspace/support/WorkspaceFixture.h"

#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/history/WorkspaceHistory.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QThreadPool>

namespace lumaroo::test {

WorkspaceFixture::WorkspaceFixture(bool settleLaunch) : settlesLaunch(settleLaunch)
{
    // Records another test of this process left would come back as tabs.
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/LumarooMarkdown"))
        .removeRecursively();
    start();
}

WorkspaceFixture::~WorkspaceFixture() = default;

void WorkspaceFixture::settle()
{
    // Needs a live workspace: after destroyWorkspace(), call start() first.
    for (int round = 0; round < 4; ++round) {
        workspace->history().historyPersistenceQueue().waitForIdle();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }
}

void WorkspaceFixture::destroyWorkspace()
{
    workspace.reset();
}

void WorkspaceFixture::deliverPostedEvents()
{
    // Events for other receivers stay queued. With the workspace destroyed the pointer is null,
    // which Qt takes to mean every receiver.
    QCoreApplication::sendPostedEvents(workspace.get());
}

void WorkspaceFixture::start()
{
    // The old workspace goes first because it was built on the preferences replaced next.
    workspace.reset();
    preferences =
        std::make_unique<WritingPreferences>(defaults, visualEditorAvailable, QStringList{QStringLiteral("en-US")});
    MarkdownWorkspace::Services services{defaults, runner, dialogs, localization, clock};
    services.build = build;
    services.systemURLOpener = [this](const QUrl& url) {
        return systemURLOpener ? systemURLOpener(url) : QDesktopServices::openUrl(url);
    };
    services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
    workspace = std::make_unique<MarkdownWorkspace>(services, *preferences);
    if (settlesLaunch)
        settle();
}

} // namespace lumaroo::test
