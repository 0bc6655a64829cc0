#pragma once

#include <QString>

#include <exception>

namespace lumaroo {

// Why a planned image-reference repair was not written into a document.
class MarkdownImageReferenceRepairError final : public std::exception {
public:
    enum class Case {
        lineEndingsWouldChange, // the edit would add, remove or change a line break of the file's bytes
    };

    explicit MarkdownImageReferenceRepairError(Case errorCase) : m_case(errorCase) {}

    Case errorCase() const { return m_case; }
    // The user's sentence, in the application's language.
    QString errorDescription() const;
    const char* what() const noexcept override;

    bool operator==(const MarkdownImageReferenceRepairError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

} // namespace lumaroo
