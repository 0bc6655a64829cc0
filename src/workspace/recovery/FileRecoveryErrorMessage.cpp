#include "workspace/recovery/FileRecoveryErrorMessage.h"

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "persistence/journal/JournalError.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"

namespace lumaroo {

namespace {

QString kindName(JournalError::Kind kind)
{
    using Kind = JournalError::Kind;
    switch (kind) {
    case Kind::fileSystem:
        return QStringLiteral("fileSystem");
    case Kind::invalidDirectory:
        return QStringLiteral("invalidDirectory");
    case Kind::unsafePermissions:
        return QStringLiteral("unsafePermissions");
    case Kind::invalidRecord:
        return QStringLiteral("invalidRecord");
    case Kind::unsupportedVersion:
        return QStringLiteral("unsupportedVersion");
    case Kind::requestCollision:
        return QStringLiteral("requestCollision");
    case Kind::storageLimit:
        return QStringLiteral("storageLimit");
    case Kind::staleRecord:
        return QStringLiteral("staleRecord");
    case Kind::unsupportedRecordOperation:
        return QStringLiteral("unsupportedRecordOperation");
    case Kind::unsafeExportDestination:
        return QStringLiteral("unsafeExportDestination");
    }
    return QStringLiteral("unknown");
}

QString journalErrorMessage(const JournalError& error, const QString& path, const AppLocalization& localization)
{
    using Kind = JournalError::Kind;
    switch (error.kind()) {
    case Kind::invalidDirectory:
    case Kind::unsafePermissions:
        return localization.localizedFormat(QStringLiteral("file.recovery.error.permissions"), {path});
    case Kind::invalidRecord:
    case Kind::unsupportedVersion:
        return localizedString(QStringLiteral("file.recovery.status.invalid"));
    case Kind::storageLimit:
        return localization.localizedFormat(QStringLiteral("file.recovery.error.capacity"), {path});
    case Kind::staleRecord:
        return localizedString(QStringLiteral("file.recovery.error.changed"));
    case Kind::unsupportedRecordOperation:
        return localizedString(QStringLiteral("file.recovery.error.unsupported"));
    case Kind::unsafeExportDestination:
        return localizedString(QStringLiteral("file.recovery.error.destination"));
    case Kind::fileSystem:
    case Kind::requestCollision:
        break;
    }
    const QString value = error.kind() == Kind::fileSystem
                              ? QStringLiteral("%1(%2)").arg(kindName(error.kind())).arg(error.errorNumber())
                              : kindName(error.kind());
    return localization.localizedFormat(QStringLiteral("file.recovery.error.generic"), {value});
}

} // namespace

QString fileRecoveryErrorMessage(const std::exception_ptr& error, const std::optional<QUrl>& directory,
                                 const AppLocalization& localization)
{
    const QString path = directory ? directory->toLocalFile() : localizedString(QStringLiteral("document.untitled"));
    try {
        std::rethrow_exception(error);
    } catch (const JournalError& journalError) {
        return journalErrorMessage(journalError, path, localization);
    } catch (const MarkdownDocumentBuffer::BufferError& bufferError) {
        if (bufferError.errorCase() == MarkdownDocumentBuffer::BufferError::Case::invalidUTF8)
            return localizedString(QStringLiteral("file.recovery.error.invalidText"));
        return localization.localizedFormat(QStringLiteral("file.recovery.error.generic"),
                                            {QString::fromUtf8(bufferError.what())});
    } catch (const std::exception& other) {
        return localization.localizedFormat(QStringLiteral("file.recovery.error.generic"),
                                            {QString::fromUtf8(other.what())});
    } catch (...) {
    }
    return localization.localizedFormat(QStringLiteral("file.recovery.error.generic"), {QString()});
}

} // namespace lumaroo
