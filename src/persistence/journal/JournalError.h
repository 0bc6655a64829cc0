#pragma once

#include <exception>
#include <string>

namespace lumaroo {

// The one error of the pending-save journal.
class JournalError final : public std::exception {
public:
    enum class Kind {
        fileSystem,                 // a system call failed; errorNumber() holds its errno
        invalidDirectory,           // the journal was made with a URL that is no file URL or a limit not above zero
        unsafePermissions,          // the folder or a record is not private to the user, or not a plain file
        invalidRecord,              // a record fails a validity rule
        unsupportedVersion,         // a record's format version is not 1
        requestCollision,           // a different record exists for the same request
        storageLimit,               // a record, the entry count or the total size is beyond the limits
        staleRecord,                // an entry changed while it was examined or before it was acted on
        unsupportedRecordOperation, // the entry cannot be removed or exported, or is no record at all
        unsafeExportDestination,    // an export would land inside the journal or on a protected file
    };

    // Which limit a storageLimit refusal met, so that the workspace can tell a full journal (which
    // blocks every save until the user clears records in the recovery manager) from one oversized
    // record or link.
    enum class Limit { none, recordTooLarge, tooManyEntries, tooManyBytes, linkTooLong };

    explicit JournalError(Kind kind);
    static JournalError fileSystem(int errorNumber);
    static JournalError storageLimit(Limit limit);

    Kind kind() const { return m_kind; }
    int errorNumber() const { return m_errorNumber; }
    Limit limit() const { return m_limit; }
    // No new record fits until records are removed.
    bool isJournalFull() const
    {
        return m_kind == Kind::storageLimit && (m_limit == Limit::tooManyEntries || m_limit == Limit::tooManyBytes);
    }

    const char* what() const noexcept override { return m_message.c_str(); }

    friend bool operator==(const JournalError& a, const JournalError& b)
    {
        return a.m_kind == b.m_kind && a.m_errorNumber == b.m_errorNumber && a.m_limit == b.m_limit;
    }

private:
    JournalError(Kind kind, int errorNumber, Limit limit);

    Kind m_kind;
    int m_errorNumber = 0;
    Limit m_limit = Limit::none;
    std::string m_message;
};

} // namespace lumaroo
