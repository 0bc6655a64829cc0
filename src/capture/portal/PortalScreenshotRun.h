#pragma once

#include "capture/geometry/ScreenCaptureOperations.h"
#include "capture/service/ScreenCaptureRun.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QVariantMap>

#include <atomic>
#include <memory>

class QDBusPendingCallWatcher;

namespace lumaroo {

// One capture through the desktop's screenshot portal (org.freedesktop.portal.Screenshot on the session bus):
// the desktop draws its own region picker and answers with a file, which is read as a hostile file (regular,
// within the pixel and byte limits) and re-encoded as our own PNG; the portal's file is left where it is.
// Answers: 0 captured, 1 cancelled, 2 permissionDenied; no portal, no Screenshot interface, or an unreadable
// answer: captureFailed.
class PortalScreenshotRun final : public ScreenCaptureRun, protected QDBusContext {
    Q_OBJECT
public:
    PortalScreenshotRun(ScreenCaptureCompletion completion, QDBusConnection bus, QObject* parent = nullptr);
    ~PortalScreenshotRun() override;

    void begin() override;
    void requestCancellation(std::optional<ScreenCaptureFailure> failure) override;

private Q_SLOTS:
    void handleResponse(uint response, const QVariantMap& results);

private:
    void handleCallFinished(QDBusPendingCallWatcher* watcher);
    bool subscribe(const QString& requestPath);
    void unsubscribe();
    void closeRequest(const QString& requestPath);
    void readScreenshot(const QVariant& uri);
    void finish(const ScreenCaptureResult& result);

    ScreenCaptureCompletion m_completion;
    QDBusConnection m_bus;
    // The request whose Response is listened for: first the path the portal will choose for our token, then
    // the one its reply names.
    QString m_requestPath;
    bool m_subscribed = false;
    bool m_answered = false;
    bool m_finished = false;
    // Shared with the reading of the answer's file on the worker, which stops early once it is set.
    std::shared_ptr<std::atomic_bool> m_readingCancelled = std::make_shared<std::atomic_bool>(false);
};

} // namespace lumaroo
