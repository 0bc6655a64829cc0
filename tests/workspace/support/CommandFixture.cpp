/*
 * Builds a workspace over the fixture's own services, empties it of tabs once its launch work has
 * ended, and lets pool work finish before teardown.
 */
#include "workspace/support/CommandFixture.h"

#include "workspace/core/MarkdownWorkspace.h"

#include <QProcessEnvironment>

namespace lumaroo::test {

CommandFixture::CommandFixture(const QString& testBuildLabel, std::optional<FileAccessServices> fileAccess)
{
    preferences = std::make_unique<WritingPreferences>(defaults, false, QStringList{QStringLiteral("en-US")});
    MarkdownWorkspace::Services services{defaults, runner, dialogs, localization, clock};
    services.build.testBuildLabel = testBuildLabel;
    if (fileAccess)
        services.fileAccess = *fileAccess;
    services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
    workspace = std::make_unique<MarkdownWorkspace>(services, *preferences);
    // history() reaches through the workspace, so this must follow its creation; history files
    // then stay in the fixture's temporary folder.
    history().setDocumentHistoryDirectoryOverride(QUrl::fromLocalFile(root.filePath(QStringLiteral("History"))));
    finishHistory(); // the launch's history read ends
    tabs().setSessions({});
    tabs().setActiveSessionID(std::nullopt);
}

CommandFixture::~CommandFixture()
{
    // Pool work may still post results to the main thread, so both are finished while the members
    // exist.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

void CommandFixture::destroyWorkspace()
{
    workspace.reset();
}

} // namespace lumaroo::test
