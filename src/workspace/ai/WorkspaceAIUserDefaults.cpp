/*
 * Passes each of the assistant's settings calls straight to the same key in the application's
 * UserDefaults and keeps no copy, so a change made through either is visible to the other.
 */
#include "workspace/ai/WorkspaceAIUserDefaults.h"

#include "platform/defaults/UserDefaults.h"

namespace lumaroo {

bool WorkspaceAIUserDefaults::contains(const QString& key) const
{
    return m_defaults.contains(key);
}

std::optional<QString> WorkspaceAIUserDefaults::string(const QString& key) const
{
    return m_defaults.string(key);
}

std::optional<bool> WorkspaceAIUserDefaults::boolean(const QString& key) const
{
    return m_defaults.boolean(key);
}

std::optional<qint64> WorkspaceAIUserDefaults::integer(const QString& key) const
{
    // Fetches the stored value and asks it for an integer. An absent key and a value that yields
    // no integer both come back as nullopt, so only contains() can tell them apart.
    const auto value = m_defaults.object(key);
    return value ? value->integer() : std::nullopt;
}

std::optional<QStringList> WorkspaceAIUserDefaults::stringList(const QString& key) const
{
    return m_defaults.stringList(key);
}

void WorkspaceAIUserDefaults::setString(const QString& key, const QString& value)
{
    m_defaults.set(key, value);
}

void WorkspaceAIUserDefaults::setBoolean(const QString& key, bool value)
{
    m_defaults.set(key, value);
}

void WorkspaceAIUserDefaults::setInteger(const QString& key, qint64 value)
{
    m_defaults.set(key, value);
}

void WorkspaceAIUserDefaults::setStringList(const QString& key, const QStringList& value)
{
    m_defaults.set(key, UserDefaultsValue::stringList(value));
}

void WorkspaceAIUserDefaults::remove(const QString& key)
{
    m_defaults.remove(key);
}

} // namespace lumaroo
