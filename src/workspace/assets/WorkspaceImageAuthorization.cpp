// Remembering the folder a document's images are read from: what must become readable, the folder panel,
// and what the user's choice means for the document as it was when the panel opened.

#include "workspace/assets/WorkspaceAssets.h"

#include "document/session/MarkdownFileURL.h"
#include "markdown/syntax/MarkdownImageDestinations.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "workspace/assets/ProjectedImageDestinations.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceFileTests.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QPointer>

#include <algorithm>

namespace lumaroo {

namespace {

// Dropping the name and then the slash turns "/notes/img/a.png" into "/notes/img". A URL that ends
// in a slash has no name to drop, so a folder must be passed without its trailing slash to get the
// folder above it.
QUrl parentFolder(const QUrl& url)
{
    return standardizedFileURL(url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash));
}

// The folder beside the tab's file (or the file it was recovered from), else the project's when the caller
// lets the project stand for the tab.
std::optional<QUrl> documentImageFolder(const DocumentSession& session, const std::optional<ProjectFolder>& project)
{
    const std::optional<QUrl> source = session.fileURL ? session.fileURL : session.recoverySourceURL;
    if (source)
        return parentFolder(*source);
    // The project comes last, so a saved or recovered document keeps its own folder even while a
    // project is selected elsewhere.
    if (project)
        return standardizedFileURL(project->url);
    return std::nullopt;
}

} // namespace

// This is the base against which referencedDestinationResolves looks up a tab's image links. A
// background tab with neither a file nor a recovery source gets nullopt even while a project is
// selected.
std::optional<QUrl> WorkspaceAssets::imageBaseDirectoryForSession(const DocumentSession& session) const
{
    // A background draft has no folder: the project is the active tab's alone.
    const bool isActive = m_context.tabs().activeSessionID() == session.id;
    return documentImageFolder(session, isActive ? m_components.projects.selectedProject() : std::nullopt);
}

// Reads the session's text afresh on each call, so the same test serves twice: when a request is
// built, and again after the panel has closed.
bool WorkspaceAssets::referencedDestinationResolves(const std::optional<QString>& destination, const QUrl& target,
                                                    const DocumentSession& session) const
{
    // A request for a whole folder names no single image, so there is no reference that could have
    // gone away.
    if (!destination)
        return true;
    // Both sides are standardized and compared by path alone, so two spellings of one location
    // still match.
    const QString targetPath = standardizedFileURL(target).path();
    const QList<QUrl> files =
        collectLocalFileReferenceURLs(session.text(), imageBaseDirectoryForSession(session), destination);
    return std::any_of(files.cbegin(), files.cend(),
                       [&targetPath](const QUrl& file) { return standardizedFileURL(file).path() == targetPath; });
}

