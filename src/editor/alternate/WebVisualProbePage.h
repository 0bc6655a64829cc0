#pragma once

#include <QPointer>
#include <QWebEnginePage>

namespace lumaroo {

class WebVisualEditingController;

// The prototype's page: the controller decides every navigation, no window opens from it, and undo and redo go to
// the view's journal undo manager instead of the engine's own editing history.
class WebVisualProbePage final : public QWebEnginePage {
public:
    WebVisualProbePage(QWebEngineProfile* profile, WebVisualEditingController* controller, QObject* parent = nullptr);

    void triggerAction(WebAction action, bool checked = false) override;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    QPointer<WebVisualEditingController> m_controller;
};

} // namespace lumaroo
