#pragma once

#include "document/buffer/DocumentPersistentMap.h"

#include <QUuid>

#include <compare>

namespace lumaroo {

// A UUID as two big-endian halves, so that keys order like the UUIDs' bytes.
struct DocumentPersistentIDKey {
    quint64 high = 0;
    quint64 low = 0;

    static DocumentPersistentIDKey fromUuid(const QUuid& uuid);
    QUuid uuid() const;

    auto operator<=>(const DocumentPersistentIDKey&) const = default;
    bool operator==(const DocumentPersistentIDKey&) const = default;
};

// A persistent map keyed by UUID. With Value = bool (always true) it serves as a set of identifiers.
template <typename Value> class DocumentPersistentIDMap {
public:
    using Map = DocumentPersistentMap<DocumentPersistentIDKey, Value>;

    const Map& values() const { return m_values; }
    qint64 count() const { return m_values.count(); }
    bool isEmpty() const { return m_values.isEmpty(); }

    void setValue(Value value, const QUuid& id)
    {
        m_values.setValue(std::move(value), DocumentPersistentIDKey::fromUuid(id));
    }
    void removeValue(const QUuid& id) { m_values.removeValue(DocumentPersistentIDKey::fromUuid(id)); }
    std::optional<Value> value(const QUuid& id) const { return m_values.value(DocumentPersistentIDKey::fromUuid(id)); }
    const Value* find(const QUuid& id) const { return m_values.find(DocumentPersistentIDKey::fromUuid(id)); }
    bool contains(const QUuid& id) const { return m_values.contains(DocumentPersistentIDKey::fromUuid(id)); }

    // Visits entries in the byte order of their UUIDs as visitor(uuid, value).
    template <typename Visitor> void forEach(Visitor&& visitor) const
    {
        m_values.forEach([&](const DocumentPersistentIDKey& key, const Value& value) { visitor(key.uuid(), value); });
    }

    bool operator==(const DocumentPersistentIDMap&) const = default;

private:
    Map m_values;
};

} // namespace lumaroo
