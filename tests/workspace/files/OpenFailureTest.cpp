/*
 * Checks how OpenFailure sorts the exception of a failed read into passing or lasting. A single
 * table pairs exceptions made in memory with the kind expected for them, and a loop hands each one
 * to kindOfReadError.
 */
#include "workspace/files/OpenFailure.h"

#include "document/session/MarkdownFileStoreError.h"
#include "platform/files/FileSystemError.h"

#include <cerrno>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace lumaroo;

// Which failures of reading a file another try could mend: only those of the system's moment (an I/O error, a
// busy or exhausted resource, anything unknown), never the file's own size, kind, bytes, place or permissions.
TEST(OpenFailure, OnlyFailuresOfTheMomentArePassing)
{
    using Kind = OpenFailure::Kind;
    // Only fills in the errors that carry a path; the test creates and opens no file there.
    const QString path = QStringLiteral("/notes/file.md");
    struct Case {
        const char* name;
        // An exception_ptr keeps the type of what it holds, so errors of unrelated classes fit in
        // one list.
        std::exception_ptr error;
        Kind kind;
    };
    // The class of an error does not settle its kind: FileSystemError is passing with EIO but
    // lasting with ENOENT, and MarkdownFileStoreError is passing for coordinationDidNotRun but
    // lasting for invalidUTF8.
    const QList<Case> cases = {
        {"I/O error", std::make_exception_ptr(FileSystemError(EIO, path)), Kind::passing},
        {"busy", std::make_exception_ptr(FileSystemError(EBUSY, path)), Kind::passing},
        {"too many open files", std::make_exception_ptr(FileSystemError(EMFILE, path)), Kind::passing},
        {"interrupted", std::make_exception_ptr(FileSystemError(EINTR, path)), Kind::passing},
        {"coordination did not run",
         std::make_exception_ptr(MarkdownFileStoreError(MarkdownFileStoreError::Case::coordinationDidNotRun)),
         Kind::passing},
        {"unknown", std::make_exception_ptr(std::runtime_error("odd")), Kind::passing},
        {"missing", std::make_exception_ptr(FileSystemError(ENOENT, path)), Kind::lasting},
        {"permission", std::make_exception_ptr(FileSystemError(EACCES, path)), Kind::lasting},
        {"a link loop", std::make_exception_ptr(FileSystemError(ELOOP, path)), Kind::lasting},
        {"too large", std::make_exception_ptr(FileSystemError::fileTooLarge(path, 10)), Kind::lasting},
        {"not a regular file", std::make_exception_ptr(FileSystemError::notARegularFile(path)), Kind::lasting},
        {"not a local name", std::make_exception_ptr(FileSystemError::invalidFileName(path)), Kind::lasting},
        {"not UTF-8", std::make_exception_ptr(MarkdownFileStoreError(MarkdownFileStoreError::Case::invalidUTF8)),
         Kind::lasting},
    };
    // EXPECT_EQ lets the loop go on after a wrong row, and the name tells which row it was.
    for (const Case& c : cases)
        EXPECT_EQ(OpenFailure::kindOfReadError(c.error), c.kind) << c.name;
}
