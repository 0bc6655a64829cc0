#include "workspace/core/MarkdownWorkspace.h"

#include "workspace/core/WelcomeSampleDocument.h"
#include "workspace/core/WritingPreferences.h"

#include <QCoreApplication>
#include <QPointer>

namespace lumaroo {

// The launch steps after the fields have their starting values, in their fixed order. Steps whose
// work belongs to later parts (recent items, open sessions and drafts, interrupted operations, the
// history launch read, projected-input recovery, start-up bookmarks, asset folders) are marked
// where they run.
void MarkdownWorkspace::runLaunchSequence()
{
    initialSampleDocument = welcomeSampleDocument();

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

    // Asset-folder bookmarks, recent files and projects, the selected project, open sessions and
    // drafts, and interrupted file operations are restored here.

    if (m_sessions.isEmpty()) {
        const DocumentSession sample(initialSampleDocument);
        initialSampleDocumentID = sample.id;
        setSessions({sample});
        setActiveSessionID(sample.id);
        // The first project document opens here once projects can be opened.
    }

    // The persisted history is read here; until that read exists nothing is being restored, and every
    // later close would otherwise be refused.
    QMetaObject::invokeMethod(
        this, [this] { setIsRestoringPersistentHistory(false); }, Qt::QueuedConnection);
    refreshSearchMatches(false);
    refreshDerivedStateNow(false);

    startupInitialActiveSession.reset();
    if (m_activeSessionID) {
        for (const DocumentSession& session : m_sessions) {
            if (session.id == *m_activeSessionID) {
                startupInitialActiveSession = session;
                break;
            }
        }
    }
    // Start-up bookmarks are resolved here.
}

} // namespace lumaroo
