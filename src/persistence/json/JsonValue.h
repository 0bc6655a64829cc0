#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUuid>

#include <concepts>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace lumaroo {

// Every failure of the record codec: malformed or hostile input while decoding, a value that has
// no JSON form while encoding, and a value of the wrong shape while a record reads its members.
class JsonError final : public std::exception {
public:
    enum class Kind {
        unexpectedEnd,
        unexpectedCharacter,
        trailingBytes,
        nestingTooDeep,
        numberOutOfRange,
        invalidUtf8,
        invalidEscape,
        controlCharacterInString,
        duplicateKey,
        nonFiniteNumber,
        invalidString,
        typeMismatch,
        missingMember,
        invalidBase64,
        invalidUuid,
    };

    // offset: the byte position in the decoded input, or -1; member: the object key concerned, if any.
    explicit JsonError(Kind kind, qsizetype offset = -1, QByteArray member = {});

    Kind kind() const { return m_kind; }
    qsizetype offset() const { return m_offset; }
    const QByteArray& member() const { return m_member; }
    const char* what() const noexcept override { return m_message.c_str(); }

    friend bool operator==(const JsonError& a, const JsonError& b)
    {
        return a.m_kind == b.m_kind && a.m_offset == b.m_offset && a.m_member == b.m_member;
    }

private:
    Kind m_kind;
    qsizetype m_offset;
    QByteArray m_member;
    std::string m_message;
};

// One JSON value as the record files of the stores carry it. Integers keep all 64 bits (a
// non-negative value that fits a signed integer is always held as one, so equal numbers compare
// equal however they were made); strings are held as their UTF-8 bytes and are always valid UTF-8
// without lone surrogates. Arrays and objects are shared immutable nodes, so copies are cheap.
class JsonValue {
public:
    // escapedString: a long string that a decoding asked to leave in its input (decodeJSON with
    // JsonEscapedStrings), held as its text there with the escapes still in it. It equals only an
    // escaped string of the same text, never a string.
    enum class Type { null, boolean, integer, unsignedInteger, number, string, array, object, escapedString };

    // Object keys stand in the order of their UTF-8 bytes, which is also Unicode code point order.
    struct KeyLess {
        using is_transparent = void;
        bool operator()(QByteArrayView a, QByteArrayView b) const;
    };
    using Array = std::vector<JsonValue>;
    using Object = std::map<QByteArray, JsonValue, KeyLess>;

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool value) : m_value(value) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) JsonValue(T value)
    {
        if constexpr (std::is_signed_v<T>)
            m_value = static_cast<qint64>(value);
        else
            setUnsigned(static_cast<quint64>(value));
    }
    JsonValue(double value) : m_value(value) {}
    // Throws JsonError::invalidString for text holding a lone surrogate, which has no UTF-8 form.
    JsonValue(const QString& text);
    // UTF-8 text; throws JsonError::invalidUtf8.
    JsonValue(const char* utf8);
    JsonValue(Array array);
    JsonValue(Object object);

    // UTF-8 text; throws JsonError::invalidUtf8.
    static JsonValue fromUtf8(QByteArray utf8);
    // Bytes as standard Base64 with padding.
    static JsonValue fromData(const QByteArray& bytes);
    // The canonical upper-case form, 8-4-4-4-12 hexadecimal digits.
    static JsonValue fromUuid(const QUuid& uuid);

    Type type() const;
    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }

    // Each accessor throws JsonError::typeMismatch for a value of another type; the integer
    // accessors never round, so a value outside their range is a mismatch as well.
    bool toBool() const;
    qint64 toInt64() const;
    quint64 toUInt64() const;
    // Any number; integers are converted with correct rounding.
    double toDouble() const;
    // Not for an escaped string, whose UTF-8 bytes are nowhere held: JsonError::typeMismatch.
    const QByteArray& utf8() const;
    // Of an escaped string too, its escapes resolved.
    QString toString() const;
    // Only canonical Base64 (padded, no line breaks, unused bits zero): JsonError::invalidBase64.
    // An escaped string is decoded straight from its text where that is exactly what the encoder
    // writes; otherwise its escapes are resolved first.
    QByteArray toData() const;
    // The text of an escaped string between its quotes, a view into the decoded input; empty for
    // any other value.
    QByteArrayView escapedText() const;
    // 36 characters 8-4-4-4-12, either letter case: JsonError::invalidUuid.
    QUuid toUuid() const;
    const Array& array() const;
    const Object& object() const;

    // A required member of an object: JsonError::missingMember when absent.
    const JsonValue& member(QByteArrayView key) const;
    // An optional member: nullptr when absent or null.
    const JsonValue* optionalMember(QByteArrayView key) const;

    friend bool operator==(const JsonValue& a, const JsonValue& b);

private:
    void setUnsigned(quint64 value);
    // The UTF-8 bytes of an escaped string, resolved as decodeJSON resolves a string.
    QByteArray unescapedUtf8() const;

    struct EscapedText {
        const char* data = nullptr;
        qsizetype size = 0;
        QByteArrayView view() const { return {data, size}; }
        bool operator==(const EscapedText& other) const { return view() == other.view(); }
    };
    using Storage = std::variant<std::monostate, bool, qint64, quint64, double, QByteArray,
                                 std::shared_ptr<const Array>, std::shared_ptr<const Object>, EscapedText>;
    Storage m_value;

    friend class JsonDecoder;
};

// 36 characters 8-4-4-4-12, hexadecimal digits in either letter case: the text toUuid accepts.
bool isUuidText(QByteArrayView text);

} // namespace lumaroo
