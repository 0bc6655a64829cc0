#include "capture/portal/PortalScreenshotRun.h"

#include "capture/geometry/ScreenCaptureRendering.h"
#include "capture/portal/PortalScreenshotFile.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QThreadPool>

namespace lumaroo {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

enum PortalResponse : uint {
    responseSuccess = 0,
    responseCancelled = 1,
};

// A token of our own, so that the request's path is known before the call returns.
QString newHandleToken()
{
    return QStringLiteral("lumaroo") + QString::number(QRandomGenerator::system()->generate64(), 16);
}

// Where the portal puts the request for a token: the caller's unique name without its colon, dots made
// underscores.
QString predictedRequestPath(const QString& uniqueName, const QString& token)
{
    QString sender = uniqueName.startsWith(QLatin1Char(':')) ? uniqueName.mid(1) : uniqueName;
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

} // namespace

PortalScreenshotRun::PortalScreenshotRun(ScreenCaptureCompletion completion, QDBusConnection bus, QObject* parent)
    : ScreenCaptureRun(parent), m_completion(std::move(completion)), m_bus(std::move(bus))
{
}

PortalScreenshotRun::~PortalScreenshotRun()
{
    // Nobody listens for the answer any more, so the desktop's picker has nothing to stay open for.
    if (!m_finished && !m_answered && !m_requestPath.isEmpty())
        closeRequest(m_requestPath);
    unsubscribe();
    m_readingCancelled->store(true);
}

void PortalScreenshotRun::begin()
{
    if (m_finished || !m_requestPath.isEmpty())
        return;
    if (!m_bus.isConnected() || m_bus.baseService().isEmpty()) {
        finish(ScreenCaptureFailure::captureFailed);
        return;
    }
    const QString token = newHandleToken();
    // Listening starts before the call: a portal may answer before its reply to the call reaches us.
    if (!subscribe(predictedRequestPath(m_bus.baseService(), token))) {
        finish(ScreenCaptureFailure::captureFailed);
        return;
    }

    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, screenshotInterface, QStringLiteral("Screenshot"));
    const QVariantMap options{
        {QStringLiteral("handle_token"), token},
        {QStringLiteral("interactive"), true},
        {QStringLiteral("modal"), true},
    };
    call << QString() << options;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) { handleCallFinished(finished); });
}

void PortalScreenshotRun::requestCancellation(std::optional<ScreenCaptureFailure> failure)
{
    if (m_finished)
        return;
    if (!m_answered && !m_requestPath.isEmpty())
        closeRequest(m_requestPath);
    if (failure)
        finish(*failure);
    else
        finish(ScreenCaptureCancelled{});
}

void PortalScreenshotRun::handleCallFinished(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    const QString handle = reply.isValid() ? reply.value().path() : QString();
    if (m_finished) {
        // Cancelled before the reply, and the request it closed was not the one the portal made.
        if (!m_answered && !handle.isEmpty() && handle != m_requestPath)
            closeRequest(handle);
        return;
    }
    if (m_answered)
        return;
    if (handle.isEmpty()) {
        finish(ScreenCaptureFailure::captureFailed);
        return;
    }
    if (handle == m_requestPath)
        return;
    // An older portal names the request itself; its answer comes there.
    unsubscribe();
    if (!subscribe(handle))
        finish(ScreenCaptureFailure::captureFailed);
}

void PortalScreenshotRun::handleResponse(uint response, const QVariantMap& results)
{
    if (m_finished || m_answered)
        return;
    // A Response queued for a request no longer followed is not ours to act on.
    if (calledFromDBus() && message().path() != m_requestPath)
        return;
    m_answered = true;
    unsubscribe();
    switch (response) {
    case responseSuccess:
        readScreenshot(results.value(QStringLiteral("uri")));
        return;
    case responseCancelled:
        finish(ScreenCaptureCancelled{});
        return;
    default:
        // The portal says 2 when the user or the desktop's policy refused; any code it may add later is no
        // capture either.
        finish(ScreenCaptureFailure::permissionDenied);
        return;
    }
}

bool PortalScreenshotRun::subscribe(const QString& requestPath)
{
    m_requestPath = requestPath;
    m_subscribed = m_bus.connect(portalService, requestPath, requestInterface, QStringLiteral("Response"),
                                 QStringLiteral("ua{sv}"), this, SLOT(handleResponse(uint, QVariantMap)));
    return m_subscribed;
}

void PortalScreenshotRun::unsubscribe()
{
    if (!m_subscribed)
        return;
    m_subscribed = false;
    m_bus.disconnect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"),
                     QStringLiteral("ua{sv}"), this, SLOT(handleResponse(uint, QVariantMap)));
}

void PortalScreenshotRun::closeRequest(const QString& requestPath)
{
    QDBusMessage close =
        QDBusMessage::createMethodCall(portalService, requestPath, requestInterface, QStringLiteral("Close"));
    // Closing a request is no reason to start a portal that is not running.
    close.setAutoStartService(false);
    m_bus.send(close);
}

void PortalScreenshotRun::readScreenshot(const QVariant& uri)
{
    // The worker holds the run only weakly: a run finished or destroyed meanwhile drops what it read.
    const QPointer<PortalScreenshotRun> self(this);
    const std::shared_ptr<std::atomic_bool> cancelled = m_readingCancelled;
    QThreadPool::globalInstance()->start([self, cancelled, uri] {
        ScreenCaptureResult result = ScreenCaptureFailure::captureFailed;
        try {
            result = PortalScreenshotFile::read(uri, ScreenCaptureRendering::pngByteLimit,
                                                [&cancelled] { return cancelled->load(); });
        } catch (const ScreenCaptureError& error) {
            result = error.failure();
        } catch (const std::exception&) {
            result = ScreenCaptureFailure::captureFailed;
        }
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
            [self, result] {
                if (self)
                    self->finish(result);
            },
            Qt::QueuedConnection);
    });
}

void PortalScreenshotRun::finish(const ScreenCaptureResult& result)
{
    if (m_finished)
        return;
    m_finished = true;
    unsubscribe();
    m_readingCancelled->store(true);
    ScreenCaptureCompletion completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(result);
}

} // namespace lumaroo
