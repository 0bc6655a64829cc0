/*
 * Holds the runtime half of a JSON value: it builds the variant from text, bytes, UUIDs and
 * containers, reads it back through typed accessors, and words the errors. Factories and
 * constructors check or normalise their input on the way in, so the accessors mostly just test
 * which alternative is held and throw a typeMismatch otherwise. Strings may be held either as
 * decoded UTF-8 or as escaped text still standing in the decoder's input; toString and toData
 * accept both forms, and for the second they may call back into decodeJSON. Member lookup goes
 * through object(), and equality compares the held alternative before its contents.
 */
#include "persistence/json/JsonValue.h"
#include "document/buffer/UTF8.h"

#include "persistence/json/Base64.h"
#include "persistence/json/CanonicalJson.h"
#include "persistence/json/LargeBuffer.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

namespace lumaroo {

namespace {

const char* describe(JsonError::Kind kind)
{
    switch (kind) {
    case JsonError::Kind::unexpectedEnd:
        return "The JSON text ends too early.";
    case JsonError::Kind::unexpectedCharacter:
        return "The JSON text holds an unexpected character.";
    case JsonError::Kind::trailingBytes:
        return "The JSON text continues after its value.";
    case JsonError::Kind::nestingTooDeep:
        return "The JSON text nests arrays and objects too deeply.";
    case JsonError::Kind::numberOutOfRange:
        return "The JSON text holds a number that is too large or too long.";
    case JsonError::Kind::invalidUtf8:
        return "The JSON text is not valid UTF-8.";
    case JsonError::Kind::invalidEscape:
        return "The JSON text holds an invalid escape sequence.";
    case JsonError::Kind::controlCharacterInString:
        return "The JSON text holds an unescaped control character in a string.";
    case JsonError::Kind::duplicateKey:
        return "The JSON text repeats a key within one object.";
    case JsonError::Kind::nonFiniteNumber:
        return "A number that is not finite has no JSON form.";
    case JsonError::Kind::invalidString:
        return "A text with a lone surrogate has no JSON form.";
    case JsonError::Kind::typeMismatch:
        return "A JSON value has the wrong type.";
    case JsonError::Kind::missingMember:
        return "A required JSON member is missing.";
    case JsonError::Kind::invalidBase64:
        return "A JSON string is not canonical Base64.";
    case JsonError::Kind::invalidUuid:
        return "A JSON string is not a UUID.";
    }
    return "The JSON value is invalid.";
}

// Steps over a well-formed pair as one unit: D83D DE00 passes, while D83D at the end, D83D
// followed by a letter, or DE00 on its own is reported.
bool hasLoneSurrogate(const QString& text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= size || !text.at(i + 1).isLowSurrogate())
                return true;
            // Skips the low half just accepted; otherwise the next round would take it for a lone
            // one.
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// A negative offset means no position is known, so byte 0 is still reported. A missing "id"
// without an offset gives: A required JSON member is missing. (member "id")
JsonError::JsonError(Kind kind, qsizetype offset, QByteArray member)
    : m_kind(kind), m_offset(offset), m_member(std::move(member)), m_message(describe(kind))
{
    if (!m_member.isEmpty())
        m_message += " (member \"" + m_member.toStdString() + "\")";
    if (m_offset >= 0)
        m_message += " (at byte " + std::to_string(m_offset) + ")";
}

// Orders keys by unsigned bytes, a prefix before its extensions: "ab" < "abc" < "b", and any
// non-ASCII key after "z". The canonical encoding needs this member order.
bool JsonValue::KeyLess::operator()(QByteArrayView a, QByteArrayView b) const
{
    const qsizetype common = std::min(a.size(), b.size());
    // An empty view may have a null pointer, which memcmp must not be given even for zero bytes.
    if (common > 0) {
        const int order = std::memcmp(a.data(), b.data(), static_cast<size_t>(common));
        if (order != 0)
            return order < 0;
    }
    return a.size() < b.size();
}

JsonValue::JsonValue(const QString& text)
{
    // Checked before the conversion, because UTF-8 cannot carry a lone surrogate and the stored
    // text would silently differ from the one given.
    if (hasLoneSurrogate(text))
        throw JsonError(JsonError::Kind::invalidString);
    m_value = text.toUtf8();
}

JsonValue::JsonValue(const char* utf8) : JsonValue(fromUtf8(QByteArray(utf8))) {}

// The container is moved into shared const storage, so copies of the value share one tree instead
// of duplicating it.
JsonValue::JsonValue(Array array) : m_value(std::make_shared<const Array>(std::move(array))) {}

JsonValue::JsonValue(Object object) : m_value(std::make_shared<const Object>(std::move(object))) {}

JsonValue JsonValue::fromUtf8(QByteArray utf8)
{
    if (!isValidUTF8(utf8))
        throw JsonError(JsonError::Kind::invalidUtf8);
    JsonValue value;
    value.m_value = std::move(utf8);
    return value;
}

// Base64 is plain ASCII, so the text needs no UTF-8 check. The result is an ordinary string value;
// nothing marks it as data.
JsonValue JsonValue::fromData(const QByteArray& bytes)
{
    JsonValue value;
    value.m_value = bytes.toBase64();
    return value;
}

JsonValue JsonValue::fromUuid(const QUuid& uuid)
{
    JsonValue value;
    // QUuid writes lowercase digits; the uppercase form is fixed here so that one UUID always
    // gives the same bytes.
    value.m_value = uuid.toByteArray(QUuid::WithoutBraces).toUpper();
    return value;
}

// Keeps one representation per integer: 9223372036854775807 and below are held as qint64,
// 9223372036854775808 and above as quint64. Equality compares the held type first, so 5 set here
// must match a signed 5.
void JsonValue::setUnsigned(quint64 value)
{
    if (value <= static_cast<quint64>(std::numeric_limits<qint64>::max()))
        m_value = static_cast<qint64>(value);
    else
        m_value = value;
}

JsonValue::Type JsonValue::type() const
{
    // Relies on the enumerators of Type standing in the same order as the variant's alternatives;
    // change both together.
    return static_cast<Type>(m_value.index());
}

bool JsonValue::toBool() const
{
    if (const bool* value = std::get_if<bool>(&m_value))
        return *value;
    throw JsonError(JsonError::Kind::typeMismatch);
}

qint64 JsonValue::toInt64() const
{
    if (const qint64* value = std::get_if<qint64>(&m_value))
        return *value;
    throw JsonError(JsonError::Kind::typeMismatch);
}

// Small values are held signed, so both alternatives are tried; a negative number is a
// typeMismatch.
quint64 JsonValue::toUInt64() const
{
    if (const quint64* value = std::get_if<quint64>(&m_value))
        return *value;
    if (const qint64* value = std::get_if<qint64>(&m_value); value && *value >= 0)
        return static_cast<quint64>(*value);
    throw JsonError(JsonError::Kind::typeMismatch);
}

// Takes integers too, but beyond 2^53 the conversion may round them.
double JsonValue::toDouble() const
{
    if (const double* value = std::get_if<double>(&m_value))
        return *value;
    if (const qint64* value = std::get_if<qint64>(&m_value))
        return static_cast<double>(*value);
    if (const quint64* value = std::get_if<quint64>(&m_value))
        return static_cast<double>(*value);
    throw JsonError(JsonError::Kind::typeMismatch);
}

// Gives decoded strings only; one held as escaped text is a typeMismatch here.
const QByteArray& JsonValue::utf8() const
{
    if (const QByteArray* value = std::get_if<QByteArray>(&m_value))
        return *value;
    throw JsonError(JsonError::Kind::typeMismatch);
}

QString JsonValue::toString() const
{
    // A long text (a document's) is decoded into memory taken in huge pages, as its bytes were.
    constexpr qsizetype largeTextBytes = qsizetype(1) << 20;
    const QByteArray bytes = std::holds_alternative<EscapedText>(m_value) ? unescapedUtf8() : utf8();
    return bytes.size() >= largeTextBytes ? decodeLargeUTF8(bytes) : decodeUTF8(bytes);
}

QByteArray JsonValue::toData() const
{
    std::optional<QByteArray> bytes;
    if (const auto* escaped = std::get_if<EscapedText>(&m_value)) {
        bytes = base64::decodeEscapedCanonical(escaped->view());
        // Other escapes than the encoder's (a slash left bare, or written as a \u escape) are
        // still a valid string.
        if (!bytes)
            bytes = base64::decodeCanonical(unescapedUtf8());
    } else {
        bytes = base64::decodeCanonical(utf8());
    }
    if (!bytes)
        throw JsonError(JsonError::Kind::invalidBase64);
    return std::move(*bytes);
}

// Returns an empty view for every other type instead of throwing.
QByteArrayView JsonValue::escapedText() const
{
    if (const auto* escaped = std::get_if<EscapedText>(&m_value))
        return escaped->view();
    return {};
}

// Puts the quotes back and runs the ordinary decoder, so a\/b becomes a/b. That decodeJSON
// overload leaves no string escaped, so utf8() succeeds on its result. The caller must already
// know that escaped text is held. Returned by value, since the decoded value is a temporary.
QByteArray JsonValue::unescapedUtf8() const
{
    const QByteArrayView text = std::get<EscapedText>(m_value).view();
    QByteArray quoted;
    quoted.reserve(text.size() + 2);
    quoted.append('"').append(text).append('"');
    return decodeJSON(quoted).utf8();
}

QUuid JsonValue::toUuid() const
{
    const QByteArray& text = utf8();
    // fromString answers malformed text with a null UUID, which could not be told from a real
    // all-zero one, so the form is checked first.
    if (!isUuidText(text))
        throw JsonError(JsonError::Kind::invalidUuid);
    return QUuid::fromString(QLatin1StringView(text));
}

const JsonValue::Array& JsonValue::array() const
{
    if (const auto* value = std::get_if<std::shared_ptr<const Array>>(&m_value))
        return **value;
    throw JsonError(JsonError::Kind::typeMismatch);
}

const JsonValue::Object& JsonValue::object() const
{
    if (const auto* value = std::get_if<std::shared_ptr<const Object>>(&m_value))
        return **value;
    throw JsonError(JsonError::Kind::typeMismatch);
}

// A member that is present but null is returned like any other; only absence throws. The reference
// points into the shared object.
const JsonValue& JsonValue::member(QByteArrayView key) const
{
    const Object& members = object();
    const auto found = members.find(key);
    if (found == members.end())
        throw JsonError(JsonError::Kind::missingMember, -1, key.toByteArray());
    return found->second;
}

// Treats an explicit null like an absent member, giving nullptr for both. Still throws if this
// value is not an object.
const JsonValue* JsonValue::optionalMember(QByteArrayView key) const
{
    const Object& members = object();
    const auto found = members.find(key);
    if (found == members.end() || found->second.isNull())
        return nullptr;
    return &found->second;
}

// Accepts 32 hex digits of either case in groups of 8-4-4-4-12, with no braces.
bool isUuidText(QByteArrayView text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : hexValue(text[i]) < 0)
            return false;
    }
    return true;
}

bool operator==(const JsonValue& a, const JsonValue& b)
{
    // The integer 1 and the double 1.0 are therefore unequal. Matching indices also make the
    // std::get calls on b below valid.
    if (a.m_value.index() != b.m_value.index())
        return false;
    // Comparing the shared pointers themselves would only test identity, so the contents are
    // compared, recursing through this operator.
    if (const auto* array = std::get_if<std::shared_ptr<const JsonValue::Array>>(&a.m_value))
        return **array == *std::get<std::shared_ptr<const JsonValue::Array>>(b.m_value);
    if (const auto* object = std::get_if<std::shared_ptr<const JsonValue::Object>>(&a.m_value))
        return **object == *std::get<std::shared_ptr<const JsonValue::Object>>(b.m_value);
    // Numbers are equal when they are written alike: -0 differs from 0.
    if (const double* number = std::get_if<double>(&a.m_value))
        return std::bit_cast<quint64>(*number) == std::bit_cast<quint64>(std::get<double>(b.m_value));
    return a.m_value == b.m_value;
}

} // namespace lumaroo
