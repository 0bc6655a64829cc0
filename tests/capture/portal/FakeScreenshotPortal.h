#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace lumaroo::test {

// A stand-in for the desktop's portal, on a connection of its own to the (private) session bus, so that every
// call and answer of a run really crosses the bus. It owns org.freedesktop.portal.Desktop, answers Screenshot
// with a request handle and then Response on that request, and records what it was sent.
class FakeScreenshotPortal final : public QDBusVirtualObject {
    Q_OBJECT
public:
    enum class Answer {
        afterReply,      // the usual order: the handle, then Response on it
        beforeReply,     // Response arrives before the call's reply
        onAnotherHandle, // the reply names a request of its own; a decoy goes to the token's request
        held,            // the handle only; Response waits for respond()
    };
    struct Configuration {
        bool exportsScreenshot = true;
        Answer answer = Answer::afterReply;
        uint response = 0;
        QVariantMap results;
    };

    explicit FakeScreenshotPortal(Configuration configuration);
    ~FakeScreenshotPortal() override;

    // Connects, takes the name and exports the portal object; false when any of it fails.
    bool start();

    int screenshotCalls() const { return m_screenshotCalls; }
    const QVariantList& screenshotArguments() const { return m_screenshotArguments; }
    // The request path the last Screenshot call was answered with.
    const QString& requestPath() const { return m_requestPath; }
    // The request path the caller's token predicts.
    const QString& predictedRequestPath() const { return m_predictedRequestPath; }
    const QStringList& closedRequests() const { return m_closedRequests; }

    // Emits Response on the last request.
    void respond(uint response, const QVariantMap& results);
    // Returns once everything this portal sent to `client` before the call has been delivered there.
    void flush(const QDBusConnection& client);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void answer(const QDBusMessage& call);
    void emitResponse(const QString& requestPath, uint response, const QVariantMap& results);

    Configuration m_configuration;
    std::optional<QDBusConnection> m_bus;
    int m_screenshotCalls = 0;
    QVariantList m_screenshotArguments;
    QString m_requestPath;
    QString m_predictedRequestPath;
    QStringList m_closedRequests;
};

} // namespace lumaroo::test
