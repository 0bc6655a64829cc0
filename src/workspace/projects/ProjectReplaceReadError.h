#pragma once

#include <QList>
#include <QString>

#include <exception>
#include <stdexcept>

namespace lumaroo {

// The files of a project that a replace could not read as documents while it planned, each named by its path
// relative to the project with its own error, in the project's order. The plan refuses as a whole, so the
// user learns every file that stands in the way at once, not one per attempt.
class ProjectReplaceReadError final : public std::runtime_error {
public:
    struct File {
        QString relativePath;
        std::exception_ptr error;
    };

    explicit ProjectReplaceReadError(QList<File> files)
        : std::runtime_error("project files could not be read"), m_files(std::move(files))
    {
    }

    const QList<File>& files() const { return m_files; }

private:
    QList<File> m_files;
};

} // namespace lumaroo
