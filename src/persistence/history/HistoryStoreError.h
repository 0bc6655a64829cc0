#pragma once

#include <QString>

#include <exception>
#include <string>

namespace lumaroo {

// The one error of the history record stores (document history and projected-input evidence).
// Its description is the case name, and for fileSystem the case name with the errno in
// parentheses, as in "fileSystem(13)": that text is what an inventory issue gives as its reason.
class HistoryStoreError final : public std::exception {
public:
    enum class Kind {
        fileSystem,       // a system call on the folder or a record failed; errorNumber() holds its errno
        invalidDirectory, // the store was made with a URL that is no local file
        unsafeRecord,     // the folder or a record is not private to the user, not a plain file, or linked twice
        invalidRecord,    // a record breaks a rule of the format, or a write meets a damaged record of its document
        staleRecord,      // a record changed while read, is no longer the one the caller holds, or a write is older
        storageLimit,     // a record, a context value, the folder or the sum of sizes is beyond a limit
    };

    explicit HistoryStoreError(Kind kind);
    static HistoryStoreError fileSystem(int errorNumber);

    Kind kind() const { return m_kind; }
    int errorNumber() const { return m_errorNumber; }
    QString description() const { return QString::fromStdString(m_description); }
    const char* what() const noexcept override { return m_description.c_str(); }

    friend bool operator==(const HistoryStoreError& a, const HistoryStoreError& b)
    {
        return a.m_kind == b.m_kind && a.m_errorNumber == b.m_errorNumber;
    }

private:
    HistoryStoreError(Kind kind, int errorNumber);

    Kind m_kind;
    int m_errorNumber = 0;
    std::string m_description;
};

} // namespace lumaroo
