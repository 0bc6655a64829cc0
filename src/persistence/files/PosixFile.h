#pragma once

#include <QByteArray>
#include <QString>

namespace lumaroo {

// An owned POSIX descriptor, closed when the value goes away.
class FileDescriptor final {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_descriptor(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_descriptor; }
    bool isValid() const { return m_descriptor >= 0; }
    int release()
    {
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        return descriptor;
    }
    void reset(int descriptor = -1);

private:
    int m_descriptor = -1;
};

// Moves `from` to `to` without ever replacing an existing `to`: renameat2 with RENAME_NOREPLACE,
// or, on a file system that has no such rename (NFS answers EINVAL), a hard link, which fails
// with EEXIST just the same, followed by the removal of `from`. Returns 0 or the errno.
int renameWithoutReplacing(int fromDirectory, const QByteArray& from, int toDirectory, const QByteArray& to);

// Creates the folder at the absolute path and every missing folder above it, each new one with
// the given mode; folders that exist are left as they are. Returns 0 or the errno.
int makeDirectories(const QByteArray& path, unsigned mode);

// The absolute path with "." and ".." removed and every symbolic link resolved along the longest
// part of it that exists; the rest, which does not exist yet, is appended as written. The one way
// the stores tell whether two paths name one file, so that none of them gives up on a missing file.
QString pathWithLinksResolved(const QString& path);

} // namespace lumaroo
