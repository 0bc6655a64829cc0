#pragma once

#include "persistence/files/MarkdownFileStore.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <exception>
#include <memory>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo::test {

// An atomic write through the default primitive that, while `refuse` is set, runs with the folder made
// read-only and, as root (who writes anywhere), as an unprivileged user, so that the operating system
// refuses it for real. The file-system user is per thread: only this write is affected. Counts every write.
inline MarkdownFileStore::WriteAtomically refusingWrite(std::shared_ptr<std::atomic<bool>> refuse,
                                                        std::shared_ptr<std::atomic<int>> count = nullptr)
{
    return [refuse = std::move(refuse), count = std::move(count)](const QByteArray& bytes, const QUrl& url,
                                                                  const MarkdownFileStore::WriteOptions& options) {
        if (count)
            ++*count;
        if (!*refuse) {
            MarkdownFileStore::writeFileAtomically(bytes, url, options);
            return;
        }
        const QByteArray folder = QFile::encodeName(QFileInfo(url.toLocalFile()).path());
        struct stat before {};
        const bool known = ::stat(folder.constData(), &before) == 0;
        ::chmod(folder.constData(), 0555);
        const bool switched = ::geteuid() == 0;
        if (switched) {
            ::setfsgid(65534);
            ::setfsuid(65534);
        }
        std::exception_ptr failure;
        try {
            MarkdownFileStore::writeFileAtomically(bytes, url, options);
        } catch (...) {
            failure = std::current_exception();
        }
        if (switched) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
        ::chmod(folder.constData(), known ? (before.st_mode & 07777) : 0755);
        if (failure)
            std::rethrow_exception(failure);
    };
}

} // namespace lumaroo::test
