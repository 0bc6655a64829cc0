#pragma once

#include "ai/settings/AIUserDefaults.h"

namespace lumaroo {

class UserDefaults;

// The application's user defaults as the assistant reads and writes them; types are kept as stored, so a value of
// another type reads as missing, as the assistant expects.
class WorkspaceAIUserDefaults final : public AIUserDefaults {
public:
    explicit WorkspaceAIUserDefaults(UserDefaults& defaults) : m_defaults(defaults) {}

    bool contains(const QString& key) const override;
    std::optional<QString> string(const QString& key) const override;
    std::optional<bool> boolean(const QString& key) const override;
    std::optional<qint64> integer(const QString& key) const override;
    std::optional<QStringList> stringList(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void setBoolean(const QString& key, bool value) override;
    void setInteger(const QString& key, qint64 value) override;
    void setStringList(const QString& key, const QStringList& value) override;
    void remove(const QString& key) override;

private:
    UserDefaults& m_defaults;
};

} // namespace lumaroo
