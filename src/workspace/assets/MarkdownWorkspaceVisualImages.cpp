// The visual editor's images: the resource context a document's images are read with, images pasted or
// dropped into the visual editor, the staged images of a rich paste, and what an image that cannot be shown
// tells the user.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/localization/Localization.h"
#include "workspace/assets/MarkdownImageImport.h"
#include "workspace/assets/MarkdownImageReference.h"
#include "workspace/assets/MarkdownWorkspaceError.h"
#include "workspace/core/AppLocalization.h"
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
constexpr qsizetype largestStagedImageBytes = 33554432;

// The folder of a file in the form every image base folder takes: clean, with a trailing "/".
QUrl folderURL(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    return QUrl::fromLocalFile(clean.endsWith(u'/') ? clean : clean + u'/');
}

QUrl containingFolderURL(const QUrl& fileURL)
{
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

std::optional<QUrl> standardized(const std::optional<QUrl>& url)
{
    return url ? std::optional<QUrl>(standardizedFileURL(*url)) : std::nullopt;
}

MarkdownWorkspaceError changedDuringAction()
{
    return MarkdownWorkspaceError::failed(localizedString(QStringLiteral("editor.content.changedDuringAction")));
}

bool sameLocation(const MarkdownWorkspace::ImageAssetLocation& a, const MarkdownWorkspace::ImageAssetLocation& b)
{
    return a.assetDirectory == b.assetDirectory && a.assetParentDirectory == b.assetParentDirectory;
}

// Refuses when the document is no longer the one the user works in, or a file move may be changing
// where its images go. The paste's review and staging also need the tab still to be there.
void requireVisualImageDocument(const MarkdownWorkspace& workspace, const QUuid& documentID, bool requirePresence)
{
    if (workspace.fileOperations().isFileMoveInProgress() || workspace.activeSessionID() != documentID ||
        (requirePresence && !indexOfSession(workspace.sessions(), documentID)))
        throw changedDuringAction();
}

// The staging compares the document between writes; from another thread it could change in between.
void requireMainThread(const MarkdownWorkspace& workspace)
{
    if (QThread::currentThread() != workspace.thread())
        qFatal("The visual editor's image paste was called off the main thread");
}

QString imageReference(const MarkdownWorkspace& workspace, const QUrl& writtenFile,
                       const std::optional<QString>& altText)
{
    return MarkdownImageReference::markdownImageReference(altText, workspace.imageDestination(writtenFile),
                                                          localizedString(QStringLiteral("image.alt")));
}

std::optional<QUrl> standardizedProjectURL(const MarkdownWorkspace& workspace)
{
    const std::optional<ProjectFolder>& project = workspace.projects().selectedProject();
    return project ? std::optional<QUrl>(standardizedFileURL(project->url)) : std::nullopt;
}

} // namespace

std::optional<MacVisualImageResourceContext> MarkdownWorkspace::imageResourceContext(const QUuid& documentID) const
{
    const std::optional<qsizetype> index = indexOfSession(m_tabs->sessions(), documentID);
    if (!index)
        return std::nullopt;
    const DocumentSession& session = m_tabs->sessions()[*index];
    // A tab reopened from a recovery record and not saved yet still belongs beside the file it came from.
    const std::optional<QUrl> documentURL = session.fileURL ? session.fileURL : session.recoverySourceURL;

    // A background draft does not borrow the project: only the draft being worked on writes its images there.
    const std::optional<ProjectFolder>& project = m_projects->selectedProject();
    bool projectApplies = false;
    if (project) {
        if (documentURL)
            projectApplies =
                standardizedFileURL(*documentURL).path().startsWith(pathWithoutTrailingSlash(project->url) + u'/');
        else
            projectApplies = m_tabs->activeSessionID() == documentID;
    }

    MacVisualImageResourceContext context;
    if (documentURL)
        context.baseURL = containingFolderURL(*documentURL);
    else if (projectApplies)
        context.baseURL = folderURL(project->url.toLocalFile());
    context.accessURLs = session.fileAccessURLs() + imageAccessURLs(context.baseURL, session.text());
    if (projectApplies)
        context.accessURLs.append(project->url);
    context.resourceRevision = m_imageResourceRevision;
    return context;
}

