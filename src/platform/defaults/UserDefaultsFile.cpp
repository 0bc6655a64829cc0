/*
 * Turns a map of typed settings into compact JSON bytes and back, and puts such bytes on disk.
 * Encoding has two routes, a direct one for maps holding data alone and a recursive one through
 * Qt's JSON classes; both give the same format, so decoding needs just one. No state is kept
 * between calls: the caller carries the bytes from encode to writeAtomically, and the bytes it has
 * read to decode. Failures are reported through return values, as an empty optional, an errno
 * number or an empty path.
 */
#include "platform/defaults/UserDefaultsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace lumaroo::userDefaultsFile {

namespace {

// JSON has no numbers for NaN and the infinities, so they get fixed words, which parseDouble
// matches letter for letter. A change to one of the words must be made in both functions.
QString doubleText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // The shortest form writes just enough digits to parse back to the same double, so 0.1 is
    // stored as "0.1" and not with 17 digits.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The three words come first, then an ordinary number. The text must be a number from end to end:
// "1.7x" gives nothing, not 1.7.
std::optional<double> parseDouble(const QString& text)
{
    if (text == QLatin1String("nan"))
        return std::nan("");
    if (text == QLatin1String("inf"))
        return HUGE_VAL;
    if (text == QLatin1String("-inf"))
        return -HUGE_VAL;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Wraps the value in an object with one member, calling itself for the elements of containers.
// Each case may dereference its accessor unchecked because the switch has just established the
// type. A type added without a case here would yield an empty object, which decodeValue refuses.
QJsonValue encodeValue(const UserDefaultsValue& value)
{
    QJsonObject object;
    switch (value.type()) {
    case UserDefaultsValue::Type::boolean:
        object.insert(QStringLiteral("bool"), *value.boolean());
        break;
    case UserDefaultsValue::Type::integer:
        object.insert(QStringLiteral("int"), QString::number(*value.integer()));
        break;
    case UserDefaultsValue::Type::real:
        object.insert(QStringLiteral("double"), doubleText(*value.real()));
        break;
    case UserDefaultsValue::Type::string:
        object.insert(QStringLiteral("string"), *value.string());
        break;
    case UserDefaultsValue::Type::data:
        object.insert(QStringLiteral("data"), QString::fromLatin1(value.data()->toBase64()));
        break;
    case UserDefaultsValue::Type::date:
        // Only the instant is stored, not the time zone; decodeValue gives the same instant back
        // in UTC.
        object.insert(QStringLiteral("date"), QString::number(value.date()->toMSecsSinceEpoch()));
        break;
    case UserDefaultsValue::Type::array: {
        QJsonArray items;
        for (const UserDefaultsValue& item : *value.array())
            items.append(encodeValue(item));
        object.insert(QStringLiteral("array"), items);
        break;
    }
    case UserDefaultsValue::Type::dictionary: {
        QJsonObject members;
        // Both calls return a pointer to the same shared map, so the two iterators belong to one
        // container.
        for (auto it = value.dictionary()->cbegin(); it != value.dictionary()->cend(); ++it)
            members.insert(it.key(), encodeValue(it.value()));
        object.insert(QStringLiteral("dictionary"), members);
        break;
    }
    }
    return object;
}

// The inverse of encodeValue, and strict: the type's name and the JSON kind of its member must
// both fit, so {"int": "5"} is read but {"int": 5} falls through to the end and is refused. One
// bad element refuses the whole array or dictionary around it, at any depth.
std::optional<UserDefaultsValue> decodeValue(const QJsonValue& json)
{
    // Exactly one member is required, which also makes begin() below point at a real member.
    if (!json.isObject() || json.toObject().size() != 1)
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const QString type = object.begin().key();
    const QJsonValue member = object.begin().value();
    if (type == QLatin1String("bool") && member.isBool())
        return UserDefaultsValue(member.toBool());
    if (type == QLatin1String("int") && member.isString()) {
        bool ok = false;
        const qint64 value = member.toString().toLongLong(&ok);
        return ok ? std::optional(UserDefaultsValue(value)) : std::nullopt;
    }
    if (type == QLatin1String("double") && member.isString()) {
        const std::optional<double> value = parseDouble(member.toString());
        return value ? std::optional(UserDefaultsValue(*value)) : std::nullopt;
    }
    if (type == QLatin1String("string") && member.isString())
        return UserDefaultsValue(member.toString());
    if (type == QLatin1String("data") && member.isString()) {
        // Without the abort option Qt skips characters that are not Base64, and damaged text would
        // decode to other bytes instead of being refused.
        const auto decoded =
            QByteArray::fromBase64Encoding(member.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? std::optional(UserDefaultsValue(*decoded)) : std::nullopt;
    }
    if (type == QLatin1String("date") && member.isString()) {
        bool ok = false;
        const qint64 milliseconds = member.toString().toLongLong(&ok);
        return ok ? std::optional(UserDefaultsValue(QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC)))
                  : std::nullopt;
    }
    if (type == QLatin1String("array") && member.isArray()) {
        UserDefaultsValue::Array items;
        for (const QJsonValue& item : member.toArray()) {
            std::optional<UserDefaultsValue> decoded = decodeValue(item);
            if (!decoded)
                return std::nullopt;
            items.append(std::move(*decoded));
        }
        return UserDefaultsValue(std::move(items));
    }
    if (type == QLatin1String("dictionary") && member.isObject()) {
        UserDefaultsValue::Dictionary members;
        // toObject() returns a new object at each call, while begin() and end() must come from the
        // same one.
        const QJsonObject source = member.toObject();
        for (auto it = source.begin(); it != source.end(); ++it) {
            std::optional<UserDefaultsValue> decoded = decodeValue(it.value());
            if (!decoded)
                return std::nullopt;
            members.insert(it.key(), std::move(*decoded));
        }
        return UserDefaultsValue(std::move(members));
    }
    return std::nullopt;
}

// Returns 0 or the errno of the failing write. The kernel may take fewer bytes than offered, so
// the loop goes on from what was accepted: of 10000 bytes with 4096 taken, the next call starts at
// offset 4096. An interrupted call is repeated from the same place.
int writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        written += n;
    }
    return 0;
}

