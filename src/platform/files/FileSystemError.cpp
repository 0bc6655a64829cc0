/*
 * Builds each error with its whole sentence composed up front, so that what() only hands out
 * stored text. System call failures take their wording from the errno; the named functions word
 * their own refusals and pass code 0.
 */
#include "platform/files/FileSystemError.h"

#include <cstring>

namespace lumaroo {

namespace {

std::string quoted(const QString& path)
{
    return "\u201C" + path.toStdString() + "\u201D";
}

// 12,575,193: a limit in bytes as a reader takes it in at a glance.
std::string groupedDigits(qint64 value)
{
    std::string digits = std::to_string(value);
    // Works from the right, so an insertion never shifts a position still to come: 1234567 becomes
    // 1234,567 at 4, then 1,234,567 at 1. The test for a minus sign keeps -123 from becoming
    // -,123.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0 && digits[size_t(at) - 1] != '-'; at -= 3)
        digits.insert(size_t(at), 1, ',');
    return digits;
}

} // namespace

FileSystemError::FileSystemError(Reason reason, int code, QString path, std::exception_ptr underlying,
                                 std::string message)
    : m_reason(reason), m_code(code), m_path(std::move(path)), m_underlying(std::move(underlying)),
      m_message(std::move(message))
{
}

// The path is copied into the private constructor, not moved, because the message argument reads
// it too and argument order is not fixed.
FileSystemError::FileSystemError(int code, QString path, std::exception_ptr underlying)
    : FileSystemError(Reason::systemCall, code, path, std::move(underlying),
                      quoted(path) + ": " + std::strerror(code) + ".")
{
}

FileSystemError FileSystemError::notARegularFile(QString path)
{
    // Composed before the return, which moves the path away.
    std::string message = quoted(path) + " is not a regular file.";
    return FileSystemError(Reason::notARegularFile, 0, std::move(path), nullptr, std::move(message));
}

FileSystemError FileSystemError::fileTooLarge(QString path, qint64 limit)
{
    std::string message =
        quoted(path) + " is larger than " + groupedDigits(limit) + " bytes, the largest file that can be opened.";
    return FileSystemError(Reason::fileTooLarge, 0, std::move(path), nullptr, std::move(message));
}

FileSystemError FileSystemError::documentTooLargeToSave(QString path, qint64 limit)
{
    std::string message = "The document is larger than " + groupedDigits(limit) +
                          " bytes, the largest that can be saved safely; nothing was written to " + quoted(path) + ".";
    // Shares its reason with fileTooLarge, so only the message tells a refused save from a refused
    // read.
    return FileSystemError(Reason::fileTooLarge, 0, std::move(path), nullptr, std::move(message));
}

FileSystemError FileSystemError::invalidFileName(QString path)
{
    std::string message = quoted(path) + " is not the name of a local file.";
    return FileSystemError(Reason::invalidFileName, 0, std::move(path), nullptr, std::move(message));
}

} // namespace lumaroo
