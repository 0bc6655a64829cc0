/*
 * Turns errors from the history store into a small value with a kind and, for file system errors,
 * a number, and describes that value as a type name, a code and a localization key. The three
 * describing methods switch over the same kinds, so a new kind needs a case in each of them, and
 * in the conversion if the store can report it.
 */
#include "workspace/history/HistoryPersistenceFailure.h"

#include "persistence/history/HistoryStoreError.h"

namespace lumaroo {

QString HistoryPersistenceFailure::typeName() const
{
    switch (kind) {
    case Kind::fileSystem:
        return QStringLiteral("fileSystem");
    case Kind::staleRecord:
        return QStringLiteral("staleRecord");
    case Kind::storageLimit:
        return QStringLiteral("storageLimit");
    case Kind::invalidRecord:
        return QStringLiteral("invalidRecord");
    case Kind::unsafeRecord:
        return QStringLiteral("unsafeRecord");
    case Kind::invalidDirectory:
        return QStringLiteral("invalidDirectory");
    case Kind::other:
        break;
    }
    return QStringLiteral("other");
}

// Gives the stored error number for a file system failure, and fixed numbers for the other named
// kinds. The number is ambiguous alone: storageLimit and a file system failure with error number 2
// both give 2, so it has to be read together with the kind.
long HistoryPersistenceFailure::code() const
{
    switch (kind) {
    case Kind::fileSystem:
        return errorNumber;
    case Kind::staleRecord:
        return 1;
    case Kind::storageLimit:
        return 2;
    case Kind::invalidRecord:
        return 3;
    case Kind::unsafeRecord:
        return 4;
    case Kind::invalidDirectory:
        return 5;
    case Kind::other:
        break;
    }
    return 0;
}

QString HistoryPersistenceFailure::localizationKey() const
{
    // Spelled out so that every key can be found in the sources.
    switch (kind) {
    case Kind::fileSystem:
        return QStringLiteral("history.persistence.failureKind.fileSystem");
    case Kind::staleRecord:
        return QStringLiteral("history.persistence.failureKind.staleRecord");
    case Kind::storageLimit:
        return QStringLiteral("history.persistence.failureKind.storageLimit");
    case Kind::invalidRecord:
        return QStringLiteral("history.persistence.failureKind.invalidRecord");
    case Kind::unsafeRecord:
        return QStringLiteral("history.persistence.failureKind.unsafeRecord");
    case Kind::invalidDirectory:
        return QStringLiteral("history.persistence.failureKind.invalidDirectory");
    case Kind::other:
        break;
    }
    return QStringLiteral("history.persistence.failureKind.other");
}

// An exception_ptr cannot be inspected directly, so the error is thrown again and caught by type.
// The pointer must not be null, as std::rethrow_exception requires.
HistoryPersistenceFailure historyPersistenceFailureFromError(const std::exception_ptr& error)
{
    using Kind = HistoryPersistenceFailure::Kind;
    try {
        std::rethrow_exception(error);
    } catch (const HistoryStoreError& storeError) {
        switch (storeError.kind()) {
        case HistoryStoreError::Kind::fileSystem:
            // Only this kind takes over the store's error number, which code() returns later.
            return HistoryPersistenceFailure::fileSystem(storeError.errorNumber());
        case HistoryStoreError::Kind::invalidDirectory:
            return {Kind::invalidDirectory};
        case HistoryStoreError::Kind::unsafeRecord:
            return {Kind::unsafeRecord};
        case HistoryStoreError::Kind::invalidRecord:
            return {Kind::invalidRecord};
        case HistoryStoreError::Kind::staleRecord:
            return {Kind::staleRecord};
        case HistoryStoreError::Kind::storageLimit:
            return {Kind::storageLimit};
        }
    } catch (...) {
    }
    // Reached for exceptions of other types, and for a store kind the switch does not list.
    return {Kind::other};
}

} // namespace lumaroo
