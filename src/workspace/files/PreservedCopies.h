#pragma once

#include "document/session/MarkdownFileSnapshot.h"
#include "persistence/files/MarkdownFileStore.h"
#include "workspace/tabs/DocumentSession.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>

namespace lumaroo {

// The user's answer to the external-change prompt, as it was when it was given: a copy of the tab, the
// prompt's token and the disk version the user saw. Never stored; void as soon as any of them moved.
struct ExternalChangeChoice {
    DocumentSession session;
    QUuid token;
    MarkdownFileSnapshot observed;
};

// Where the local text went before a load replaced it: a sibling copy, or, when the folder took none, a
// pending-save journal record that the file recovery manager lists.
struct LocalPreservation {
    enum class Kind { file, recoveryRecord };
    Kind kind = Kind::file;
    QUrl file; // the copy, for Kind::file
};

// The name of the copy that keeps one version of a document beside its file, without ".md": the
// file's stem, then "（我的版本 date）" for the local text or "（外部版本 date）" for the disk
// version. The stem is the part that gives way when the longest candidate would not fit a file name.
QString externalChangeCopySuffix(bool localVersion, const QDateTime& date);
QString externalChangeCopyStem(const QUrl& fileURL);
QString externalChangeCopyBaseName(const QUrl& fileURL, bool localVersion, const QDateTime& date);
// The twenty names beside the file the copy may take, in order.
QList<QUrl> externalChangeCopyCandidates(const QUrl& fileURL, bool localVersion, const QDateTime& date);

// Writes the bytes with the create-new expectation to the first candidate that does not exist yet and
// answers it. A taken name is passed over; any other failure is thrown as it came; when every name is
// taken, MarkdownFileStoreError destinationAlreadyExists.
QUrl writeFirstFreeCopy(const MarkdownFileStore& store, const QByteArray& bytes, const QList<QUrl>& candidates);

// Whether a copy's write failed because the folder may not be written: denied access, or a file
// system mounted read-only, where asking the user for another place helps just as much.
bool isCopyAccessDenied(const std::exception& error);

} // namespace lumaroo
