#pragma once

#include <exception>

namespace lumaroo {

// Why the direct source controller refused or stopped. Carries no user-facing text: the views that show the
// controller choose their own messages.
class NativeEditingProbeError final : public std::exception {
public:
    enum class Case {
        inputInProgress,        // a composition is open or the view shows marked text
        unconfirmedNativeEdit,  // the view disagrees with the session, or a change is still unconfirmed
        unsupportedReplacement, // a carriage return, not exactly one range, or a change outside the composition
        detachedEditor,         // no text view is attached
        suspendedForHandoff,    // undo or redo asked of a suspended controller
    };

    explicit NativeEditingProbeError(Case errorCase) : m_case(errorCase) {}

    Case errorCase() const { return m_case; }
    const char* what() const noexcept override;

    bool operator==(const NativeEditingProbeError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

} // namespace lumaroo
