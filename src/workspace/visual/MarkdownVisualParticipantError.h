#pragma once

#include <exception>

namespace lumaroo {

// Why the visual editor's participant, or its surface on its behalf, refused.
class MarkdownVisualParticipantError final : public std::exception {
public:
    enum class Case {
        suspended,                   // suspended or not registered
        ownerChanged,                // the owner's revision, source or selection is not the expected one
        unconfirmedInput,            // the view shows something other than expected, or the participant is busy
        unexpectedAcknowledgement,   // an acknowledgement does not match the staged edit
        unsupportedDisplayChange,    // a display change that is not exactly one source edit
        submissionAlreadyInProgress, // a staged edit, a composition or a submission is under way
    };

    explicit MarkdownVisualParticipantError(Case errorCase) : m_case(errorCase) {}

    Case errorCase() const { return m_case; }
    const char* what() const noexcept override;

    bool operator==(const MarkdownVisualParticipantError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

} // namespace lumaroo
