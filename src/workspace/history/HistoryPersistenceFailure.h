#pragma once

#include <QString>

#include <exception>

namespace lumaroo {

// Why a history write did not store every tab it was given: the store's error kind, the errno of a
// failing system call, or `other` for anything that is not the store's own error (the folder could
// not be found, the checkpoint could not be made or did not restore).
struct HistoryPersistenceFailure {
    enum class Kind { fileSystem, staleRecord, storageLimit, invalidRecord, unsafeRecord, invalidDirectory, other };

    Kind kind = Kind::other;
    int errorNumber = 0; // fileSystem only

    static HistoryPersistenceFailure fileSystem(int errorNumber) { return {Kind::fileSystem, errorNumber}; }

    // The case name, as the log line and the failure-kind localisation key spell it.
    QString typeName() const;
    // The errno for fileSystem; 1 to 5 for the store's other cases in their order; 0 for other.
    long code() const;
    // "history.persistence.failureKind." followed by the case name.
    QString localizationKey() const;

    bool operator==(const HistoryPersistenceFailure&) const = default;
};

// The failure a write reports for an error thrown while it ran.
HistoryPersistenceFailure historyPersistenceFailureFromError(const std::exception_ptr& error);

} // namespace lumaroo
