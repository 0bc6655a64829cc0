// The command targets' own state, the file manager's reveal, and the guard most commands share.

#include "workspace/commands/WorkspaceCommands.h"

#include "workspace/commands/FileManagerReveal.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

WorkspaceCommands::WorkspaceCommands(const WorkspaceContext& context, const UserDefaults& defaults,
                                     const BuildSettings& build, Components components, Callbacks callbacks)
    : m_context(context), m_defaults(defaults), m_build(build), m_components(components),
      m_callbacks(std::move(callbacks))
{
}

WorkspaceCommands::~WorkspaceCommands() = default;

void WorkspaceCommands::showInFileManager(const QUrl& url) const
{
    if (m_fileManagerRevealer)
        m_fileManagerRevealer(url);
    else
        revealInFileManager(url);
}

bool WorkspaceCommands::confirmActiveEditorContent()
{
    const std::optional<QUuid> active = m_context.tabs().activeSessionID();
    return !active || m_callbacks.confirmEditorContent(*active);
}

} // namespace lumaroo
