#pragma once

#include <exception>

namespace lumaroo {

// Why switching a tab between its source and visual editor, or an editor's part in it, refused.
class MacEditorRouteError final : public std::exception {
public:
    enum class Case {
        unavailable,          // no editor to switch to, or the route is invalidated or busy
        transitionInProgress, // another switch is running
        ownerChanged,         // the document moved on while the switch waited
        unconfirmedInput,     // an editor holds input the owner has not confirmed
        unsupportedSelection, // the selection cannot be carried over
    };

    explicit MacEditorRouteError(Case errorCase) : m_case(errorCase) {}

    Case errorCase() const { return m_case; }
    const char* what() const noexcept override;

    bool operator==(const MacEditorRouteError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

} // namespace lumaroo
