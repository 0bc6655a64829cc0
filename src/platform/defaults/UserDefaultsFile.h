#pragma once

#include "platform/defaults/UserDefaultsValue.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaroo::userDefaultsFile {

// The file format: {"format": 1, "values": {key: typed value}}, where a typed value is an object
// with one member naming its type: {"bool": true}, {"int": "-12"}, {"double": "1.72"},
// {"string": "…"}, {"data": "<Base64>"}, {"date": "<ms since 1970>"}, {"array": […]},
// {"dictionary": {…}}. Numbers travel as text so that 64-bit integers and doubles come back exact.
// A key whose value is kept in the file of large values stands as {"large": true}.
struct Contents {
    QMap<QString, UserDefaultsValue> values;
    QSet<QString> largeKeys;    // keys whose values are in the other file
    QStringList unreadableKeys; // keys whose values could not be read, in file order
};

QByteArray encode(const QMap<QString, UserDefaultsValue>& values, const QSet<QString>& largeKeys = {});
// Nothing when the bytes are not such a file. A value that cannot be read (an unknown type, a
// malformed member) costs only its own key, which is listed in unreadableKeys.
std::optional<Contents> decode(const QByteArray& bytes);

// Replaces the file atomically: an owner-only temporary file beside it, written, fsynced and renamed
// over it, then the folder fsynced. Returns 0 or the errno of the failing call.
int writeAtomically(const QString& path, const QByteArray& bytes);

// Moves the file to an unused name beside it ("<name>.unreadable-N") without replacing anything;
// returns the new path, or empty when it could not be moved.
QString moveAside(const QString& path);

} // namespace lumaroo::userDefaultsFile
