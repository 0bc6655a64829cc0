#pragma once

#include <QString>

#include <exception>
#include <string>

namespace lumaroo {

// A workspace step that failed for a reason already put into the user's language; what() is that text.
class MarkdownWorkspaceError final : public std::exception {
public:
    enum class Case { failed };
    static MarkdownWorkspaceError failed(const QString& description) { return MarkdownWorkspaceError(description); }

    Case errorCase() const { return Case::failed; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    explicit MarkdownWorkspaceError(const QString& description)
        : m_description(description), m_utf8(description.toStdString())
    {
    }
    QString m_description;
    std::string m_utf8;
};

} // namespace lumaroo
