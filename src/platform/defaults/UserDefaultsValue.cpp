/*
 * Holds one setting as a type tag with a field for each kind, of which only the field named by the
 * tag has meaning. The constructors set the tag and its field together, and the accessors, list
 * conversions and comparison all consult the tag before reading a field. Arrays and dictionaries
 * sit behind shared pointers to const, so copies of a value share one container.
 */
#include "platform/defaults/UserDefaultsValue.h"

#include <cmath>

namespace lumaroo {

UserDefaultsValue::UserDefaultsValue(bool value) : m_type(Type::boolean), m_boolean(value) {}
UserDefaultsValue::UserDefaultsValue(qint64 value) : m_type(Type::integer), m_integer(value) {}
UserDefaultsValue::UserDefaultsValue(double value) : m_type(Type::real), m_real(value) {}
UserDefaultsValue::UserDefaultsValue(QString value) : m_type(Type::string), m_string(std::move(value)) {}
UserDefaultsValue::UserDefaultsValue(QByteArray value) : m_type(Type::data), m_data(std::move(value)) {}
UserDefaultsValue::UserDefaultsValue(QDateTime value) : m_type(Type::date), m_date(std::move(value)) {}
// A container is allocated even for an empty array, so m_array is non-null whenever the tag says
// array; the methods below dereference it on that ground. The dictionary constructor keeps the
// same rule.
UserDefaultsValue::UserDefaultsValue(Array value)
    : m_type(Type::array), m_array(std::make_shared<const Array>(std::move(value)))
{
}
UserDefaultsValue::UserDefaultsValue(Dictionary value)
    : m_type(Type::dictionary), m_dictionary(std::make_shared<const Dictionary>(std::move(value)))
{
}

// Builds an array whose elements all have the string type, which toStringList turns back into the
// same list. An empty list becomes an array without elements.
UserDefaultsValue UserDefaultsValue::stringList(const QStringList& strings)
{
    Array items;
    items.reserve(strings.size());
    for (const QString& string : strings)
        items.append(UserDefaultsValue(string));
    return UserDefaultsValue(std::move(items));
}

UserDefaultsValue UserDefaultsValue::dataList(const QList<QByteArray>& list)
{
    Array items;
    items.reserve(list.size());
    for (const QByteArray& bytes : list)
        items.append(UserDefaultsValue(bytes));
    return UserDefaultsValue(std::move(items));
}

// Another type gives nothing rather than false, so a stored false can be told from a mismatch. No
// conversion takes place: the integer 1 is not true.
std::optional<bool> UserDefaultsValue::boolean() const
{
    return m_type == Type::boolean ? std::optional(m_boolean) : std::nullopt;
}

std::optional<qint64> UserDefaultsValue::integer() const
{
    return m_type == Type::integer ? std::optional(m_integer) : std::nullopt;
}

std::optional<double> UserDefaultsValue::real() const
{
    return m_type == Type::real ? std::optional(m_real) : std::nullopt;
}

std::optional<QString> UserDefaultsValue::string() const
{
    return m_type == Type::string ? std::optional(m_string) : std::nullopt;
}

std::optional<QByteArray> UserDefaultsValue::data() const
{
    // The copy shares its bytes with m_data through Qt's implicit sharing, so even a large value
    // is cheap to return.
    return m_type == Type::data ? std::optional(m_data) : std::nullopt;
}

std::optional<QDateTime> UserDefaultsValue::date() const
{
    return m_type == Type::date ? std::optional(m_date) : std::nullopt;
}

// The pointer stays valid only while this value or a copy sharing the container lives, so it must
// not be kept from a temporary.
const UserDefaultsValue::Array* UserDefaultsValue::array() const
{
    return m_type == Type::array ? m_array.get() : nullptr;
}

const UserDefaultsValue::Dictionary* UserDefaultsValue::dictionary() const
{
    return m_type == Type::dictionary ? m_dictionary.get() : nullptr;
}

// The first element of another type discards what was gathered so far. An empty array has no such
// element and converts to an empty list, here and in toDataList alike.
std::optional<QStringList> UserDefaultsValue::toStringList() const
{
    if (m_type != Type::array)
        return std::nullopt;
    QStringList strings;
    strings.reserve(m_array->size());
    for (const UserDefaultsValue& item : *m_array) {
        if (item.m_type != Type::string)
            return std::nullopt;
        strings.append(item.m_string);
    }
    return strings;
}

std::optional<QList<QByteArray>> UserDefaultsValue::toDataList() const
{
    if (m_type != Type::array)
        return std::nullopt;
    QList<QByteArray> list;
    list.reserve(m_array->size());
    for (const UserDefaultsValue& item : *m_array) {
        if (item.m_type != Type::data)
            return std::nullopt;
        list.append(item.m_data);
    }
    return list;
}

// The types are compared first, so the integer 1 and the double 1.0 differ.
bool UserDefaultsValue::operator==(const UserDefaultsValue& other) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Type::boolean:
        return m_boolean == other.m_boolean;
    case Type::integer:
        return m_integer == other.m_integer;
    case Type::real:
        // Storing NaN over NaN changes nothing, so it is no change to announce or write.
        return m_real == other.m_real || (std::isnan(m_real) && std::isnan(other.m_real));
    case Type::string:
        return m_string == other.m_string;
    case Type::data:
        return m_data == other.m_data;
    case Type::date:
        // QDateTime compares instants, so a local time equals the same moment given in UTC.
        return m_date == other.m_date;
    case Type::array:
        // Compares the elements and not the pointers, coming back to this operator for each pair
        // as needed.
        return *m_array == *other.m_array;
    case Type::dictionary:
        return *m_dictionary == *other.m_dictionary;
    }
    return false;
}

} // namespace lumaroo
