/*
 * Converts JSON trees between the codec's JsonValue and Qt's classes by recursion in both
 * directions. In each direction a function for values switches on the type and hands objects to a
 * function for objects, which calls it back for each member. Integers take a path of their own, so
 * that a signed 64-bit value doesn't pass through a double. An exception from a nested value
 * abandons the whole conversion.
 */
#include "persistence/json/JsonValueQtBridge.h"

#include "document/buffer/UTF8.h"

#include <QJsonArray>
#include <QMetaType>
#include <QVariant>

namespace lumaroo {

namespace {

JsonValue number(const QJsonValue& value)
{
    // Qt keeps an integer given as qint64 as an integer; only its variant tells the two apart.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return JsonValue(variant.toLongLong());
    return JsonValue(value.toDouble());
}

} // namespace

JsonValue jsonValueFromQt(const QJsonValue& value)
{
    switch (value.type()) {
    // Undefined has no counterpart in JsonValue, so it comes back from a round trip as null.
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return JsonValue();
    case QJsonValue::Bool:
        return JsonValue(value.toBool());
    case QJsonValue::Double:
        return number(value);
    case QJsonValue::String:
        return JsonValue(value.toString());
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        JsonValue::Array elements;
        elements.reserve(static_cast<size_t>(array.size()));
        for (const QJsonValue& element : array)
            elements.push_back(jsonValueFromQt(element));
        return JsonValue(std::move(elements));
    }
    case QJsonValue::Object:
        return jsonValueFromQt(value.toObject());
    }
    return JsonValue();
}

JsonValue jsonValueFromQt(const QJsonObject& object)
{
    // The map sorts the members by their UTF-8 bytes, whatever order Qt iterates in.
    JsonValue::Object members;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        members.insert_or_assign(it.key().toUtf8(), jsonValueFromQt(it.value()));
    return JsonValue(std::move(members));
}

QJsonValue qtJsonFromJsonValue(const JsonValue& value)
{
    switch (value.type()) {
    case JsonValue::Type::null:
        return QJsonValue(QJsonValue::Null);
    case JsonValue::Type::boolean:
        return QJsonValue(value.toBool());
    case JsonValue::Type::integer:
        return QJsonValue(value.toInt64());
    // An unsignedInteger is above the signed range, so it goes the way of a double:
    // 9223372036854775809 becomes 9223372036854775808.
    case JsonValue::Type::unsignedInteger:
    case JsonValue::Type::number:
        return QJsonValue(value.toDouble());
    case JsonValue::Type::string:
    // toString() resolves the escapes, so the Qt value no longer depends on the decoded input.
    case JsonValue::Type::escapedString:
        return QJsonValue(value.toString());
    case JsonValue::Type::array: {
        QJsonArray array;
        for (const JsonValue& element : value.array())
            array.append(qtJsonFromJsonValue(element));
        return array;
    }
    case JsonValue::Type::object:
        return qtJsonObjectFromJsonValue(value);
    }
    return QJsonValue();
}

QJsonObject qtJsonObjectFromJsonValue(const JsonValue& value)
{
    QJsonObject object;
    // object() throws for any other type before a member is converted.
    for (const auto& [key, member] : value.object())
        object.insert(decodeUTF8(key), qtJsonFromJsonValue(member));
    return object;
}

} // namespace lumaroo