QString MarkdownWorkspace::importVisualPastedImage(const QImage& image, const QUuid& documentID)
{
    requireVisualImageDocument(*this, documentID, false);
    const QUrl written =
        performAssetFolderWrite({}, true, [&](const QUrl& folder) { return writePastedImage(image, folder); });
    return imageReference(*this, written, localizedString(QStringLiteral("image.alt")));
}

QString MarkdownWorkspace::importVisualImageFile(const QUrl& url, const QUuid& documentID,
                                                 const std::optional<QString>& altText)
{
    requireVisualImageDocument(*this, documentID, false);
    const QUrl copy = importImageFileIntoAssetFolder(url);
    return imageReference(
        *this, copy, MarkdownImageReference::imageAltText(url, altText, localizedString(QStringLiteral("image.alt"))));
}

MacVisualPasteAssetLocationReview MarkdownWorkspace::visualPasteAssetLocationReview(const QUuid& documentID)
{
    requireMainThread(*this);
    requireVisualImageDocument(*this, documentID, true);
    const ImageAssetLocation location = imageAssetDirectory();
    MacVisualPasteAssetLocationReview review;
    review.documentID = documentID;
    review.fileURL = standardized(activeSession().fileURL);
    review.projectURL = standardizedProjectURL(*this);
    review.assetDirectory = location.assetDirectory;
    review.assetParentDirectory = location.assetParentDirectory;
    return review;
}

void MarkdownWorkspace::verifyVisualPasteAssetLocation(const MacVisualPasteAssetLocationReview& review)
{
    requireMainThread(*this);
    requireVisualImageDocument(*this, review.documentID, true);
    if (standardized(activeSession().fileURL) != review.fileURL || standardizedProjectURL(*this) != review.projectURL)
        throw changedDuringAction();
    const ImageAssetLocation location = imageAssetDirectory();
    if (!sameLocation(location, {review.assetDirectory, review.assetParentDirectory}))
        throw changedDuringAction();
}

QList<MacVisualStagedPasteAsset> MarkdownWorkspace::stageVisualPasteImageAssets(
    const QList<QByteArray>& images, const QString& altText, const QUuid& documentID,
    const MarkdownWorkspaceEditingState::EditorRevision& revision, const std::function<void()>& validation)
{
    requireMainThread(*this);
    if (images.isEmpty())
        return {};
    const bool acceptable = images.size() <= largestStagedImageCount &&
                            std::all_of(images.cbegin(), images.cend(), [](const QByteArray& data) {
                                return !data.isEmpty() && data.size() <= largestStagedImageBytes;
                            });
    if (!acceptable)
        throw MarkdownWorkspaceError::failed(localizedString(QStringLiteral("editor.content.unconfirmed")));

    // Where the images go and whose they are, as the paste found them: every write compares against this.
    const std::optional<QUrl> fileURL = standardized(activeSession().fileURL);
    const std::optional<QUrl> projectURL = standardizedProjectURL(*this);
    const ImageAssetLocation location = imageAssetDirectory();
    const std::function<void()> verify = [&] {
        verifyVisualPasteStaging(validation, documentID, revision, fileURL, projectURL, location);
    };
    verify();

    QList<std::optional<MacVisualStagedPasteAsset>> results(images.size());
    try {
        performAssetFolderWrite(verify, true, [&](const QUrl& folder) {
            writeVisualPasteImages(folder, location.assetDirectory, images, results, verify, altText);
        });
    } catch (const std::exception& error) {
        // Images already written stay: the user may still want them, and removing files is never a paste's
        // business. The status says that the paste stopped part way.
        if (std::any_of(results.cbegin(), results.cend(), [](const auto& entry) { return entry.has_value(); }))
            setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.pastedImageFailed"),
                                                                     {QString::fromUtf8(error.what())}));
        throw;
    }
    verify();

    QList<MacVisualStagedPasteAsset> staged;
    for (const std::optional<MacVisualStagedPasteAsset>& entry : results) {
        if (entry)
            staged.append(*entry);
    }
    return staged;
}

