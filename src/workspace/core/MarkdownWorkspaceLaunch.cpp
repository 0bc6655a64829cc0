#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/MarkdownWorkspaceLaunchSteps.h"
#include "workspace/core/MarkdownWorkspaceTabSteps.h"

#include "workspace/core/WelcomeSampleDocument.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/ExternalOpenArgument.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/WorkspaceSaveAssets.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

namespace lumaroo {

// The launch steps after the fields have their starting values, in their fixed order. What they
// send off the main thread (bookmark resolutions, the history read) comes back later through the
// event loop.
void MarkdownWorkspace::LaunchSteps::runLaunchSequence()
{
    m_workspace.m_tabs->setInitialSampleDocument(welcomeSampleDocument());

    QPointer<MarkdownWorkspace> weak(&m_workspace);
    m_workspace.m_editorContentBoundary.setOnRecoveryChange([weak] {
        // Announced on the next turn, also when reported on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                if (weak)
                    emit weak->announcements().workspaceChanged();
            },
            Qt::QueuedConnection);
    });

    // Changes the publishing choice made above are not seen here.
    QObject::connect(&m_workspace.m_preferences, &WritingPreferences::changed, &m_workspace, [this] {
        m_workspace.m_derivedState->scheduleDerivedStateRefresh(false, false);
        emit m_workspace.m_announcements->mainMenuRebuildRequested();
    });

    m_workspace.m_saveAssets->startAssetFolderBookmarkLoad();
    loadRecentFiles();
    loadRecentProjects();
    loadSelectedProject();
    restoreOpenSessions();
    restorePendingFileOperations();

    if (m_workspace.m_tabs->sessions().isEmpty()) {
        // A document named on the command line takes the window; rendering the sample for the moment
        // before it arrives would only hold the window back.
        const auto opensAsTab = [](const QUrl& url) {
            return isOpenableExternalArgument(url) && hasMarkdownFileExtension(url);
        };
        const int documents = int(std::count_if(m_workspace.m_services.launchDocuments.cbegin(),
                                                m_workspace.m_services.launchDocuments.cend(), opensAsTab));
        m_workspace.launchRestore().setLaunchDocumentsOutstanding(documents);
        if (documents == 0)
            openWelcomeSampleTab();
    }

    m_workspace.beginHistoryLaunchRead();
    m_workspace.m_projectedRecovery->loadProjectedInputRecovery();
    m_workspace.m_find->refreshSearchMatches(false);
    m_workspace.m_derivedState->refreshDerivedStateNow(false);

    m_workspace.launchRestore().startupInitialActiveSession().reset();
    if (m_workspace.m_tabs->activeSessionID()) {
        for (const DocumentSession& session : m_workspace.m_tabs->sessions()) {
            if (session.id == *m_workspace.m_tabs->activeSessionID()) {
                m_workspace.launchRestore().startupInitialActiveSession() = session;
                break;
            }
        }
    }
    resolveStartupBookmarks();
    watchSettingsStore();
}

void MarkdownWorkspace::LaunchSteps::openWelcomeSampleTab()
{
    const DocumentSession sample(m_workspace.m_tabs->initialSampleDocument());
    m_workspace.m_tabs->setInitialSampleDocumentID(sample.id);
    m_workspace.m_tabs->setSessions({sample});
    m_workspace.m_tabs->setActiveSessionID(sample.id);
    m_workspace.m_tabSteps->openFirstProjectDocument(std::nullopt);
}

void MarkdownWorkspace::LaunchSteps::noteLaunchDocumentOpened()
{
    const int outstanding = m_workspace.launchRestore().launchDocumentsOutstanding();
    if (outstanding == 0)
        return;
    m_workspace.launchRestore().setLaunchDocumentsOutstanding(outstanding - 1);
    // The named documents could not be opened: the window shows what a launch without them shows.
    if (outstanding > 1 || !m_workspace.m_tabs->sessions().isEmpty())
        return;
    Operation operation(m_workspace);
    openWelcomeSampleTab();
    m_workspace.launchRestore().startupInitialActiveSession() = m_workspace.m_tabs->activeSession();
    m_workspace.m_find->refreshSearchMatches(false);
    m_workspace.m_derivedState->scheduleDerivedStateRefresh(false, false);
}

} // namespace lumaroo