// Whether Qt's JSON writer puts the key out as it is: printable ASCII without a quote or backslash.
bool isPlainKey(const QString& key)
{
    // An empty key passes too, and is written as a pair of quotes.
    return std::all_of(key.cbegin(), key.cend(), [](QChar c) {
        const char16_t unit = c.unicode();
        return unit >= 0x20 && unit < 0x7f && unit != u'"' && unit != u'\\';
    });
}

// The file of large values holds megabytes of drafts as data only. Going through QJsonObject costs
// a UTF-16 copy of the Base64 text and a character-by-character escape of it, seconds for a
// document of a few million characters, so such a file is written straight, byte for byte as Qt's
// compact writer would write it. Nothing when a value is no data or a key would need escaping.
std::optional<QByteArray> encodeDataValues(const QMap<QString, UserDefaultsValue>& values)
{
    // The size is reckoned beforehand so that the buffer need not grow while megabytes are
    // appended. The fixed text takes 22 bytes at the start and 2 at the end, which 32 covers.
    qsizetype size = 32;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const std::optional<QByteArray> data = it.value().data();
        if (!data || !isPlainKey(it.key()))
            return std::nullopt;
        // Base64 turns each started group of 3 bytes into 4 characters, so 5 bytes give (5 + 2) /
        // 3 * 4 = 8. The quotes, braces, member name and comma of an entry take 15 more, within
        // the 16.
        size += it.key().size() + (data->size() + 2) / 3 * 4 + 16;
    }
    QByteArray out;
    out.reserve(size);
    out.append("{\"format\":1,\"values\":{");
    // QMap walks its keys in ascending order, the order in which QJsonObject also keeps its
    // members, so both routes list the entries alike.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it != values.cbegin())
            out.append(',');
        out.append('"');
        // Nothing is lost here, as isPlainKey has let only ASCII through.
        out.append(it.key().toLatin1());
        out.append("\":{\"data\":\"");
        out.append(it.value().data()->toBase64());
        out.append("\"}");
    }
    out.append("}}");
    return out;
}

} // namespace

