#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace lumaroo {

// One value of the user-defaults store. Its type is kept exactly: a Boolean is never a number, an
// integer never a double, and arrays and dictionaries keep the types of their elements.
class UserDefaultsValue final {
public:
    enum class Type { boolean, integer, real, string, data, date, array, dictionary };
    using Array = QList<UserDefaultsValue>;
    using Dictionary = QMap<QString, UserDefaultsValue>;

    UserDefaultsValue(bool value);
    UserDefaultsValue(int value) : UserDefaultsValue(qint64(value)) {}
    UserDefaultsValue(qint64 value);
    UserDefaultsValue(double value);
    UserDefaultsValue(QString value);
    UserDefaultsValue(const char* value) : UserDefaultsValue(QString::fromUtf8(value)) {}
    UserDefaultsValue(QByteArray value);
    UserDefaultsValue(QDateTime value);
    UserDefaultsValue(Array value);
    UserDefaultsValue(Dictionary value);

    static UserDefaultsValue stringList(const QStringList& strings);
    static UserDefaultsValue dataList(const QList<QByteArray>& items);

    Type type() const { return m_type; }
    bool isNumber() const { return m_type == Type::integer || m_type == Type::real; }

    // Each answers only for its own type.
    std::optional<bool> boolean() const;
    std::optional<qint64> integer() const;
    std::optional<double> real() const;
    std::optional<QString> string() const;
    std::optional<QByteArray> data() const;
    std::optional<QDateTime> date() const;
    const Array* array() const;
    const Dictionary* dictionary() const;

    // A list read as strings or as data is refused when one element has another type.
    std::optional<QStringList> toStringList() const;
    std::optional<QList<QByteArray>> toDataList() const;

    bool operator==(const UserDefaultsValue& other) const;

private:
    Type m_type;
    bool m_boolean = false;
    qint64 m_integer = 0;
    double m_real = 0;
    QString m_string;
    QByteArray m_data;
    QDateTime m_date;
    std::shared_ptr<const Array> m_array;
    std::shared_ptr<const Dictionary> m_dictionary;
};

} // namespace lumaroo
