/*
 * Writes the small values inside transaction JSON and reads them back strictly. The member readers
 * start from requiredMember, so an absent key is refused before its type is looked at; uuidValue
 * takes a value already found, for members that may be absent. Nothing is defaulted: what does not
 * fit goes to refuse, which throws with the key's name in front.
 */
#include "document/history/DocumentJSON.h"

#include <limits>
#include <string>

namespace lumaroo::documentJSON {

namespace {

[[noreturn]] void refuse(const char* key, const char* problem)
{
    throw DocumentJSONError(std::string(key) + " " + problem);
}

qint64 integer(const QJsonValue& value, const char* key)
{
    // toInteger gives its default for anything that is not an integral number in range; two
    // different defaults tell such a value apart from a real one.
    const qint64 first = value.toInteger(0);
    // 2.5 gives 0 and then 1 and is refused, while a stored 0 gives 0 both times and passes.
    if (!value.isDouble() || first != value.toInteger(1)) {
        refuse(key, "is not an integer");
    }
    return first;
}

} // namespace

QJsonValue signedNumber(qint64 value)
{
    return QJsonValue(value);
}

QJsonValue unsignedNumber(quint64 value)
{
    // 9223372036854775807 is the last value that passes; one more would turn negative in the cast
    // below.
    if (value > quint64(std::numeric_limits<qint64>::max())) {
        throw DocumentJSONError("an unsigned value is too large for an exact JSON number");
    }
    return QJsonValue(qint64(value));
}

QJsonValue uuid(const QUuid& value)
{
    return value.toString(QUuid::WithoutBraces).toUpper();
}

QJsonArray range(DocumentTextRange value)
{
    return {QJsonValue(value.location), QJsonValue(value.length)};
}

QJsonValue requiredMember(const QJsonObject& object, const char* key)
{
    const auto found = object.constFind(QLatin1String(key));
    if (found == object.constEnd()) {
        refuse(key, "is missing");
    }
    return *found;
}

qint64 signedMember(const QJsonObject& object, const char* key)
{
    return integer(requiredMember(object, key), key);
}

quint64 unsignedMember(const QJsonObject& object, const char* key)
{
    // Read through the signed form, so the upper limit is the same one unsignedNumber writes up
    // to.
    const qint64 value = signedMember(object, key);
    if (value < 0) {
        refuse(key, "is negative");
    }
    return quint64(value);
}

QString stringMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = requiredMember(object, key);
    if (!value.isString()) {
        refuse(key, "is not a string");
    }
    return value.toString();
}

QUuid uuidValue(const QJsonValue& value, const char* key)
{
    // Only the bare 36-character form; QUuid would also take braces.
    const QString text = value.isString() ? value.toString() : QString();
    const QUuid parsed = QUuid::fromString(text);
    // Writing the parsed UUID out again and comparing catches text that QUuid did not read as it
    // stands. Case is ignored, so lower-case input passes. A value that is not a string arrives
    // here as empty text and fails on its size.
    if (text.size() != 36 || parsed.toString(QUuid::WithoutBraces).compare(text, Qt::CaseInsensitive) != 0) {
        refuse(key, "is not a UUID");
    }
    return parsed;
}

QUuid uuidMember(const QJsonObject& object, const char* key)
{
    return uuidValue(requiredMember(object, key), key);
}

DocumentTextRange rangeMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = requiredMember(object, key);
    if (!value.isArray() || value.toArray().size() != 2) {
        refuse(key, "is not a pair of integers");
    }
    const QJsonArray pair = value.toArray();
    // Either element can fail on its own, and the error then names the pair's key.
    return {integer(pair.at(0), key), integer(pair.at(1), key)};
}

QJsonObject objectMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = requiredMember(object, key);
    if (!value.isObject()) {
        refuse(key, "is not an object");
    }
    return value.toObject();
}

} // namespace lumaroo::documentJSON
