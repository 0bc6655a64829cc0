/*
 * Helpers for the journal tests: one turns a thrown JournalError into a value that can be
 * compared, the others open a folder and read or write whole files.
 */
#pragma once

#include "persistence/journal/JournalError.h"
#include "persistence/files/PosixFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <ostream>

namespace lumaroo {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// JournalError, not in test.
inline void PrintTo(const JournalError& error, std::ostream* out)
{
    *out << "JournalError(" << static_cast<int>(error.kind()) << ", errno " << error.errorNumber() << ", limit "
         << static_cast<int>(error.limit()) << ")";
}

namespace test {

// The JournalError the call throws, or none.
template <typename Call> std::optional<JournalError> journalErrorOf(Call&& call)
{
    try {
        call();
    } catch (const JournalError& error) {
        // Any other exception type passes through to the caller.
        return error;
    }
    return std::nullopt;
}

inline FileDescriptor openFolder(const QString& path)
{
    FileDescriptor folder(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(folder.isValid()) << path.toStdString();
    return folder;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace test
} // namespace lumaroo
