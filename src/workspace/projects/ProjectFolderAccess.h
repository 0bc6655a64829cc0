#pragma once

#include "workspace/core/FileAccessServices.h"

#include <QUrl>

namespace lumaroo {

// Security-scoped access to the project folder for the span of one step, ended only when it started.
class ProjectFolderAccess final {
public:
    ProjectFolderAccess(const FileAccessServices& access, const QUrl& folder)
        : m_access(access), m_folder(folder), m_started(access.startAccessing(folder))
    {
    }
    ~ProjectFolderAccess()
    {
        if (m_started)
            m_access.stopAccessing(m_folder);
    }
    ProjectFolderAccess(const ProjectFolderAccess&) = delete;
    ProjectFolderAccess& operator=(const ProjectFolderAccess&) = delete;

private:
    const FileAccessServices& m_access;
    QUrl m_folder;
    bool m_started = false;
};

} // namespace lumaroo
