#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace lumaroo {

// API keys of the cloud providers, one item per account (the provider's raw value, or "custom|" and the endpoint).
// Keys are never written to settings or files.
class AIKeychain : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The stored key exactly as stored, or nothing for any failure. May wait for the user to unlock the keyring, so
    // it is called only for the user's own actions (run, test, refresh, save).
    virtual std::optional<QString> readAPIKey(const QString& account) = 0;
    // Stores the trimmed key; an empty one deletes the item and counts as saved.
    virtual bool saveAPIKey(const QString& key, const QString& account) = 0;
    // Removes the item if there is one; failures are silent.
    virtual void deleteAPIKey(const QString& account) = 0;
    // Whether a non-empty key is stored, for redraws: never waits. An account not yet known is read in the
    // background and reported as missing until `presenceChanged` says otherwise.
    virtual bool hasAPIKey(const QString& account) = 0;
    // Moves the key of `from` to `to` unless `to` already holds one; without waiting. `done` runs on this object's
    // thread (possibly before the call returns) with false only when a key was there to move and saving it failed;
    // the older item then stays.
    virtual void moveAPIKey(const QString& from, const QString& to, std::function<void(bool moved)> done) = 0;

signals:
    void presenceChanged();
};

// Keys in memory, for tests and for a process that must not touch the user's keyring.
class InMemoryAIKeychain final : public AIKeychain {
    Q_OBJECT

public:
    using AIKeychain::AIKeychain;

    std::optional<QString> readAPIKey(const QString& account) override;
    bool saveAPIKey(const QString& key, const QString& account) override;
    void deleteAPIKey(const QString& account) override;
    bool hasAPIKey(const QString& account) override;
    void moveAPIKey(const QString& from, const QString& to, std::function<void(bool moved)> done) override;

    // Test controls: stored items as they are, and whether saving fails.
    QHash<QString, QString> items;
    bool failSaves = false;
};

} // namespace lumaroo
