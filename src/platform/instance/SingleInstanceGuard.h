#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include "platform/instance/LaunchActivationToken.h"

#include <memory>
#include <optional>

class QLocalSocket;

namespace lumaroo {

struct SingleInstanceLimits {
    qint64 maxMessageBytes = 256 * 1024;
    int maxArguments = 1024;
    int maxPendingConnections = 8;
    // How long the primary waits for a whole message on one connection.
    int receiveTimeoutMs = 5000;
    // How long a later launch keeps trying to reach a primary that is still starting.
    int handOverDeadlineMs = 5000;
};

// Keeps one running instance per user. The first launch holds a lock file and listens on a
// user-only local socket; a later launch hands its file arguments to it and ends, so that only one
// process ever writes the stores. Whatever arrives on the socket is untrusted: a message is capped
// in size and in time, and one that is not well formed is dropped whole.
class SingleInstanceGuard final : public QObject {
    Q_OBJECT
public:
    using Limits = SingleInstanceLimits;

    enum class Role { primary, handedOver, failed };

    struct Outcome {
        Role role = Role::failed;
        // Why the launch could neither lead nor hand over, in words for the terminal.
        QString errorMessage;
    };

    // `runtimeFolder` empty: $XDG_RUNTIME_DIR. When that folder is missing or not private, a folder
    // of our own in the temporary folder takes its place (`privateRuntimeFolder`).
    SingleInstanceGuard(QString name, QString runtimeFolder = {}, Limits limits = Limits{});
    ~SingleInstanceGuard() override;

    // Becomes the primary, or hands `arguments` (already normalized) and the launch's `activation` to the
    // running one.
    Outcome start(const QStringList& arguments, const LaunchActivationToken& activation = {});

    // Local paths become absolute against `workingDirectory`; "file:" URIs become their paths.
    static QStringList normalizedArguments(const QStringList& arguments, const QString& workingDirectory);

    // The private folder the lock and socket live in: `preferred` (empty: $XDG_RUNTIME_DIR) when it is
    // private, else `fallbackFolder` of `fallbackBase` (empty: the temporary folder), created 0700 when
    // it is ours to make; nothing when neither is safe.
    static std::optional<QString> privateRuntimeFolder(const QString& preferred, const QString& fallbackBase = {});
    // The folder of our own under `base`, named with the user's id so that every launch of this user
    // finds the same one.
    static QString fallbackFolder(const QString& base);
    static QString socketPath(const QString& folder, const QString& name);

    struct HandOver {
        QStringList arguments;
        LaunchActivationToken activation;
        friend bool operator==(const HandOver&, const HandOver&) = default;
    };

    // The wire form of a hand-over, and its reading; nothing for a payload that is not well formed. A launch
    // without a token sends the first form, which every primary reads; the second adds the tokens.
    static QByteArray encodeMessage(const QStringList& arguments, const LaunchActivationToken& activation = {});
    std::optional<QStringList> decodePayload(const QByteArray& payload) const;
    std::optional<HandOver> decodeActivationPayload(const QByteArray& payload) const;

signals:
    // In the primary: a later launch's arguments, in their order, and what its desktop gave it to come forward.
    void argumentsReceived(const QStringList& arguments, const lumaroo::LaunchActivationToken& activation);

private:
    enum class Delivery { accepted, refused, unreachable };

    bool becomePrimary(const QString& folder, QString& error);
    Delivery handOver(const QString& socket, const QByteArray& message) const;
    void acceptConnections();
    void readFrom(QLocalSocket* socket);

    QString m_name;
    QString m_runtimeFolder;
    Limits m_limits;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
    int m_openConnections = 0;
};

} // namespace lumaroo
