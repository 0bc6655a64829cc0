/*
 * Diverts undo and redo from the engine to the undo manager of the view showing the page, and
 * passes other actions to the base class. Navigation requests are put to the controller, and
 * requests for a window get no page.
 */
#include "editor/alternate/WebVisualProbePage.h"

#include "editor/alternate/WebVisualEditingController.h"
#include "editor/alternate/WebVisualProbeUndoManager.h"
#include "editor/alternate/WebVisualProbeWebView.h"

namespace lumaroo {

WebVisualProbePage::WebVisualProbePage(QWebEngineProfile* profile, WebVisualEditingController* controller,
                                       QObject* parent)
    : QWebEnginePage(profile, parent), m_controller(controller)
{
}

void WebVisualProbePage::triggerAction(WebAction action, bool checked)
{
    if (action != Undo && action != Redo) {
        QWebEnginePage::triggerAction(action, checked);
        return;
    }
    // The engine's own undo would change the page behind the controller's back: without a journal, nothing happens.
    auto* view = qobject_cast<WebVisualProbeWebView*>(QWebEngineView::forPage(this));
    // Looked up at each call, so a manager replaced or destroyed later is respected; a page
    // without a view gives null.
    WebVisualProbeUndoManager* manager = view ? view->journalUndoManager() : nullptr;
    if (!manager)
        return;
    if (action == Undo)
        manager->undo();
    else
        manager->redo();
}

bool WebVisualProbePage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    // Once the controller is gone, every navigation is refused.
    return m_controller && m_controller->decideNavigationPolicy(url, isMainFrame);
}

QWebEnginePage* WebVisualProbePage::createWindow(WebWindowType)
{
    return nullptr;
}

} // namespace lumaroo