// Notes the active document, lets the editor hand over its input, and then looks everything up
// again before building the request. Each check that fails gives nullopt, so a request that exists
// describes a document that was settled and still referred to the target.
std::optional<WorkspaceAssets::ImageDirectoryAuthorizationRequest>
WorkspaceAssets::makeImageDirectoryAuthorizationRequest(const QUrl& target,
                                                        const std::optional<QString>& referencedDestination,
                                                        bool isDirectoryTarget)
{
    if (m_context.tabs().sessions().isEmpty() || !m_context.tabs().activeSessionID())
        return std::nullopt;
    const QUuid documentID = *m_context.tabs().activeSessionID();
    const std::optional<qsizetype> before = indexOfSession(m_context.tabs().sessions(), documentID);
    if (!before)
        return std::nullopt;
    // Taken before the editor is asked to confirm, because afterwards there would be nothing to
    // compare the owner with.
    const MarkdownWorkspaceEditingState::EditorRevision noted =
        m_context.tabs().sessions()[*before].editingState.currentRevision();

    // The callback can run other code, so its success alone is not enough: the same tab must still
    // be the active one afterwards.
    if (!m_callbacks.confirmEditorContent(documentID) || m_context.tabs().activeSessionID() != documentID)
        return std::nullopt;
    // The position found earlier may no longer fit once the callback has run, so the tab is
    // searched for again by its id.
    const std::optional<qsizetype> index = indexOfSession(m_context.tabs().sessions(), documentID);
    if (!index)
        return std::nullopt;
    const DocumentSession session = m_context.tabs().sessions()[*index];
    // Confirming may have written pending editor input, which moves the revision and the context on; the
    // document and its owner must still be the ones noted.
    const MarkdownWorkspaceEditingState::EditorRevision revision = session.editingState.currentRevision();
    // Only document and owner are compared here, as the revision itself may move. Input still
    // pending would be refused by resolveImageDirectoryAuthorization anyway, so no panel is shown
    // for it.
    if (revision.documentID != noted.documentID || revision.ownerID != noted.ownerID || session.hasPendingEditorInput)
        return std::nullopt;

    const QUrl standardizedTarget = standardizedFileURL(target);
    if (!referencedDestinationResolves(referencedDestination, standardizedTarget, session))
        return std::nullopt;
    // For the image "/notes/img/a.png" the expected folder is "/notes/img"; a folder target is
    // itself the expected folder.
    const QUrl expected = isDirectoryTarget ? standardizedTarget : parentFolder(standardizedTarget);
    if (expected.path().isEmpty())
        return std::nullopt;
    // The request carries the revision read after confirming. Storing the earlier one would make
    // text written by the confirmation look like a change made while the panel was open.
    return ImageDirectoryAuthorizationRequest{m_callbacks.captureContentActionOrigin(),
                                              revision,
                                              standardizedTarget,
                                              expected,
                                              isDirectoryTarget,
                                              referencedDestination};
}

// Sorts the panel's answer in a fixed order: cancelled, out of date, fitting folder, wrong folder.
// Only the fitting folder is registered; the other outcomes leave folder access as it was.
WorkspaceAssets::ImageDirectoryAuthorizationOutcome
WorkspaceAssets::resolveImageDirectoryAuthorization(const ImageDirectoryAuthorizationRequest& request,
                                                    const std::optional<QUrl>& chosen)
{
    using Case = ImageDirectoryAuthorizationOutcome::Case;
    // Cancelling returns before the document is checked, so the status message stays as it was.
    if (!chosen)
        return {Case::cancelled, {}, {}};

    // Whatever ran while the panel was up (typing, autosave, a tab switch) must have left the document as
    // the request saw it, or the folder would be remembered for images it no longer shows.
    const auto isCurrent = [&] {
        // With no active tab and no document in the origin, the two ids would compare equal. The
        // separate test of the origin's id is what allows it to be dereferenced below.
        if (!m_callbacks.verifyContentActionOrigin(request.origin) ||
            m_context.tabs().activeSessionID() != request.origin.documentID || !request.origin.documentID)
            return false;
        const std::optional<qsizetype> index = indexOfSession(m_context.tabs().sessions(), *request.origin.documentID);
        if (!index)
            return false;
        const DocumentSession& session = m_context.tabs().sessions()[*index];
        // Here the whole revision must match, unlike when the request was made, so a single edit
        // during the panel is enough to refuse the choice. The reference is looked up again as
        // well.
        return !session.hasPendingEditorInput && session.editingState.currentRevision() == request.editorRevision &&
               referencedDestinationResolves(request.referencedDestination, request.targetURL, session);
    };
    // Tested before the folder is judged, so even the right folder is not registered for a
    // document that has changed.
    if (!isCurrent()) {
        m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.changedDuringAction")));
        return {Case::staleContext, {}, {}};
    }

    // The chosen folder is tested against the target, not against the expected folder, so a folder
    // higher up also counts: for "/notes/img/a.png" both "/notes/img" and "/notes" are accepted.
    if (fileURLIsAncestor(*chosen, request.targetURL, request.isDirectoryTarget)) {
        m_callbacks.registerAssetFolderAccess(*chosen);
        m_context.setStatusMessage(m_context.localization().localizedFormat(
            QStringLiteral("status.imageFolderPermissionGranted"), {lastPathComponent(*chosen)}));
        return {Case::granted, *chosen, {}};
    }
    // The panel is not opened again; the message names the folder that was wanted so the user can
    // retry.
    const QString expectedName = lastPathComponent(request.expectedDirectory);
    m_context.setStatusMessage(m_context.localization().localizedFormat(
        QStringLiteral("status.assetFolderPermissionWrongFolder"), {expectedName}));
    return {Case::wrongDirectory, {}, expectedName};
}

