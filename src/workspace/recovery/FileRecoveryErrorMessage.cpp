/*
 * Turns a caught failure into one sentence for the user by rethrowing it and letting its type pick
 * the handler. Journal errors are sorted by kind, while file-system errors and the errno values
 * inside journal and history errors end in one shared errno table. Errors without a text of their
 * own go into a generic sentence together with their description. Nothing here keeps state; the
 * texts come from the localization at the time of the call.
 */
#include "workspace/recovery/FileRecoveryErrorMessage.h"

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/session/MarkdownFileStoreError.h"
#include "persistence/history/HistoryStoreError.h"
#include "persistence/journal/JournalError.h"
#include "platform/files/FileSystemError.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"

#include <cerrno>
#include <cstring>

namespace lumaroo {

namespace {

// Supplies only the detail inside the generic sentence. Its caller has already returned for the
// other kinds, so the fixed, untranslated name stands for requestCollision alone; a new kind that
// leaves the caller's switch would show that name too.
QString journalErrorText(const JournalError& error, const AppLocalization& localization)
{
    if (error.kind() == JournalError::Kind::fileSystem)
        return fileSystemErrorReason(error.errorNumber(), localization);
    return QStringLiteral("requestCollision");
}

// Only the permissions and capacity texts take the path. The switch has no default, so a kind
// without a case falls through to the generic sentence.
QString journalErrorMessage(const JournalError& error, const QString& path, const AppLocalization& localization)
{
    switch (error.kind()) {
    case JournalError::Kind::invalidDirectory:
    case JournalError::Kind::unsafePermissions:
        return localization.localizedFormat(QStringLiteral("file.recovery.error.permissions"), {path});
    case JournalError::Kind::invalidRecord:
    case JournalError::Kind::unsupportedVersion:
        return localizedString(QStringLiteral("file.recovery.status.invalid"));
    case JournalError::Kind::storageLimit:
        return localization.localizedFormat(QStringLiteral("file.recovery.error.capacity"), {path});
    case JournalError::Kind::staleRecord:
        return localizedString(QStringLiteral("file.recovery.error.changed"));
    case JournalError::Kind::unsupportedRecordOperation:
        return localizedString(QStringLiteral("file.recovery.error.unsupported"));
    case JournalError::Kind::unsafeExportDestination:
        return localizedString(QStringLiteral("file.recovery.error.destination"));
    // These two kinds have no sentence of their own. A journal errno such as ENOSPC therefore
    // shows as the disk-full reason inside the generic sentence, whereas the same errno in a
    // FileSystemError or HistoryStoreError shows as the reason alone.
    case JournalError::Kind::fileSystem:
    case JournalError::Kind::requestCollision:
        break;
    }
    return localization.localizedFormat(QStringLiteral("file.recovery.error.generic"),
                                        {journalErrorText(error, localization)});
}

} // namespace

QString fileSystemErrorReason(int errorNumber, const AppLocalization& localization)
{
    switch (errorNumber) {
    // An exhausted quota reads the same to the user as a full disk.
    case ENOSPC:
    case EDQUOT:
        return localizedString(QStringLiteral("file.error.diskFull"));
    case EACCES:
    case EPERM:
        return localizedString(QStringLiteral("file.error.permissionDenied"));
    case EROFS:
        return localizedString(QStringLiteral("file.error.readOnly"));
    case ENOENT:
        return localizedString(QStringLiteral("file.error.notFound"));
    case ELOOP:
        return localizedString(QStringLiteral("file.error.symbolicLink"));
    default:
        // strerror answers in the C locale's encoding, hence fromLocal8Bit. The QString copies the
        // text at once, because a later strerror call may overwrite its buffer.
        return localization.localizedFormat(QStringLiteral("file.error.system"),
                                            {QString::fromLocal8Bit(std::strerror(errorNumber))});
    }
}

QString fileErrorReason(const FileSystemError& error, const AppLocalization& localization)
{
    switch (error.reason()) {
    case FileSystemError::Reason::notARegularFile:
        return localizedString(QStringLiteral("file.error.notARegularFile"));
    case FileSystemError::Reason::fileTooLarge:
        return localizedString(QStringLiteral("file.error.tooLarge"));
    case FileSystemError::Reason::invalidFileName:
        return localizedString(QStringLiteral("file.error.invalidFileName"));
    // Only a failed system call is explained through its code; the reasons above are complete
    // without one.
    case FileSystemError::Reason::systemCall:
        break;
    }
    return fileSystemErrorReason(error.code(), localization);
}

// The pointer must hold an exception, since rethrowing a null one is undefined.
QString fileRecoveryErrorMessage(const std::exception_ptr& error, const std::optional<QUrl>& directory,
                                 const AppLocalization& localization)
{
    // Without a directory the untitled-document name fills the path's place in the journal texts,
    // so the sentence has no gap.
    const QString path = directory ? directory->toLocalFile() : localizedString(QStringLiteral("document.untitled"));
    const QString invalidText = localizedString(QStringLiteral("file.recovery.error.invalidText"));
    try {
        // Rethrowing is the way to get the type back out of an exception_ptr. Handlers are tried
        // from top to bottom, so the std::exception one has to stay below the specific ones, or it
        // would take every error derived from it.
        std::rethrow_exception(error);
    } catch (const JournalError& journal) {
        return journalErrorMessage(journal, path, localization);
    } catch (const MarkdownDocumentBuffer::BufferError& buffer) {
        if (buffer.errorCase() == MarkdownDocumentBuffer::BufferError::Case::invalidUTF8)
            return invalidText;
        return localization.localizedFormat(QStringLiteral("file.recovery.error.generic"),
                                            {QString::fromUtf8(buffer.what())});
    } catch (const MarkdownFileStoreError& store) {
        // The store refuses bytes that are not UTF-8 before a buffer ever sees them; the user is told
        // the same thing either way, not the case's name.
        if (store.errorCase() == MarkdownFileStoreError::Case::invalidUTF8)
            return invalidText;
        return localization.localizedFormat(QStringLiteral("file.recovery.error.generic"),
                                            {QString::fromUtf8(store.what())});
    } catch (const FileSystemError& file) {
        // The reason is returned as it is, without the generic recovery sentence around it.
        return fileErrorReason(file, localization);
    } catch (const HistoryStoreError& history) {
        if (history.kind() == HistoryStoreError::Kind::fileSystem)
            return fileSystemErrorReason(history.errorNumber(), localization);
        return localization.localizedFormat(QStringLiteral("file.recovery.error.generic"),
                                            {QString::fromUtf8(history.what())});
    } catch (const std::exception& other) {
        return localization.localizedFormat(QStringLiteral("file.recovery.error.generic"),
                                            {QString::fromUtf8(other.what())});
    } catch (...) {
        // Something thrown that is not a std::exception has no description to read, so the generic
        // sentence gets an empty one.
        return localization.localizedFormat(QStringLiteral("file.recovery.error.generic"), {QString()});
    }
}

} // namespace lumaroo
