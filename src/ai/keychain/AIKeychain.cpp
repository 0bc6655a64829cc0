/*
 * Serves API keys from a plain hash on the caller's thread and signals after each stored save or
 * actual removal; a move is built from the read, save and delete calls, so their rules and signals
 * hold there too.
 */
#include "ai/keychain/AIKeychain.h"

namespace lumaroo {

std::optional<QString> InMemoryAIKeychain::readAPIKey(const QString& account)
{
    if (!items.contains(account))
        return std::nullopt;
    return items.value(account);
}

bool InMemoryAIKeychain::saveAPIKey(const QString& key, const QString& account)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty()) {
        deleteAPIKey(account);
        return true;
    }
    // Checked after the empty-key branch, so clearing a key still succeeds while saves are made to
    // fail.
    if (failSaves)
        return false;
    items.insert(account, trimmed);
    emit presenceChanged();
    return true;
}

void InMemoryAIKeychain::deleteAPIKey(const QString& account)
{
    if (items.remove(account) > 0)
        emit presenceChanged();
}

bool InMemoryAIKeychain::hasAPIKey(const QString& account)
{
    return !items.value(account).isEmpty();
}

void InMemoryAIKeychain::moveAPIKey(const QString& from, const QString& to, std::function<void(bool)> done)
{
    if (readAPIKey(to) || !readAPIKey(from)) {
        done(true);
        return;
    }
    if (!saveAPIKey(items.value(from), to)) {
        done(false);
        return;
    }
    // The old item goes only after the new one is stored, so a failed save loses no key.
    deleteAPIKey(from);
    done(true);
}

} // namespace lumaroo