// Returns true only when a fitting folder was registered. Cancelling, a changed document and a
// wrong folder all give false, and resolveImageDirectoryAuthorization has already set the status
// where one is due.
bool WorkspaceAssets::presentImageDirectoryPanel(const ImageDirectoryAuthorizationRequest& request)
{
    const QString expectedName = lastPathComponent(request.expectedDirectory);
    Dialogs::FolderChoice panel;
    panel.title = localizedString(QStringLiteral("panel.assetFolderPermission.title"));
    panel.message =
        m_context.localization().localizedFormat(QStringLiteral("panel.assetFolderPermission.message"), {expectedName});
    panel.prompt = localizedString(QStringLiteral("button.grantAccess"));
    // Opening in the parent with the folder's name proposed shows the expected folder selected.
    panel.startingFolder = parentFolder(request.expectedDirectory);
    panel.proposedName = expectedName;
    panel.canCreateDirectories = false;
    // This object may be destroyed while the panel is open. The pointer then becomes null, and it
    // must be tested before any member is used again.
    const QPointer<QObject> alive(&m_lifetime);
    const std::optional<QUrl> chosen = m_context.dialogs().chooseFolder(panel);
    if (!alive)
        return false;
    return resolveImageDirectoryAuthorization(request, chosen).outcomeCase ==
           ImageDirectoryAuthorizationOutcome::Case::granted;
}

// Looks for an image that cannot be read first and falls back to the document's folder as a whole.
// The flag in the result tells the caller whether a refused image was found, which holds even when
// the request beside it is empty.
WorkspaceAssets::ImageAccessRequest WorkspaceAssets::makeImageAccessRequestForActiveDocument(
    const std::optional<QUrl>& baseDirectory, const std::function<std::optional<QUrl>(const QString&)>& refusedImageURL)
{
    if (m_context.tabs().sessions().isEmpty())
        return {};
    const DocumentSession session = m_context.tabs().activeSession();
    // The project may be passed without a further test because the session here is the active one.
    const std::optional<QUrl> folder = documentImageFolder(session, m_components.projects.selectedProject());
    // A base given by the caller only changes how destinations are resolved; the fallback below
    // still asks for the document's own folder.
    const std::optional<QUrl> base = baseDirectory ? baseDirectory : folder;
    if (refusedImageURL) {
        for (const QString& destination : projectedImageFileURLs(session.text(), base)) {
            // The first refused image is the one asked about, even when the document moved on and no
            // request can be made for it any more.
            if (const std::optional<QUrl> refused = refusedImageURL(destination))
                return {makeImageDirectoryAuthorizationRequest(*refused, destination, false), true};
        }
    }
    if (!folder)
        return {};
    // Without a destination the reference check passes at once, and the folder is both the target
    // and the expected folder.
    return {makeImageDirectoryAuthorizationRequest(*folder, std::nullopt, true), false};
}

// Gives a URL only when the diagnosis is a denied permission. Other findings give nullopt, since
// granting a folder would not be the answer to them.
std::optional<QUrl>
WorkspaceAssets::permissionDeniedImageURL(const QString& destination,
                                          const std::optional<MacVisualImageResourceContext>& context) const
{
    if (!context)
        return std::nullopt;
    const FileAccessServices& access = m_context.fileAccess();
    const MacVisualImageAccess::AccessDiagnostic diagnosis =
        MacVisualImageAccess::diagnoseAccess(destination, *context, {access.startAccessing, access.stopAccessing});
    if (const auto* denied = std::get_if<MacVisualImageAccess::PermissionDenied>(&diagnosis))
        return denied->url;
    return std::nullopt;
}

} // namespace lumaroo
