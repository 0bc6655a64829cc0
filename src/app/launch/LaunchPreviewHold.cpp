#include "app/launch/LaunchPreviewHold.h"

#include "app/window/AppWindowCoordinator.h"
#include "app/window/MainWindow.h"
#include "document/session/MarkdownFileURL.h"
#include "preview/pane/PreviewPane.h"
#include "ui/content/ContentView.h"
#include "workspace/core/MarkdownWorkspace.h"

#include <QApplication>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

namespace lumaroo {

namespace {

// Holds the preview's page until the files handed to the launch have opened and an editor of the
// window has painted the active one's text, or until the open failed and said so in the status line.
class LaunchPreviewHold final : public QObject {
public:
    LaunchPreviewHold(MarkdownWorkspace& workspace, PreviewPane& pane, QWidget& window, const QStringList& paths)
        : QObject(&pane), m_workspace(workspace), m_pane(&pane), m_window(&window)
    {
        for (const QString& path : paths)
            m_expected.append(standardizedFileURL(QUrl::fromLocalFile(path)));
        pane.holdPage();
        // An open that succeeded says so too; only one that left no file of the launch active failed.
        connect(&workspace, &MarkdownWorkspace::statusChanged, this, [this] {
            QTimer::singleShot(0, this, [this] {
                if (!m_opened)
                    release();
            });
        });
        connect(&workspace, &MarkdownWorkspace::sessionsChanged, this, [this] {
            if (!m_workspace.activeSessionIndex())
                return;
            const std::optional<QUrl> file = m_workspace.activeSession().fileURL;
            if (!m_opened && file && m_expected.contains(standardizedFileURL(*file))) {
                m_opened = true;
                qApp->installEventFilter(this);
            }
        });
    }

    void release()
    {
        if (m_pane)
            m_pane->releasePage();
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            auto* editor = qobject_cast<QTextEdit*>(watched->parent());
            if (editor && editor->viewport() == watched && m_window && m_window->isAncestorOf(editor) &&
                showsActiveDocument(*editor)) {
                qApp->removeEventFilter(this);
                // Once this frame is done: what is asked for in the middle of a paint may be dropped.
                QTimer::singleShot(0, this, &LaunchPreviewHold::release);
            }
        }
        return false;
    }

private:
    // Its first line is the active tab's: the editor no longer shows the tab it showed before.
    bool showsActiveDocument(QTextEdit& editor) const
    {
        if (!m_workspace.activeSessionIndex())
            return false;
        const QString text = m_workspace.activeSession().text();
        const qsizetype end = text.indexOf(u'\n');
        return editor.document()->firstBlock().text() == QStringView(text).left(end < 0 ? text.size() : end);
    }

    MarkdownWorkspace& m_workspace;
    QPointer<PreviewPane> m_pane;
    QPointer<QWidget> m_window;
    QList<QUrl> m_expected;
    bool m_opened = false;
};

} // namespace

void openLaunchFiles(AppWindowCoordinator& coordinator, MarkdownWorkspace& workspace, const QStringList& paths)
{
    ContentView* content = coordinator.contentView();
    PreviewPane* pane = content ? content->previewPane() : nullptr;
    if (!pane || !coordinator.window() || paths.isEmpty()) {
        coordinator.openExternalFiles(paths);
        return;
    }
    auto* hold = new LaunchPreviewHold(workspace, *pane, *coordinator.window(), paths);
    coordinator.openExternalFiles(paths);
    // Folders and files of other kinds open, or are refused, without a read in the background.
    if (!workspace.hasPendingExternalOpen)
        hold->release();
}

} // namespace lumaroo