void MarkdownWorkspace::verifyVisualPasteStaging(const std::function<void()>& validation, const QUuid& documentID,
                                                 const MarkdownWorkspaceEditingState::EditorRevision& revision,
                                                 const std::optional<QUrl>& fileURL,
                                                 const std::optional<QUrl>& projectURL,
                                                 const ImageAssetLocation& location)
{
    requireMainThread(*this);
    if (validation)
        validation();
    requireVisualImageDocument(*this, documentID, true);
    const DocumentSession& session = m_tabs->sessions()[*indexOfSession(m_tabs->sessions(), documentID)];
    if (session.editingState.currentRevision() != revision)
        throw changedDuringAction();
    if (standardized(session.fileURL) != fileURL || standardizedProjectURL(*this) != projectURL)
        throw changedDuringAction();
    if (!sameLocation(imageAssetDirectory(), location))
        throw changedDuringAction();
}

void MarkdownWorkspace::writeVisualPasteImages(const QUrl& folder, const QUrl& expectedAssetFolder,
                                               const QList<QByteArray>& images,
                                               QList<std::optional<MacVisualStagedPasteAsset>>& results,
                                               const std::function<void()>& validation, const QString& altText)
{
    if (standardizedFileURL(folder) != standardizedFileURL(expectedAssetFolder))
        throw changedDuringAction();
    const QString folderPath = QDir::cleanPath(folder.toLocalFile());
    for (qsizetype index = 0; index < images.size() && index < results.size(); ++index) {
        // A retry after a granted folder runs this again on the same results: what is written stays written.
        if (results[index])
            continue;
        if (validation)
            validation();
        const QString name = QStringLiteral("paste-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                             QStringLiteral(".png");
        const QString path = folderPath + u'/' + name;
        MarkdownImageImport::writeExclusively(path, images[index]);
        const QUrl written = QUrl::fromLocalFile(path);
        results[index] = MacVisualStagedPasteAsset{written, imageReference(*this, written, altText)};
    }
}

void MarkdownWorkspace::handleVisualImageAccessDiagnostic(const QString& destination,
                                                          const MacVisualImageAccess::AccessDiagnostic& diagnostic,
                                                          const QUuid& documentID)
{
    // A background tab's images are not what the user is looking at; its reports wait until it is shown.
    if (m_tabs->activeSessionID() != documentID)
        return;
    using namespace MacVisualImageAccess;
    const AppLocalization& localization = m_services.localization;
    std::visit(
        [&](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, Readable> || std::is_same_v<Case, RemoteLoadFailed>) {
                setStatusMessage(localizedString(QStringLiteral("visual.image.unavailable")));
            } else if constexpr (std::is_same_v<Case, PermissionDenied>) {
                if (const std::optional<ImageDirectoryAuthorizationRequest> request =
                        makeImageDirectoryAuthorizationRequest(value.url, destination, false))
                    presentImageDirectoryPanel(*request);
            } else if constexpr (std::is_same_v<Case, CloudFileNotDownloaded>) {
                setStatusMessage(localization.localizedFormat(QStringLiteral("status.image.cloudNotDownloaded"),
                                                              {lastPathComponent(value.url)}));
            } else if constexpr (std::is_same_v<Case, MissingFile>) {
                setStatusMessage(
                    localization.localizedFormat(QStringLiteral("status.image.missingFile"),
                                                 {value.url ? lastPathComponent(*value.url) : destination}));
            } else {
                static_assert(std::is_same_v<Case, InvalidOrUnsupportedImage>);
                setStatusMessage(localizedString(QStringLiteral("visual.image.unsupported")));
            }
        },
        diagnostic);
}

} // namespace lumaroo
