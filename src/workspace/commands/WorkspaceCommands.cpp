// The command targets' own state, the file manager's reveal, and the guard most commands share.

#include "workspace/commands/WorkspaceCommands.h"

#include "workspace/commands/FileManagerReveal.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

// Keeps what the command targets share: the context, defaults, build settings and components are
// held by reference, so they must outlive this object, while the callbacks are moved in and owned.
WorkspaceCommands::WorkspaceCommands(const WorkspaceContext& context, const UserDefaults& defaults,
                                     const BuildSettings& build, Components components, Callbacks callbacks)
    : m_context(context), m_defaults(defaults), m_build(build), m_components(components),
      m_callbacks(std::move(callbacks))
{
}

WorkspaceCommands::~WorkspaceCommands() = default;

void WorkspaceCommands::showInFileManager(const QUrl& url, std::function<void()> shown)
{
    // A revealer set from outside returns nothing, so it counts as having succeeded: shown runs
    // straight after it and no failure is reported.
    if (m_fileManagerRevealer) {
        m_fileManagerRevealer(url);
        if (shown)
            shown();
        return;
    }
    // An empty optional means the item was shown; otherwise it carries the reason that goes into
    // the status line.
    revealInFileManager(url, &m_lifetime, [this, url, shown](const std::optional<QString>& failure) {
        if (!failure) {
            if (shown)
                shown();
            return;
        }
        m_context.setStatusMessage(m_context.localization().localizedFormat(QStringLiteral("status.revealFailed"),
                                                                            {lastPathComponent(url), *failure}));
    });
}

bool WorkspaceCommands::confirmActiveEditorContent()
{
    // True without an active tab, so a command that needs a document must check for one
    // separately.
    const std::optional<QUuid> active = m_context.tabs().activeSessionID();
    return !active || m_callbacks.confirmEditorContent(*active);
}

} // namespace lumaroo
