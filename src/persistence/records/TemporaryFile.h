#pragma once

#include "persistence/files/PosixFile.h"

#include <QByteArray>
#include <QByteArrayView>

namespace lumaroo {

// A file being written inside an open folder, so that it appears under its final name complete and
// durable or not at all: the one temporary file of the record stores and of document saves. The
// file is closed, and its temporary name removed unless it was moved away, when the value goes
// away, whatever happened. Each call returns 0 or the errno of the system call that failed.
class TemporaryFile final {
public:
    // `name` is the temporary name, relative to the folder; the folder must stay open meanwhile.
    TemporaryFile(int directory, QByteArray name);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const QByteArray& name() const { return m_name; }
    // The open file, for what the calls below do not cover (such as setting its exact mode).
    int descriptor() const { return m_file.get(); }

    // Under the temporary name at once: write-only, exclusively, without following a link, closed on
    // exec, with the mode (less the umask).
    int create(unsigned mode = 0600);
    // Without any name where the file system allows it, so that a process killed while writing
    // leaves nothing behind; giveName() names it once it is complete. Elsewhere the same as create().
    int createUnnamed(unsigned mode);
    // Only without a name: where the file system has no unnamed files, EOPNOTSUPP and no file.
    int createWithoutName(unsigned mode);
    int write(QByteArrayView bytes);
    // fsync of the file.
    int sync();
    // Links a file made without a name under the temporary name; nothing to do for a named one.
    int giveName();
    // Closes the file; some file systems report lost data only here.
    int close();
    // Renames the file to the final name, replacing what is there only when asked (else EEXIST).
    // The folder is not synced.
    int moveTo(const QByteArray& finalName, bool replaceExisting);
    // Renames the file to the final name without ever replacing one (EEXIST), then syncs the folder.
    int publish(const QByteArray& finalName);

private:
    int m_directory;
    QByteArray m_name;
    FileDescriptor m_file;
    bool m_named = false;
};

} // namespace lumaroo
