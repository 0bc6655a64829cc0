// Granting the folder a document's images need, and reloading every image with another try at the
// folder bookmarks that did not resolve at launch.

#include "workspace/commands/WorkspaceCommands.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/ContentActionOrigin.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QPointer>

namespace lumaroo {

// Asks for image access in two stages. The installed authorisation service goes first; only if it
// presented nothing, found no unreadable image and the document has no image base folder does a
// plain folder panel follow. Around that panel the document's revision and the action's origin are
// recorded and compared, so a grant is registered only for the document and text it was asked for.
// Reloading images is independent of this and asks for nothing.
void WorkspaceCommands::authorizeImageAccess()
{
    const WorkspaceTabs& tabs = m_context.tabs();
    if (tabs.sessions().isEmpty() || !m_services.presentImageAuthorization)
        return;
    // A copy, so the service and the base-folder check below speak of the same document even if
    // the active tab changes during the call.
    const DocumentSession active = tabs.activeSession();
    const ImageAuthorizationAttempt attempt = m_services.presentImageAuthorization(active.id);
    if (attempt.presented)
        return;
    if (attempt.referencedImageLacksAccess || m_components.assets.imageBaseDirectoryForSession(active))
        return;

    // The document has no folder of its own: any folder the user grants will do.
    const std::optional<qsizetype> index = tabs.activeSessionIndex();
    // The active tab is read anew after the service call, and its index and ID must agree before
    // the document is used.
    if (!tabs.activeSessionID() || !index || tabs.sessions()[*index].id != *tabs.activeSessionID())
        return;
    const QUuid documentID = *tabs.activeSessionID();
    // Empty when the document is no longer active or no longer open, so comparing revisions also
    // notices a tab switch or a closed tab.
    const auto revisionNow = [&tabs, documentID]() -> std::optional<MarkdownWorkspaceEditingState::EditorRevision> {
        if (tabs.activeSessionID() != documentID)
            return std::nullopt;
        for (const DocumentSession& session : tabs.sessions()) {
            if (session.id == documentID)
                return session.editingState.currentRevision();
        }
        return std::nullopt;
    };
    const auto before = revisionNow();
    if (!m_callbacks.confirmEditorContent(documentID))
        return;
    const auto confirmed = revisionNow();
    // If folding the editors in changed the revision, or input is still pending, the command stops
    // before showing a panel.
    if (!before || confirmed != before || tabs.activeSession().hasPendingEditorInput)
        return;

    const ContentActionOrigin origin = m_callbacks.captureContentActionOrigin();
    const auto expected = revisionNow();
    Dialogs::FolderChoice panel;
    panel.title = localizedString(QStringLiteral("panel.assetFolderPermission.title"));
    panel.message = m_context.localization().localizedFormat(QStringLiteral("panel.assetFolderPermission.message"),
                                                             {m_callbacks.tabTitle(tabs.activeSession())});
    panel.prompt = localizedString(QStringLiteral("button.grantAccess"));
    panel.startingFolder = m_callbacks.panelStartingFolder();
    panel.canCreateDirectories = false;
    const QPointer<QObject> alive(&m_lifetime);
    const std::optional<QUrl> folder = m_context.dialogs().chooseFolder(panel);
    if (!alive || !folder)
        return;
    if (!m_callbacks.verifyContentActionOrigin(origin))
        return;
    // An edit made while the panel was open gives a different revision: the chosen folder is then
    // not registered, and the user is told why.
    if (!expected || revisionNow() != expected) {
        m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.changedDuringAction")));
        return;
    }
    m_callbacks.registerAssetFolderAccess(*folder);
    m_context.setStatusMessage(m_context.localization().localizedFormat(
        QStringLiteral("status.imageFolderPermissionGranted"), {lastPathComponent(*folder)}));
}

void WorkspaceCommands::refreshImages()
{
    if (m_context.tabs().sessions().isEmpty())
        return;
    WorkspaceAssets& assets = m_components.assets;
    // Raised before the refresh is scheduled, so that the refresh already finds the new revision.
    assets.setImageResourceRevision(assets.imageResourceRevision() + 1);
    m_components.derivedState.scheduleDerivedStateRefresh(false, true);
    m_context.setStatusMessage(localizedString(QStringLiteral("status.image.refreshed")));
    m_callbacks.resolvePendingAssetFolderBookmarks();
}

} // namespace lumaroo
