#pragma once

#include "ai/keychain/AIKeychain.h"
#include "platform/app/BuildSettings.h"

#include <QHash>
#include <QSet>

#include <functional>

namespace lumaroo {

// The service of the assistant's items: the application's identifier and ".ai". Derived rather than spelled out,
// so that a build with another identifier keeps its keys apart and the application has one identifier only.
inline QString aiKeychainService(const BuildSettings& build = BuildSettings::compiled())
{
    return build.applicationIdentifier + QStringLiteral(".ai");
}

// Keys in the Secret Service through QtKeychain (never its plaintext fallback). Every job runs on one keychain
// thread of its own: a keyring may show an unlock prompt and wait for the user, and a nested event loop on the GUI
// thread would let other work run in the middle of an action. Callers of the blocking operations wait on a future.
class SecretServiceAIKeychain final : public AIKeychain {
    Q_OBJECT

public:
    explicit SecretServiceAIKeychain(QString service = aiKeychainService(), QObject* parent = nullptr);
    ~SecretServiceAIKeychain() override;

    std::optional<QString> readAPIKey(const QString& account) override;
    bool saveAPIKey(const QString& key, const QString& account) override;
    void deleteAPIKey(const QString& account) override;
    bool hasAPIKey(const QString& account) override;
    void moveAPIKey(const QString& from, const QString& to, std::function<void(bool moved)> done) override;

    // Reads an account's presence in the background (at start, and when the configured account changes).
    void refreshPresence(const QString& account);

private:
    void setPresence(const QString& account, bool present);

    QString m_service;
    QObject* m_worker = nullptr; // lives on the keychain thread
    QHash<QString, bool> m_presence;
    QSet<QString> m_presencePending;
};

} // namespace lumaroo
