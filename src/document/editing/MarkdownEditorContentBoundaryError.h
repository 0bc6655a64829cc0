#pragma once

#include <QtGlobal>

#include <exception>

namespace lumaroo {

// Why the editor content boundary, or an editor taking part in it, refused. Carries no text for the
// user: callers turn the case into their own status message.
class MarkdownEditorContentBoundaryError final : public std::exception {
public:
    enum class Case {
        inputInProgress,          // an input-method composition is open
        editorUnavailable,        // an editor has gone, or the registry changed while an operation ran
        unconfirmedNativeText,    // text not in a confirmed state, a carriage return, a patch that does not fit
        wrongDocument,            // a snapshot of another document
        divergentEditors,         // two editors show different text, or another has pending input
        workspaceChanged,         // the acknowledged text is not the workspace's, or a caller's check refused
        invalidSelection,         // outside its text, or splitting a surrogate pair
        reentrantRequest,         // an operation for the document is already running
        detachedUnconfirmedInput, // the document has detached input, or a review is no longer valid
    };

    explicit MarkdownEditorContentBoundaryError(Case errorCase) : m_case(errorCase) {}

    Case errorCase() const { return m_case; }
    const char* what() const noexcept override;

    bool operator==(const MarkdownEditorContentBoundaryError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

size_t qHash(MarkdownEditorContentBoundaryError::Case errorCase, size_t seed = 0) noexcept;

} // namespace lumaroo
