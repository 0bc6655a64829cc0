#include "workspace/core/MarkdownWorkspace.h"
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
void MarkdownWorkspace::runLaunchSequence()
{
    m_tabs->setInitialSampleDocument(welcomeSampleDocument());

    QPointer<MarkdownWorkspace> weak(this);
    m_editorContentBoundary.setOnRecoveryChange([weak] {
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
    connect(&m_preferences, &WritingPreferences::changed, this, [this] {
        m_derivedState->scheduleDerivedStateRefresh(false, false);
        emit m_announcements->mainMenuRebuildRequested();
    });

    m_saveAssets->startAssetFolderBookmarkLoad();
    loadRecentFiles();
    loadRecentProjects();
    loadSelectedProject();
    restoreOpenSessions();
    restorePendingFileOperations();

    if (m_tabs->sessions().isEmpty()) {
        // A document named on the command line takes the window; rendering the sample for the moment
        // before it arrives would only hold the window back.
        const auto opensAsTab = [](const QUrl& url) {
            return isOpenableExternalArgument(url) && hasMarkdownFileExtension(url);
        };
        const int documents =
            int(std::count_if(m_services.launchDocuments.cbegin(), m_services.launchDocuments.cend(), opensAsTab));
        launchRestore().setLaunchDocumentsOutstanding(documents);
        if (documents == 0)
            openWelcomeSampleTab();
    }

    beginHistoryLaunchRead();
    m_projectedRecovery->loadProjectedInputRecovery();
    m_find->refreshSearchMatches(false);
    m_derivedState->refreshDerivedStateNow(false);

    launchRestore().startupInitialActiveSession().reset();
    if (m_tabs->activeSessionID()) {
        for (const DocumentSession& session : m_tabs->sessions()) {
            if (session.id == *m_tabs->activeSessionID()) {
                launchRestore().startupInitialActiveSession() = session;
                break;
            }
        }
    }
    resolveStartupBookmarks();
    watchSettingsStore();
}

void MarkdownWorkspace::openWelcomeSampleTab()
{
    const DocumentSession sample(m_tabs->initialSampleDocument());
    m_tabs->setInitialSampleDocumentID(sample.id);
    m_tabs->setSessions({sample});
    m_tabs->setActiveSessionID(sample.id);
    m_tabSteps->openFirstProjectDocument(std::nullopt);
}

void MarkdownWorkspace::noteLaunchDocumentOpened()
{
    const int outstanding = launchRestore().launchDocumentsOutstanding();
    if (outstanding == 0)
        return;
    launchRestore().setLaunchDocumentsOutstanding(outstanding - 1);
    // The named documents could not be opened: the window shows what a launch without them shows.
    if (outstanding > 1 || !m_tabs->sessions().isEmpty())
        return;
    Operation operation(*this);
    openWelcomeSampleTab();
    launchRestore().startupInitialActiveSession() = m_tabs->activeSession();
    m_find->refreshSearchMatches(false);
    m_derivedState->scheduleDerivedStateRefresh(false, false);
}

} // namespace lumaroo
