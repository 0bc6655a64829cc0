#include "workspace/core/MarkdownWorkspace.h"

#include "workspace/core/WelcomeSampleDocument.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QPointer>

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
                    emit weak->workspaceChanged();
            },
            Qt::QueuedConnection);
    });

    // Changes the publishing choice made above are not seen here.
    connect(&m_preferences, &WritingPreferences::changed, this, [this] {
        scheduleDerivedStateRefresh(false, false);
        emit mainMenuRebuildRequested();
    });

    startAssetFolderBookmarkLoad();
    loadRecentFiles();
    loadRecentProjects();
    loadSelectedProject();
    restoreOpenSessions();
    restorePendingFileOperations();

    if (m_tabs->sessions().isEmpty()) {
        const DocumentSession sample(m_tabs->initialSampleDocument());
        m_tabs->setInitialSampleDocumentID(sample.id);
        setSessions({sample});
        setActiveSessionID(sample.id);
        openFirstProjectDocument(std::nullopt);
    }

    beginHistoryLaunchRead();
    loadProjectedInputRecovery();
    refreshSearchMatches(false);
    refreshDerivedStateNow(false);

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

} // namespace lumaroo
