// Granting the folder a document's images need, and reloading every image with another try at the
// folder bookmarks that did not resolve at launch.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QPointer>

namespace lumaroo {

// Lets the user grant a folder for a document's images. The authorization hook goes first; the
// plain folder panel follows only when the hook presented nothing, reported no referenced image
// without access, and the document has no image base folder.
void MarkdownWorkspace::authorizeImageAccess()
{
    if (m_tabs->sessions().isEmpty() || !commandServices.presentImageAuthorization)
        return;
    const DocumentSession active = activeSession();
    const ImageAuthorizationAttempt attempt = commandServices.presentImageAuthorization(active.id);
    if (attempt.presented)
        return;
    if (attempt.referencedImageLacksAccess || m_assets->imageBaseDirectoryForSession(active))
        return;

    // The document has no folder of its own: any folder the user grants will do.
    const std::optional<qsizetype> index = activeSessionIndex();
    // The index and the active ID must name the same session; otherwise it is unclear which
    // document the grant is for.
    if (!m_tabs->activeSessionID() || !index || m_tabs->sessions()[*index].id != *m_tabs->activeSessionID())
        return;
    const QUuid documentID = *m_tabs->activeSessionID();
    // Gives the document's current revision, or nothing once another tab is active or the session
    // is gone.
    const auto revisionNow = [this, documentID]() -> std::optional<MarkdownWorkspaceEditingState::EditorRevision> {
        if (m_tabs->activeSessionID() != documentID)
            return std::nullopt;
        for (const DocumentSession& session : m_tabs->sessions()) {
            if (session.id == documentID)
                return session.editingState.currentRevision();
        }
        return std::nullopt;
    };
    // Read on both sides of the confirmation: if confirming changes the revision, or input is
    // still pending, the command stops before showing a panel.
    const auto before = revisionNow();
    if (!confirmEditorContent(documentID, true))
        return;
    const auto confirmed = revisionNow();
    if (!before || confirmed != before || activeSession().hasPendingEditorInput)
        return;

    const ContentActionOrigin origin = captureContentActionOrigin();
    // A fresh reading just before the panel opens, to compare with the one taken after it closes.
    const auto expected = revisionNow();
    Dialogs::FolderChoice panel;
    panel.title = localizedString(QStringLiteral("panel.assetFolderPermission.title"));
    panel.message = m_services.localization.localizedFormat(QStringLiteral("panel.assetFolderPermission.message"),
                                                            {tabTitle(activeSession())});
    panel.prompt = localizedString(QStringLiteral("button.grantAccess"));
    panel.startingFolder = m_documentSaves->panelStartingFolder();
    // The panel is for granting an existing folder, not for making one.
    panel.canCreateDirectories = false;
    const QPointer<MarkdownWorkspace> workspace(this);
    const std::optional<QUrl> folder = m_services.dialogs.chooseFolder(panel);
    if (!workspace || !folder)
        return;
    // Checked before the revision, so a changed origin ends the command without the message below.
    if (!verifyContentActionOrigin(origin))
        return;
    // The first test is needed because two empty revisions would compare equal and pass as
    // unchanged.
    if (!expected || revisionNow() != expected) {
        setStatusMessage(localizedString(QStringLiteral("editor.content.changedDuringAction")));
        return;
    }
    registerAssetFolderAccess(*folder);
    setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.imageFolderPermissionGranted"),
                                                             {lastPathComponent(*folder)}));
}

void MarkdownWorkspace::refreshImages()
{
    if (m_tabs->sessions().isEmpty())
        return;
    // Each refresh gives a new number, 4 becoming 5 for instance, so images loaded under the old
    // one can be told apart.
    m_assets->setImageResourceRevision(m_assets->imageResourceRevision() + 1);
    m_derivedState->scheduleDerivedStateRefresh(false, true);
    setStatusMessage(localizedString(QStringLiteral("status.image.refreshed")));
    // Runs after the refresh has been scheduled and reported, so the command does not wait for
    // bookmarks before giving its answer.
    resolvePendingAssetFolderBookmarks();
}

} // namespace lumaroo
