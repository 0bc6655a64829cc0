// The visual editor's images: the resource context a document's images are read with, images pasted or
// dropped into the visual editor, the staged images of a rich paste, and what an image that cannot be shown
// tells the user.

#include "workspace/assets/WorkspaceAssets.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/localization/Localization.h"
#include "workspace/assets/MarkdownImageImport.h"
#include "workspace/assets/MarkdownImageReference.h"
#include "workspace/assets/MarkdownWorkspaceError.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QThread>

#include <algorithm>
#include <type_traits>
#include <variant>

namespace lumaroo {

namespace {

// A rich paste carries at most this many images, each of at most this many bytes: enough for a pasted
// screenshot or two, never a paste that fills the disk.
constexpr qsizetype largestStagedImageCount = 8;
// That is 32 * 1024 * 1024 bytes for one image, so a full paste of eight can reach 256 MiB.
constexpr qsizetype largestStagedImageBytes = 33554432;

// The folder of a file in the form every image base folder takes: clean, with a trailing "/".
QUrl folderURL(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    // The trailing "/" matters when a relative address is resolved against the folder: without it
    // the last folder name would be dropped. "/notes/img/" is cleaned to "/notes/img" and gets its
    // slash back, while the root is already "/" and gets no second one.
    return QUrl::fromLocalFile(clean.endsWith(u'/') ? clean : clean + u'/');
}

QUrl containingFolderURL(const QUrl& fileURL)
{
    // The step up is done on the text alone, so the file need not exist: "/notes/a.md/.." is
    // cleaned to "/notes" and becomes "/notes/".
    return folderURL(fileURL.toLocalFile() + QStringLiteral("/.."));
}

// The path with no trailing "/" (the root keeps its own), so that "/" can be appended to test containment.
QString pathWithoutTrailingSlash(const QUrl& url)
{
    QString path = standardizedFileURL(url).path();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// Both sides of a comparison go through this, so two spellings of one path do not count as a
// change. A missing address stays missing and equals only another missing one.
std::optional<QUrl> standardized(const std::optional<QUrl>& url)
{
    return url ? std::optional<QUrl>(standardizedFileURL(*url)) : std::nullopt;
}

MarkdownWorkspaceError changedDuringAction()
{
    return MarkdownWorkspaceError::failed(localizedString(QStringLiteral("editor.content.changedDuringAction")));
}

// The addresses are compared exactly as they are, so both locations must come from
// imageAssetDirectory() and be kept unaltered in between.
bool sameLocation(const WorkspaceAssets::ImageAssetLocation& a, const WorkspaceAssets::ImageAssetLocation& b)
{
    return a.assetDirectory == b.assetDirectory && a.assetParentDirectory == b.assetParentDirectory;
}

} // namespace

// Throws unless the document is the active one and no file move is running. Callers that go on to
// look the session up by its ID pass requirePresence, so that the lookup cannot come back empty.
void WorkspaceAssets::requireVisualImageDocument(const QUuid& documentID, bool requirePresence) const
{
    if (m_components.fileOperations.isFileMoveInProgress() || m_context.tabs().activeSessionID() != documentID ||
        (requirePresence && !indexOfSession(m_context.tabs().sessions(), documentID)))
        throw changedDuringAction();
}

void WorkspaceAssets::requireMainThread() const
{
    // The thread m_lifetime belongs to stands for the main thread. A wrong thread is a programming
    // error, so it ends the program instead of throwing something a caller could catch and report.
    if (QThread::currentThread() != m_lifetime.thread())
        qFatal("The visual editor's image paste was called off the main thread");
}

// This only builds the text of the reference; putting it into the document is left to whoever
// asked for it.
QString WorkspaceAssets::visualImageReference(const QUrl& writtenFile, const std::optional<QString>& altText) const
{
    return MarkdownImageReference::markdownImageReference(altText, imageDestination(writtenFile),
                                                          localizedString(QStringLiteral("image.alt")));
}

std::optional<QUrl> WorkspaceAssets::standardizedProjectURL() const
{
    const std::optional<ProjectFolder>& project = m_components.projects.selectedProject();
    return project ? std::optional<QUrl>(standardizedFileURL(project->url)) : std::nullopt;
}

// Empty only when no open session has this ID. A context can still come back without a base
// folder, namely for an unsaved draft to which no project applies.
std::optional<MacVisualImageResourceContext> WorkspaceAssets::imageResourceContext(const QUuid& documentID) const
{
    const std::optional<qsizetype> index = indexOfSession(m_context.tabs().sessions(), documentID);
    if (!index)
        return std::nullopt;
    const DocumentSession& session = m_context.tabs().sessions()[*index];
    // A tab reopened from a recovery record and not saved yet still belongs beside the file it came from.
    const std::optional<QUrl> documentURL = session.fileURL ? session.fileURL : session.recoverySourceURL;

    // A background draft does not borrow the project: only the draft being worked on writes its images there.
    const std::optional<ProjectFolder>& project = m_components.projects.selectedProject();
    // A document with an address must lie inside the project folder. The "/" added to the prefix
    // keeps neighbours out: with the project at "/work/notes", "/work/notes/sub/a.md" matches and
    // "/work/notes-old/a.md" does not.
    bool projectApplies = false;
    if (project) {
        if (documentURL)
            projectApplies =
                standardizedFileURL(*documentURL).path().startsWith(pathWithoutTrailingSlash(project->url) + u'/');
        else
            projectApplies = m_context.tabs().activeSessionID() == documentID;
    }

    // The document's own folder wins over the project: "/work/notes/sub/a.md" gets the base
    // "/work/notes/sub/" even when the project is "/work/notes". The base has to be set before the
    // access addresses are gathered, because imageAccessURLs takes it as an argument.
    MacVisualImageResourceContext context;
    if (documentURL)
        context.baseURL = containingFolderURL(*documentURL);
    else if (projectApplies)
        context.baseURL = folderURL(project->url.toLocalFile());
    context.accessURLs = session.fileAccessURLs() + m_callbacks.imageAccessURLs(context.baseURL, session.text());
    if (projectApplies)
        context.accessURLs.append(project->url);
    context.resourceRevision = m_imageResourceRevision;
    return context;
}

QString WorkspaceAssets::importVisualPastedImage(const QImage& image, const QUuid& documentID)
{
    // Presence in the session list is not asked for, since nothing here looks the session up by
    // its ID.
    requireVisualImageDocument(documentID, false);
    const QUrl written =
        performAssetFolderWrite({}, true, [&](const QUrl& folder) { return writePastedImage(image, folder); });
    return visualImageReference(written, localizedString(QStringLiteral("image.alt")));
}

QString WorkspaceAssets::importVisualImageFile(const QUrl& url, const QUuid& documentID,
                                               const std::optional<QString>& altText)
{
    requireVisualImageDocument(documentID, false);
    const QUrl copy = importImageFileIntoAssetFolder(url);
    // The alternative text is worked out from the address the user's file came from, not from the
    // copy in the asset folder.
    return visualImageReference(
        copy, MarkdownImageReference::imageAltText(url, altText, localizedString(QStringLiteral("image.alt"))));
}

// Records the document, its file, the project and the asset folders at one moment.
// verifyVisualPasteAssetLocation later compares the same five values, so a value added here needs
// its check there.
MacVisualPasteAssetLocationReview WorkspaceAssets::visualPasteAssetLocationReview(const QUuid& documentID)
{
    requireMainThread();
    requireVisualImageDocument(documentID, true);
    const ImageAssetLocation location = imageAssetDirectory();
    MacVisualPasteAssetLocationReview review;
    review.documentID = documentID;
    review.fileURL = standardized(m_context.tabs().activeSession().fileURL);
    review.projectURL = standardizedProjectURL();
    review.assetDirectory = location.assetDirectory;
    review.assetParentDirectory = location.assetParentDirectory;
    return review;
}

void WorkspaceAssets::verifyVisualPasteAssetLocation(const MacVisualPasteAssetLocationReview& review)
{
    requireMainThread();
    // This comes first because the next check reads the active session, which is the reviewed
    // document only once the IDs are known to match.
    requireVisualImageDocument(review.documentID, true);
    if (standardized(m_context.tabs().activeSession().fileURL) != review.fileURL ||
        standardizedProjectURL() != review.projectURL)
        throw changedDuringAction();
    const ImageAssetLocation location = imageAssetDirectory();
    if (!sameLocation(location, {review.assetDirectory, review.assetParentDirectory}))
        throw changedDuringAction();
}

// Writes the images of a rich paste and returns one reference for each, in the order given. The
// state found at the start is checked before the first write, before each image and once more at
// the end; any difference throws.
QList<MacVisualStagedPasteAsset> WorkspaceAssets::stageVisualPasteImageAssets(
    const QList<QByteArray>& images, const QString& altText, const QUuid& documentID,
    const MarkdownWorkspaceEditingState::EditorRevision& revision, const std::function<void()>& validation)
{
    requireMainThread();
    // An empty paste ends here, before the caller's validation is ever run.
    if (images.isEmpty())
        return {};
    // Both limits are inclusive: eight images pass and nine do not. One empty or oversized image
    // refuses the whole paste, and does so before any file is written.
    const bool acceptable = images.size() <= largestStagedImageCount &&
                            std::all_of(images.cbegin(), images.cend(), [](const QByteArray& data) {
                                return !data.isEmpty() && data.size() <= largestStagedImageBytes;
                            });
    if (!acceptable)
        throw MarkdownWorkspaceError::failed(localizedString(QStringLiteral("editor.content.unconfirmed")));

    // Where the images go and whose they are, as the paste found them: every write compares against this.
    const std::optional<QUrl> fileURL = standardized(m_context.tabs().activeSession().fileURL);
    const std::optional<QUrl> projectURL = standardizedProjectURL();
    const ImageAssetLocation location = imageAssetDirectory();
    // Everything is captured by reference, so this function must not be kept beyond the present
    // call.
    const std::function<void()> verify = [&] {
        verifyVisualPasteStaging(validation, documentID, revision, fileURL, projectURL, location);
    };
    // The file address above was read from the active session without looking at its ID; this
    // check confirms that the session is the one the paste belongs to.
    verify();

    // One slot for each image, held outside the write callback so that a second run sees which
    // images are done and the handler below can tell whether any file was written.
    QList<std::optional<MacVisualStagedPasteAsset>> results(images.size());
    try {
        performAssetFolderWrite(verify, true, [&](const QUrl& folder) {
            writeVisualPasteImages(folder, location.assetDirectory, images, results, verify, altText);
        });
    } catch (const std::exception& error) {
        // Images already written stay: the user may still want them, and removing files is never a paste's
        // business. The status says that the paste stopped part way.
        if (std::any_of(results.cbegin(), results.cend(), [](const auto& entry) { return entry.has_value(); }))
            m_context.setStatusMessage(m_context.localization().localizedFormat(
                QStringLiteral("status.pastedImageFailed"), {QString::fromUtf8(error.what())}));
        // The caller gets the original error, and no list of the files already written.
        throw;
    }
    // The checks inside the loop run before each write, so only this one notices a change that
    // came during the last.
    verify();

    QList<MacVisualStagedPasteAsset> staged;
    for (const std::optional<MacVisualStagedPasteAsset>& entry : results) {
        if (entry)
            staged.append(*entry);
    }
    return staged;
}

// The caller's validation runs first, so that whatever it changes is still seen by the checks
// after it.
void WorkspaceAssets::verifyVisualPasteStaging(const std::function<void()>& validation, const QUuid& documentID,
                                               const MarkdownWorkspaceEditingState::EditorRevision& revision,
                                               const std::optional<QUrl>& fileURL,
                                               const std::optional<QUrl>& projectURL,
                                               const ImageAssetLocation& location)
{
    requireMainThread();
    if (validation)
        validation();
    requireVisualImageDocument(documentID, true);
    // The presence check just above is what allows the index to be dereferenced without a test.
    const DocumentSession& session =
        m_context.tabs().sessions()[*indexOfSession(m_context.tabs().sessions(), documentID)];
    if (session.editingState.currentRevision() != revision)
        throw changedDuringAction();
    if (standardized(session.fileURL) != fileURL || standardizedProjectURL() != projectURL)
        throw changedDuringAction();
    // The location is asked for anew each time, so an asset folder that changes between two images
    // stops the paste.
    if (!sameLocation(imageAssetDirectory(), location))
        throw changedDuringAction();
}

void WorkspaceAssets::writeVisualPasteImages(const QUrl& folder, const QUrl& expectedAssetFolder,
                                             const QList<QByteArray>& images,
                                             QList<std::optional<MacVisualStagedPasteAsset>>& results,
                                             const std::function<void()>& validation, const QString& altText)
{
    // The folder offered for writing may differ from the one the paste began with; nothing is
    // written into another.
    if (standardizedFileURL(folder) != standardizedFileURL(expectedAssetFolder))
        throw changedDuringAction();
    const QString folderPath = QDir::cleanPath(folder.toLocalFile());
    for (qsizetype index = 0; index < images.size() && index < results.size(); ++index) {
        // A retry after a granted folder runs this again on the same results: what is written stays written.
        if (results[index])
            continue;
        // If the document changes after the first of three images, this throws before the second:
        // slot 0 is filled and the other two stay empty.
        if (validation)
            validation();
        const QString name = QStringLiteral("paste-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                             QStringLiteral(".png");
        const QString path = folderPath + u'/' + name;
        // The slot is filled only after the write has succeeded. A failed write leaves it empty,
        // so another run tries that image again under a new name.
        MarkdownImageImport::writeExclusively(path, images[index]);
        const QUrl written = QUrl::fromLocalFile(path);
        results[index] = MacVisualStagedPasteAsset{written, visualImageReference(written, altText)};
    }
}

void WorkspaceAssets::handleVisualImageAccessDiagnostic(const QString& destination,
                                                        const MacVisualImageAccess::AccessDiagnostic& diagnostic,
                                                        const QUuid& documentID)
{
    // A background tab's images are not what the user is looking at; its reports wait until it is shown.
    if (m_context.tabs().activeSessionID() != documentID)
        return;
    using namespace MacVisualImageAccess;
    const AppLocalization& localization = m_context.localization();
    // The branch is chosen by type at compile time, so value.url is compiled only for the cases
    // that have it.
    std::visit(
        [&](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, Readable> || std::is_same_v<Case, RemoteLoadFailed>) {
                m_context.setStatusMessage(localizedString(QStringLiteral("visual.image.unavailable")));
            } else if constexpr (std::is_same_v<Case, PermissionDenied>) {
                // When no request can be made for the address, no panel opens and the status stays
                // as it was.
                if (const std::optional<ImageDirectoryAuthorizationRequest> request =
                        makeImageDirectoryAuthorizationRequest(value.url, destination, false))
                    presentImageDirectoryPanel(*request);
            } else if constexpr (std::is_same_v<Case, CloudFileNotDownloaded>) {
                m_context.setStatusMessage(localization.localizedFormat(
                    QStringLiteral("status.image.cloudNotDownloaded"), {lastPathComponent(value.url)}));
            } else if constexpr (std::is_same_v<Case, MissingFile>) {
                // The file name is shown when the address is known, otherwise the destination as
                // it was passed in.
                m_context.setStatusMessage(
                    localization.localizedFormat(QStringLiteral("status.image.missingFile"),
                                                 {value.url ? lastPathComponent(*value.url) : destination}));
            } else {
                // A case added to the diagnostic later fails to compile here instead of being
                // reported as an unsupported image.
                static_assert(std::is_same_v<Case, InvalidOrUnsupportedImage>);
                m_context.setStatusMessage(localizedString(QStringLiteral("visual.image.unsupported")));
            }
        },
        diagnostic);
}

} // namespace lumaroo
