#pragma once

#include "persistence/journal/JournalError.h"
#include "persistence/records/RecordDirectory.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

namespace lumaroo {

// The pending-save journal's file work inside its open directory: every name is relative to the
// directory descriptor, no final symbolic link is ever followed, files are created only
// exclusively and never replaced. Names are the raw bytes the file system holds, so an entry
// whose name is not UTF-8 can still be examined. Every failure is a JournalError; a failing system
// call is JournalError::fileSystem with its errno.
namespace journal {

// Receives the bytes of an entry in order, piece by piece; may throw to end the read.
using ChunkObserver = std::function<void(QByteArrayView)>;

// Hands content to the sink piece by piece, in order; returns how many bytes there were.
using ChunkProducer = std::function<qint64(const ChunkObserver& sink)>;

// Writes the bytes under ".pending-" + a new upper-case UUID (exclusive, 0600), syncs them, moves
// them to the final name with an exclusive rename (an existing name gives EEXIST and is left
// untouched), syncs the directory and always removes the temporary name. A failed directory sync
// is reported although the record is then in place. A name that could leave the directory is
// refused with invalidRecord before anything is created.
void writeRecordFile(QByteArrayView bytes, const QByteArray& fileName, int directory);
// The same for content produced in pieces, so that a large record is never held whole; content
// that does not come to exactly `size` bytes (the size its capacity was checked for) is
// invalidRecord and is not published.
void writeRecordFile(const ChunkProducer& produce, qint64 size, const QByteArray& fileName, int directory);

// The same for content whose first `headSize` bytes are known only once the rest is made (a
// digest of it): `produceBody` hands the bytes after them, then `head` gives them and they are
// written in front. Content that does not come to exactly `size` bytes is invalidRecord. A large
// body is synced before `head` is asked for, so that the disk works while the head is made.
void writeRecordFile(qint64 headSize, const ChunkProducer& produceBody, const std::function<QByteArray()>& head,
                     qint64 size, const QByteArray& fileName, int directory);

// Every entry name but "." and "..", in directory order, read through a rewound duplicate of the
// descriptor; the caller's descriptor stays open.
QList<QByteArray> listDirectoryNames(int directory);

// Whether the name exists (a symbolic link counts as itself): false only for ENOENT.
bool recordFileExists(const QByteArray& name, int directory);

FileIdentity descriptorIdentity(int descriptor);
// The entry's own identity; a missing entry is fileSystem(ENOENT) as well.
FileIdentity entryIdentity(const QByteArray& name, int directory);

// Non-empty, not "." or "..", no "/" and no zero byte.
bool isSafeRecordName(QByteArrayView name);

// The lower-case SHA-256 of the entry's content (of its target text for a symbolic link, which is
// never followed), proving that the entry kept the expected identity before, during and after the
// read: staleRecord otherwise. The observer, if any, receives the same bytes. A link longer than
// 1,048,575 bytes is storageLimit; a folder or any other kind of entry unsupportedRecordOperation.
QString contentDigest(const QByteArray& name, int directory, const FileIdentity& expected,
                      const ChunkObserver& observer = {});

// Whether the open directory, or a folder above it, has the identity's device and inode; walks up
// through ".." and gives up as unsafeExportDestination after 1024 levels.
bool isInsideDirectory(int directory, const FileIdentity& identity);

// unsafeExportDestination when one of the protected files has the name (ignoring letter case) and
// lives in the open folder (its parent folder reached by path, links followed). Protected files
// whose folder is missing or no folder are skipped.
void checkProtectedDestination(int folder, const QByteArray& fileName, const QList<QUrl>& protectedURLs);

// Writes all bytes, continuing after partial writes and interruptions.
void writeAll(QByteArrayView bytes, int descriptor);

// Removes the name of a record file (fileSystem on failure); the freeing of a large file's pages is
// left to a pool thread (recordDirectory::unlinkReleasingLater).
void unlinkRecordFile(const QByteArray& name, int directory);

} // namespace journal
} // namespace lumaroo