QByteArray encode(const QMap<QString, UserDefaultsValue>& values, const QSet<QString>& largeKeys)
{
    // The direct route cannot write markers for large keys, so it is tried only when there are
    // none. A single value of another type sends the whole map down the general route; an empty
    // map goes direct.
    if (largeKeys.isEmpty()) {
        if (std::optional<QByteArray> direct = encodeDataValues(values))
            return *direct;
    }
    QJsonObject members;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        members.insert(it.key(), encodeValue(it.value()));
    // Inserted after the values, so a key found in both is written as the marker and its value is
    // left out.
    for (const QString& key : largeKeys)
        members.insert(key, QJsonObject{{QStringLiteral("large"), true}});
    QJsonObject root;
    root.insert(QStringLiteral("format"), 1);
    root.insert(QStringLiteral("values"), members);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<Contents> decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    // A missing format, or one that is not a number, reads as 0 and is refused like any format
    // other than 1.
    if (root.value(QStringLiteral("format")).toInt(0) != 1 || !root.value(QStringLiteral("values")).isObject())
        return std::nullopt;
    Contents contents;
    const QJsonObject members = root.value(QStringLiteral("values")).toObject();
    const QJsonObject largeMarker{{QStringLiteral("large"), true}};
    for (auto it = members.begin(); it != members.end(); ++it) {
        // This test has to precede decodeValue, which knows no type called "large". The whole
        // object is compared, so {"large": false} is no marker and ends up among the unreadable
        // keys.
        if (it.value() == largeMarker) {
            contents.largeKeys.insert(it.key());
            continue;
        }
        std::optional<UserDefaultsValue> value = decodeValue(it.value());
        if (!value) {
            contents.unreadableKeys.append(it.key());
            continue;
        }
        contents.values.insert(it.key(), std::move(*value));
    }
    return contents;
}

int writeAtomically(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    // The temporary file lies in the same folder because rename cannot cross file systems. For
    // prefs.json the pattern is .prefs.json.tmp-XXXXXX; mkstemp replaces the X's in this very
    // buffer, which afterwards holds the real name for rename and unlink.
    QByteArray pattern =
        QFile::encodeName(info.absolutePath() + QLatin1String("/.") + info.fileName() + QLatin1String(".tmp-XXXXXX"));
    const int fd = ::mkstemp(pattern.data()); // owner-only
    if (fd < 0)
        return errno;
    int failure = writeAll(fd, bytes);
    // The contents must reach the disk before the rename, or a crash could leave the final name on
    // an incomplete file.
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    // The descriptor is closed whatever happened before, but an earlier error is kept as the one
    // to report.
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(pattern.constData(), QFile::encodeName(path).constData()) != 0)
        failure = errno;
    // Until the rename succeeds the old file is untouched, so only the temporary one has to go.
    // The errno was saved before unlink can change it.
    if (failure != 0) {
        ::unlink(pattern.constData());
        return failure;
    }
    // Syncing the folder makes the rename itself last through a crash. The new file is already in
    // place by now, so a failure here does not alter the result.
    const int folderFD = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFD >= 0) {
        ::fsync(folderFD);
        ::close(folderFD);
    }
    return 0;
}

// Tries the numbers 1 to 999 in turn: with .unreadable-1 and .unreadable-2 present, the file
// becomes .unreadable-3. RENAME_NOREPLACE lets the kernel check and rename in one step, so a file
// appearing in between is not overwritten.
QString moveAside(const QString& path)
{
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = path + QStringLiteral(".unreadable-") + QString::number(n);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(candidate).constData(),
                        RENAME_NOREPLACE) == 0)
            return candidate;
        // Only a taken name is worth another number; other errors, such as a missing source, would
        // recur with each one.
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

} // namespace lumaroo::userDefaultsFile
