#pragma once

#include <exception>

namespace lumaroo {

// Why an editing session refused an edit, an undo or redo, a save request or a file snapshot.
// Compared by case.
class MarkdownEditingSessionError final : public std::exception {
public:
    enum class Case {
        // The buffer and the history disagree about the text; the session must be replaced.
        inconsistentText,
        missingRawHistory,
        missingDestination,
        saveInProgress,
        needsDiskReconciliation,
        copyWouldReplaceSource,
        invalidSaveReceipt,
        baselineBelongsToAnotherFile,
    };

    explicit MarkdownEditingSessionError(Case errorCase) : m_case(errorCase) {}

    Case errorCase() const { return m_case; }
    const char* what() const noexcept override;

    bool operator==(const MarkdownEditingSessionError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

} // namespace lumaroo
