#pragma once

#include "document/session/MarkdownFileMoveRecovery.h"
#include "document/session/MarkdownFileWriteRecovery.h"

#include <exception>
#include <optional>
#include <variant>

namespace lumaroo {

// Why the file store refused or could not finish a read, save or move. It carries no text for the
// user: the workspace turns each case into its own status or alert. Three cases carry the evidence
// that lets the user recover what may be lost.
class MarkdownFileStoreError final : public std::exception {
public:
    enum class Case {
        writtenContentChanged,
        moveCompletedButUnverified,
        moveOutcomeUncertain,
        notAFileURL,
        baselineBelongsToAnotherFile,
        destinationAlreadyExists,
        baselineUnavailable,
        accessDenied,
        externalChange,
        invalidUTF8,
        coordinationDidNotRun,
        moveDestinationMatchesSource,
    };

    // The cases without evidence.
    explicit MarkdownFileStoreError(Case errorCase);
    static MarkdownFileStoreError writtenContentChanged(MarkdownFileWriteRecovery recovery);
    static MarkdownFileStoreError moveCompletedButUnverified(MarkdownFileMoveRecovery recovery);
    static MarkdownFileStoreError moveOutcomeUncertain(MarkdownFileMoveRecovery recovery);

    Case errorCase() const { return m_case; }
    // The evidence of writtenContentChanged; absent for every other case.
    const MarkdownFileWriteRecovery* writeRecovery() const
    {
        return std::get_if<MarkdownFileWriteRecovery>(&m_payload);
    }
    // The evidence of moveCompletedButUnverified and moveOutcomeUncertain; absent for every other case.
    const MarkdownFileMoveRecovery* moveRecovery() const { return std::get_if<MarkdownFileMoveRecovery>(&m_payload); }

    // The case's name, for logs.
    static const char* caseName(Case errorCase);
    const char* what() const noexcept override;

    bool operator==(const MarkdownFileStoreError& other) const
    {
        return m_case == other.m_case && m_payload == other.m_payload;
    }

private:
    using Payload = std::variant<std::monostate, MarkdownFileWriteRecovery, MarkdownFileMoveRecovery>;
    MarkdownFileStoreError(Case errorCase, Payload payload);

    Case m_case;
    Payload m_payload;
};

} // namespace lumaroo
