#pragma once

#include "persistence/json/JsonValue.h"

#include <QJsonObject>
#include <QJsonValue>

namespace lumaroo {

// The document model gives its values JSON forms as Qt JSON (it knows nothing of the record codec);
// the record stores carry them inside canonical records. Integers stay exact both ways as long as
// they fit a signed 64-bit value; a larger unsigned integer has no exact Qt form and becomes a
// double, which the document model's readers refuse as not an integer.
JsonValue jsonValueFromQt(const QJsonValue& value);
// Throws JsonError::invalidString for a string with a lone surrogate, which has no UTF-8 form.
JsonValue jsonValueFromQt(const QJsonObject& object);
QJsonValue qtJsonFromJsonValue(const JsonValue& value);
// JsonError::typeMismatch unless the value is an object.
QJsonObject qtJsonObjectFromJsonValue(const JsonValue& value);

} // namespace lumaroo
