#pragma once

#include <exception>

namespace lumaroo {

// Why the editing coordinator refused. Only `sessionTransferred` is raised here; the other cases belong to the
// saving and handing out of a session that this system does not do.
class MacDocumentEditingCoordinatorError final : public std::exception {
public:
    enum class Case { sessionTransferred, unsavedChanges, invalidOpenResult, saveAcknowledgementRejected };

    explicit MacDocumentEditingCoordinatorError(Case errorCase) : m_case(errorCase) {}

    Case errorCase() const { return m_case; }
    const char* what() const noexcept override;

    bool operator==(const MacDocumentEditingCoordinatorError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

} // namespace lumaroo
