#include "persistence/history/StagedRecordFile.h"

#include "persistence/history/HistoryRecord.h"
#include "persistence/records/RecordDirectory.h"

#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lumaroo::historyDirectory {

StagedRecordFile::StagedRecordFile(int directory)
    : m_directory(directory), m_file(::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600))
{
}

void StagedRecordFile::write(QByteArrayView bytes)
{
    if (!m_file.isValid())
        return;
    // In pieces, so that a write that is given up does not first finish a long file.
    constexpr qsizetype pieceBytes = qsizetype(4) << 20;
    for (qsizetype offset = 0; offset < bytes.size(); offset += pieceBytes) {
        if (m_stopped)
            return;
        const QByteArrayView piece = bytes.sliced(offset, std::min(pieceBytes, bytes.size() - offset));
        if (const int error = recordDirectory::writeAllBytes(m_file.get(), piece)) {
            m_error = error;
            return;
        }
    }
    if (::fsync(m_file.get()) != 0) {
        m_error = errno;
        return;
    }
    m_written = true;
}

void StagedRecordFile::publish(QByteArrayView bytes, const QByteArray& name, const HistoryWriteHook& hook)
{
    if (!m_file.isValid()) {
        publishRecordFile(m_directory, bytes, name, hook);
        return;
    }
    if (m_error != 0)
        throw HistoryStoreError::fileSystem(m_error);
    if (!m_written)
        throw HistoryStoreError::fileSystem(EIO);
    const QByteArray temporary = recordDirectory::temporaryName(historyRecord::temporaryPrefix);
    // Linking by descriptor needs a capability that ordinary users lack; the descriptor's entry in
    // /proc does the same for anyone. Either way the name is new: an existing one is refused.
    if (::linkat(m_file.get(), "", m_directory, temporary.constData(), AT_EMPTY_PATH) != 0) {
        const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(m_file.get());
        if (::linkat(AT_FDCWD, procPath.constData(), m_directory, temporary.constData(), AT_SYMLINK_FOLLOW) != 0)
            throw HistoryStoreError::fileSystem(errno);
    }
    bool renamed = false;
    const auto removeTemporary = qScopeGuard([&] {
        m_file.reset();
        if (!renamed)
            ::unlinkat(m_directory, temporary.constData(), 0);
    });
    if (hook)
        hook(HistoryWriteStage::beforePublish);
    if (const int error = renameWithoutReplacing(m_directory, temporary, m_directory, name))
        throw HistoryStoreError::fileSystem(error);
    renamed = true;
    if (::fsync(m_directory) != 0)
        throw HistoryStoreError::fileSystem(errno);
    if (hook)
        hook(HistoryWriteStage::afterPublish);
}

} // namespace lumaroo::historyDirectory
