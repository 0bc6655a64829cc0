#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace lumaroo::test {

std::uint32_t readUInt32LE(const QByteArray& bytes, qsizetype offset);
std::uint16_t readUInt16LE(const QByteArray& bytes, qsizetype offset);

// The entries of a stored archive as our writer lays it out, read through its central directory.
QMap<QString, QByteArray> storedZipEntries(const QByteArray& archive);
// Entry names in archive order.
QStringList storedZipEntryNames(const QByteArray& archive);

} // namespace lumaroo::test
