#pragma once

#include "workspace/core/MarkdownWorkspace.h"

#include <QPointer>

namespace lumaroo {

// Holds the workspace's persisting flag for a store-changing recovery action, from construction to the end of the
// scope on every path; a workspace gone meanwhile has no flag left to clear.
class PersistingRecoveryHold final {
public:
    explicit PersistingRecoveryHold(MarkdownWorkspace& workspace) : m_workspace(&workspace)
    {
        workspace.setIsPersistingProjectedRecovery(true);
    }
    ~PersistingRecoveryHold()
    {
        if (m_workspace)
            m_workspace->setIsPersistingProjectedRecovery(false);
    }
    PersistingRecoveryHold(const PersistingRecoveryHold&) = delete;
    PersistingRecoveryHold& operator=(const PersistingRecoveryHold&) = delete;

private:
    QPointer<MarkdownWorkspace> m_workspace;
};

} // namespace lumaroo
