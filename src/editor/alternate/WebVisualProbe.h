#pragma once

#include "document/session/MarkdownEditingSession.h"
#include "editor/alternate/WebVisualProbeURLScheme.h"

#include <QPointer>
#include <QWidget>

class QWebChannel;
class QWebEngineProfile;

namespace lumaroo {

class WebVisualEditingController;
class WebVisualMessageHandler;
class WebVisualProbePage;
class WebVisualProbeRequestInterceptor;
class WebVisualProbeUndoManager;
class WebVisualProbeWebView;

// Hosts the web prototype: a profile of its own that keeps nothing on disk and loads only the prototype's scheme,
// the view and its page, the channel the page talks through, the controller over the session and its undo manager.
// The page's scripts run in the application's world, apart from anything the page itself could run. It starts
// loading "index.html" at once; the controller becomes ready once the page confirmed the document.
class WebVisualProbe final : public QWidget {
public:
    explicit WebVisualProbe(
        MarkdownEditingSession session,
        const QString& resourceFolder = QString::fromLatin1(WebVisualProbeURLScheme::defaultResourceFolder),
        bool collectsOperationTimings = false, QWidget* parent = nullptr);
    ~WebVisualProbe() override;

    WebVisualEditingController* controller() const { return m_controller; }
    // The view and its page may be destroyed before the probe: they are then gone.
    WebVisualProbeWebView* webView() const;
    WebVisualProbePage* page() const;
    WebVisualMessageHandler* messageHandler() const;
    WebVisualProbeUndoManager* undoManager() const;
    QWebEngineProfile* profile() const { return m_profile; }

private:
    void addScripts(const QString& resourceFolder);

    QWebEngineProfile* m_profile = nullptr;
    WebVisualProbeRequestInterceptor* m_interceptor = nullptr;
    WebVisualProbeURLScheme* m_scheme = nullptr;
    WebVisualEditingController* m_controller = nullptr;
    QPointer<WebVisualProbeWebView> m_view;
    QPointer<WebVisualProbePage> m_page;
    QPointer<QWebChannel> m_channel;
    QPointer<WebVisualMessageHandler> m_handler;
    QPointer<WebVisualProbeUndoManager> m_undoManager;
};

} // namespace lumaroo
