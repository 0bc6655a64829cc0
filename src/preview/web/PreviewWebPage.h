#pragma once

#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

namespace lumaroo {

// Refuses file: requests that do not name a regular file, so that a source naming a device or a pipe
// never reaches the engine and cannot hang it.
class PreviewFileRequestFilter final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    static bool isRegularFile(const QString& path);
};

// The object behind "sourceLine" in the page's application world.
class PreviewSourceLineBridge final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void postMessage(const QVariant& body) { emit messageReceived(body); }
signals:
    void messageReceived(const QVariant& body);
};

// The preview's page: only jumps inside the loaded page navigate it; every other link, and every
// request for a new window, is handed on as a file: or web address.
class PreviewWebPage final : public QWebEnginePage {
    Q_OBJECT
public:
    PreviewWebPage(QWebEngineProfile* profile, QObject* parent);

    void triggerAction(WebAction action, bool checked = false) override;

signals:
    void linkActivated(const QUrl& url);
    void copyRequested();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
};

} // namespace lumaroo
