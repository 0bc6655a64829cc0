#pragma once

#include "document/buffer/DocumentTextRange.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QUuid>

#include <stdexcept>

namespace lumaroo {

// A JSON form of a transaction value that cannot be read (a missing key, a member of the wrong type,
// an unknown origin), or a value that has no exact JSON form.
class DocumentJSONError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The pieces the JSON forms of the transaction values are made of: integers as exact JSON numbers,
// UUIDs as upper-case strings, UTF-16 ranges as [location, length].
namespace documentJSON {

QJsonValue signedNumber(qint64 value);
// Throws DocumentJSONError above the largest signed 64-bit value, which a JSON number held as a
// 64-bit integer cannot carry exactly.
QJsonValue unsignedNumber(quint64 value);
QJsonValue uuid(const QUuid& value);
QJsonArray range(DocumentTextRange value);

QJsonValue requiredMember(const QJsonObject& object, const char* key);
qint64 signedMember(const QJsonObject& object, const char* key);
quint64 unsignedMember(const QJsonObject& object, const char* key);
QString stringMember(const QJsonObject& object, const char* key);
QUuid uuidMember(const QJsonObject& object, const char* key);
QUuid uuidValue(const QJsonValue& value, const char* key);
DocumentTextRange rangeMember(const QJsonObject& object, const char* key);
QJsonObject objectMember(const QJsonObject& object, const char* key);

} // namespace documentJSON

} // namespace lumaroo
