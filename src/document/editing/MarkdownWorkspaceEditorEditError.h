#pragma once

#include <QtGlobal>

#include <exception>

namespace lumaroo {

// Why the workspace editing-state gate refused an editor's change.
class MarkdownWorkspaceEditorEditError final : public std::exception {
public:
    enum class Case {
        wrongOwner,       // another owner, or a revision or transaction of another document
        staleContext,     // the picture the change was made from is older than the last accepted change
        selectionChanged, // the change started from another selection than the session's
    };

    explicit MarkdownWorkspaceEditorEditError(Case errorCase) : m_case(errorCase) {}

    Case errorCase() const { return m_case; }
    const char* what() const noexcept override;

    bool operator==(const MarkdownWorkspaceEditorEditError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

size_t qHash(MarkdownWorkspaceEditorEditError::Case errorCase, size_t seed = 0) noexcept;

} // namespace lumaroo
