/*
 * Builds a workspace over the struct's own store, clock and dialogs, then drains the work its
 * launch queued before a benchmark uses it.
 */
#include "support/BenchWorkspace.h"

#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/recovery/WorkspaceFileRecovery.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QThreadPool>
#include <QUrl>

namespace lumaroo::bench {

BenchWorkspace::BenchWorkspace(History historyFolder)
{
    MarkdownWorkspace::Services services{defaults, runner, dialogs, localization, clock};
    services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
    workspace = std::make_unique<MarkdownWorkspace>(services, preferences);
    if (historyFolder == History::scratchFolder)
        workspace->history().setDocumentHistoryDirectoryOverride(
            QUrl::fromLocalFile(folder.path() + QStringLiteral("/History")));
    settle();
}

// Defined here because the header only forward-declares MarkdownWorkspace, and the unique_ptr
// needs the complete type to delete it.
BenchWorkspace::~BenchWorkspace() = default;

void BenchWorkspace::settle()
{
    // Events delivered at the end of a round may queue new background work, which the next round
    // waits for; four rounds bound how long such a chain is followed.
    for (int round = 0; round < 4; ++round) {
        workspace->history().historyPersistenceQueue().waitForIdle();
        workspace->fileRecovery().fileRecoveryQueue().waitForIdle();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }
}

} // namespace lumaroo::bench
