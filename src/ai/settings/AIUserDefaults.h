/*
 * Defines a key-value store with typed access as an abstract interface, and an implementation that
 * holds the values in a hash. Each setter stores a QVariant of its own type, and the matching
 * getter hands the value out only when the stored type is the same, without conversion. A getter's
 * empty result can therefore mean a missing key or another type; contains() tells the two apart.
 */
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace lumaroo {

// The typed user-defaults store as the assistant sees it; the application bridges its own store to it. Keys are
// opaque and may hold "." and "|". A value of another type than asked reads as missing.
class AIUserDefaults {
public:
    // Virtual, so that deleting a store through this interface runs the destructor of the
    // implementation.
    virtual ~AIUserDefaults() = default;

    virtual bool contains(const QString& key) const = 0;
    virtual std::optional<QString> string(const QString& key) const = 0;
    virtual std::optional<bool> boolean(const QString& key) const = 0;
    virtual std::optional<qint64> integer(const QString& key) const = 0;
    virtual std::optional<QStringList> stringList(const QString& key) const = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setBoolean(const QString& key, bool value) = 0;
    virtual void setInteger(const QString& key, qint64 value) = 0;
    virtual void setStringList(const QString& key, const QStringList& value) = 0;
    virtual void remove(const QString& key) = 0;
};

// Values in memory, typed as stored; for tests and for seeding.
class InMemoryAIUserDefaults final : public AIUserDefaults {
public:
    // True for a value of whatever type, even where a typed getter gives nothing.
    bool contains(const QString& key) const override { return m_values.contains(key); }
    std::optional<QString> string(const QString& key) const override { return typed<QString>(key, QMetaType::QString); }
    std::optional<bool> boolean(const QString& key) const override { return typed<bool>(key, QMetaType::Bool); }
    std::optional<qint64> integer(const QString& key) const override { return typed<qint64>(key, QMetaType::LongLong); }
    std::optional<QStringList> stringList(const QString& key) const override
    {
        return typed<QStringList>(key, QMetaType::QStringList);
    }
    // insert() replaces an earlier value together with its type: after setString() on a key that
    // held a number, integer() gives nothing for it.
    void setString(const QString& key, const QString& value) override { m_values.insert(key, value); }
    void setBoolean(const QString& key, bool value) override { m_values.insert(key, value); }
    void setInteger(const QString& key, qint64 value) override { m_values.insert(key, value); }
    void setStringList(const QString& key, const QStringList& value) override { m_values.insert(key, value); }
    void remove(const QString& key) override { m_values.remove(key); }

    // A reference to the live hash, not a snapshot: later writes show through it, and it must not
    // outlive the store.
    const QHash<QString, QVariant>& values() const { return m_values; }

private:
    // The type argument must be the meta type of T, since value<T>() would otherwise convert or
    // return a default value.
    template <typename T> std::optional<T> typed(const QString& key, QMetaType::Type type) const
    {
        const auto found = m_values.constFind(key);
        // The end test comes first because an end iterator must not be dereferenced. The exact
        // type test keeps QVariant from converting: the string "5" read as an integer gives
        // nothing, not 5.
        if (found == m_values.constEnd() || found->metaType().id() != type)
            return std::nullopt;
        return found->value<T>();
    }

    QHash<QString, QVariant> m_values;
};

} // namespace lumaroo
