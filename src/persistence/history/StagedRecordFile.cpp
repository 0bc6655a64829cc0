/*
 * Writes a record into an unnamed temporary file in the background while its bytes are still being
 * made, and later gives it its final name. The queued writes and syncs share one error value:
 * after the first failure, or a stop, the remaining steps return without touching the file.
 * publish() waits for that queue, turns what it left behind into an exception and then renames, or
 * writes everything itself if no unnamed file could be made.
 */
#include "persistence/history/StagedRecordFile.h"

#include "persistence/history/HistoryRecord.h"
#include "persistence/records/RecordDirectory.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace lumaroo::historyDirectory {

StagedRecordFile::StagedRecordFile(int directory)
    : m_directory(directory), m_file(directory, recordDirectory::temporaryName(historyRecord::temporaryPrefix))
{
    // On failure m_pieces stays null, which turns append(), syncWhatIsHandedOver() and
    // finishWriting() into no-ops.
    m_staging = m_file.createWithoutName(0600) == 0;
    if (!m_staging)
        return;
    m_writeback.emplace(m_file.descriptor(), 0);
    m_pieces = std::make_unique<BackgroundPieces>([this](QByteArrayView piece) { write(piece); }, [this] { sync(); });
}

void StagedRecordFile::append(QByteArrayView bytes)
{
    if (m_pieces)
        m_pieces->add(bytes);
}

void StagedRecordFile::syncWhatIsHandedOver()
{
    if (m_pieces)
        m_pieces->addStep([this] { syncBody(); });
}

void StagedRecordFile::finishWriting()
{
    if (m_pieces)
        m_pieces->close();
}

void StagedRecordFile::stop()
{
    // Set before the queue is stopped, so that a write() already running gives up at its next
    // piece.
    m_stopped = true;
    if (m_pieces)
        m_pieces->stop();
}

void StagedRecordFile::write(QByteArrayView bytes)
{
    // In pieces, so that a write that is given up does not first finish a long file.
    constexpr qsizetype pieceBytes = qsizetype(1) << 20;
    // For 2.5 MiB the offsets are 0, 1 MiB and 2 MiB, and the last piece is the remaining half.
    for (qsizetype offset = 0; offset < bytes.size(); offset += pieceBytes) {
        if (m_stopped || m_error != 0)
            return;
        const QByteArrayView piece = bytes.sliced(offset, std::min(pieceBytes, bytes.size() - offset));
        if (const int error = m_file.write(piece)) {
            m_error = error;
            return;
        }
        m_writtenBytes += piece.size();
        m_writeback->wrote(piece.size());
    }
}

void StagedRecordFile::syncBody()
{
    if (m_stopped || m_error != 0)
        return;
    if (const int error = m_file.sync()) {
        m_error = error;
        return;
    }
    m_bodySynced = true;
}

void StagedRecordFile::sync()
{
    if (m_stopped || m_error != 0)
        return;
    // With the body durable, the rest's data and the file's new length are all that is left.
    if (m_bodySynced) {
        if (::fdatasync(m_file.descriptor()) != 0) {
            m_error = errno;
            return;
        }
    } else if (const int error = m_file.sync()) {
        m_error = error;
        return;
    }
    m_synced = true;
}

void StagedRecordFile::publish(QByteArrayView bytes, const QByteArray& name, const HistoryWriteHook& hook)
{
    if (!m_staging) {
        publishRecordFile(m_directory, bytes, name, hook);
        return;
    }
    m_pieces->wait();
    if (m_error != 0)
        throw HistoryStoreError::fileSystem(m_error);
    // A stop sets no error but leaves m_synced false; the byte count catches a record other than
    // the one handed over.
    if (!m_synced || m_writtenBytes != bytes.size())
        throw HistoryStoreError::fileSystem(EIO);
    // The temporary name is removed when the file goes away, unless it was moved to the final one.
    if (const int error = m_file.giveName())
        throw HistoryStoreError::fileSystem(error);
    if (hook)
        hook(HistoryWriteStage::beforePublish);
    if (const int error = m_file.publish(name))
        throw HistoryStoreError::fileSystem(error);
    if (hook)
        hook(HistoryWriteStage::afterPublish);
}

} // namespace lumaroo::historyDirectory
