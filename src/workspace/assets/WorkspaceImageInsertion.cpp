// Bringing images into a document: where its images are kept, how a file is stored there with the access
// it needs, how a stored file is referenced, and the three ways in (a drop, a paste, the open panel).

#include "workspace/assets/WorkspaceAssets.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/files/FileSystemError.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/assets/MarkdownDraftImageMigration.h"
#include "workspace/assets/MarkdownImageImport.h"
#include "workspace/assets/MarkdownImageNaming.h"
#include "workspace/assets/MarkdownImageReference.h"
#include "workspace/assets/MarkdownWorkspaceError.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/SessionBookmarks.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceFileTests.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QImage>
#include <QMimeDatabase>

#include <cerrno>

namespace lumaroo {

namespace {

// The entries are lower case and have no dot, so a name's extension must be lowered before it is
// looked up, as insertedStatus does.
const QStringList& mediaFileExtensions()
{
    static const QStringList extensions{
        QStringLiteral("mp4"),  QStringLiteral("m4v"), QStringLiteral("mov"), QStringLiteral("webm"),
        QStringLiteral("mp3"),  QStringLiteral("m4a"), QStringLiteral("wav"), QStringLiteral("aac"),
        QStringLiteral("flac"), QStringLiteral("ogg"),
    };
    return extensions;
}

// The text after the last "." of the name, unless that dot starts or ends it (".md" has none).
QString lastExtension(const QString& name)
{
    // "photo.PNG" gives "PNG" and "a.tar.gz" gives "gz", while "name." and "README" give an empty
    // string. The case is kept, because imageAssetDirectory needs the length and insertedStatus
    // does its own lowering.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && dot < name.size() - 1 ? name.mid(dot + 1) : QString();
}

QString folderOf(const QUrl& fileURL)
{
    // The step up is worked out on the text of the path, without touching the disk:
    // "/notes/a.md/.." becomes "/notes".
    return QDir::cleanPath(fileURL.toLocalFile() + QStringLiteral("/.."));
}

QUrl directoryURL(const QString& path)
{
    // The closing slash marks the path as a folder. Without it, resolving "a.png" against
    // "/notes/img" would replace "img" instead of going inside it.
    return QUrl::fromLocalFile(path.endsWith(u'/') ? path : path + u'/');
}

// The open panel offers every kind of image the desktop knows by name.
QStringList imageNameFilters()
{
    QStringList patterns;
    for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
        if (type.name().startsWith(QStringLiteral("image/")))
            patterns.append(type.globPatterns());
    }
    // Several image types can share a pattern, so duplicates are removed before the patterns are
    // joined.
    patterns.removeDuplicates();
    patterns.sort();
    // The list holds one entry with the patterns separated by spaces, so the panel has a single
    // filter that covers them together.
    return {patterns.join(u' ')};
}

// Media files are stored and referenced like pictures; only what the status calls them differs.
QString insertedStatus(const AppLocalization& localization, const QUrl& source, const QUrl& copy)
{
    // The kind is judged by the source's name, but the message shows the name of the stored copy,
    // which is the one the document refers to.
    const bool media = mediaFileExtensions().contains(lastExtension(lastPathComponent(source)).toLower());
    return localization.localizedFormat(media ? QStringLiteral("status.insertedMedia")
                                              : QStringLiteral("status.insertedImage"),
                                        {lastPathComponent(copy)});
}

QString errorDescription(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

// Tries the active document's file, then the selected project, then the drafts folder. It only
// names the places and creates nothing. The second value is the folder whose access can be asked
// for, and it is empty for drafts.
WorkspaceAssets::ImageAssetLocation WorkspaceAssets::imageAssetDirectory() const
{
    const DocumentSession session = m_context.tabs().activeSession();
    if (m_context.tabs().activeSessionIndex() && session.fileURL) {
        const QString name = lastPathComponent(*session.fileURL);
        const QString extension = lastExtension(name);
        // For "Trip.md" the name has 7 characters and the extension 2, so 4 are kept and the
        // folder is "Trip.assets". A name without an extension is used whole, so "README" gives
        // "README.assets".
        const QString base = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
        const QString folder = folderOf(*session.fileURL);
        return {directoryURL(folder + u'/' + base + QStringLiteral(".assets")), directoryURL(folder)};
    }
    if (const std::optional<ProjectFolder>& project = m_components.projects.selectedProject()) {
        const QString folder = QDir::cleanPath(project->url.toLocalFile());
        return {directoryURL(folder + QStringLiteral("/Assets")), directoryURL(folder)};
    }
    const QUrl drafts = MarkdownDraftImageMigration::draftAssetDirectory();
    // Callers get an exception rather than an empty location. writeIntoAssetFolder looks up the
    // location outside its try block, so this error is not met with a permission request.
    if (drafts.isEmpty())
        throw FileSystemError(ENOENT, QStringLiteral("LumarooMarkdown2/Assets"));
    return {directoryURL(drafts.toLocalFile()), std::nullopt};
}

// Follows the same order as imageAssetDirectory, and the two must change together, or links would
// be made relative to a folder other than the one beside the stored files. A draft with neither
// file nor project has no base.
std::optional<QUrl> WorkspaceAssets::imageLinkBaseDirectory() const
{
    const DocumentSession session = m_context.tabs().activeSession();
    if (m_context.tabs().activeSessionIndex() && session.fileURL)
        return directoryURL(folderOf(*session.fileURL));
    if (const std::optional<ProjectFolder>& project = m_components.projects.selectedProject())
        return directoryURL(QDir::cleanPath(project->url.toLocalFile()));
    return std::nullopt;
}

// Opens access to the document, the project, the asset folder and the extra files, runs the body,
// and closes access again whether the body returns or throws.
void WorkspaceAssets::withAssetFolderAccess(const std::optional<QUrl>& directory, const std::function<void()>& body)
{
    const DocumentSession session = m_context.tabs().activeSession();
    const std::optional<QUrl> assetFolder = m_callbacks.assetFolderAccessURL(directory);
    const QList<QUrl> urls = session.additionalFileAccessURLs + m_callbacks.imageAccessURLs(directory, session.text());
    // The URL kept for access takes precedence over the plain file URL, which only stands in when
    // there is none.
    const std::optional<QUrl> document = session.fileAccessURL ? session.fileAccessURL : session.fileURL;
    const std::optional<QUrl> project = m_components.projects.selectedProject()
                                            ? std::optional<QUrl>(m_components.projects.selectedProject()->url)
                                            : std::nullopt;
    const std::function<void()> stopAccess =
        startSessionSecurityScopedAccess(document, project, assetFolder, urls, m_context.fileAccess());
    try {
        body();
    } catch (...) {
        // The stop function is an ordinary callable that does not run by itself, so this path has
        // to call it. The bare rethrow keeps the exception's type, which writeIntoAssetFolder
        // needs to recognise a refused folder.
        stopAccess();
        throw;
    }
    stopAccess();
}

// The steps run in this order inside one period of access, and a step that throws skips those
// after it, so nothing is written when the folder could not be made.
void WorkspaceAssets::prepareAssetFolderThenWrite(const std::function<void()>& preparation, bool createFolder,
                                                  const QUrl& folder, const std::function<void(const QUrl&)>& write)
{
    if (preparation)
        preparation();
    if (createFolder)
        createDirectoryWithIntermediates(folder);
    write(folder);
}

// Tries the write, and tries it once more if the user grants the refused folder. The preparation
// and the writer can therefore run twice, and both must cope with a first attempt that stopped
// part way.
void WorkspaceAssets::writeIntoAssetFolder(const std::function<void()>& preliminary, bool createFolder,
                                           const std::function<void(const QUrl&)>& writer)
{
    const ContentActionOrigin origin = m_callbacks.captureContentActionOrigin();
    // Worked out once and used by both attempts, so the retry writes to the very folder the user
    // was asked about.
    const ImageAssetLocation location = imageAssetDirectory();
    const auto attempt = [&] {
        withAssetFolderAccess(location.assetParentDirectory, [&] {
            prepareAssetFolderThenWrite(preliminary, createFolder, location.assetDirectory, writer);
        });
    };
    try {
        attempt();
        return;
    } catch (const std::exception& error) {
        // Only a refused folder that the user could grant is asked about; a declined or overtaken request
        // leaves the first error standing.
        if (!location.assetParentDirectory || !isAccessDeniedFileError(error, location.assetParentDirectory) ||
            !m_callbacks.requestAssetFolderPermission(*location.assetParentDirectory) ||
            !m_callbacks.verifyContentActionOrigin(origin))
            throw;
    }
    // Opens access anew, so a folder granted in between is taken into account. It stands outside
    // the try block, so a second failure goes to the caller without another question.
    attempt();
}

// Access to the source is held for the whole write, including a permission request and a second
// attempt, because the copy reads the source each time.
QUrl WorkspaceAssets::importImageFileIntoAssetFolder(const QUrl& source)
{
    const bool started = m_context.fileAccess().startAccessing(source);
    try {
        const QUrl copy = performAssetFolderWrite(
            {}, true, [&](const QUrl& folder) { return MarkdownImageImport::copyImageFileIntoFolder(source, folder); });
        // Access is stopped only if it was really started here, so starts and stops stay paired.
        if (started)
            m_context.fileAccess().stopAccessing(source);
        return copy;
    } catch (...) {
        if (started)
            m_context.fileAccess().stopAccessing(source);
        throw;
    }
}

// Only the importer's own failure is turned into a readable message; other exceptions, such as
// file errors, pass through with their type intact.
QUrl WorkspaceAssets::writePastedImage(const QImage& image, const QUrl& folder)
{
    try {
        return MarkdownImageImport::pastedImagePNG(image, folder, std::nullopt, m_context.clock().now());
    } catch (const MarkdownImageImport::Failure&) {
        throw MarkdownWorkspaceError::failed(localizedString(QStringLiteral("error.imageDataUnreadable")));
    }
}

QString WorkspaceAssets::imageDestination(const QUrl& storedFile) const
{
    const QString path = MarkdownImageReference::relativeImagePath(storedFile, imageLinkBaseDirectory());
    // A leading slash means the path could not be made relative, so the full encoded URL is
    // written instead. QUrl leaves an apostrophe as it is, hence the replacement by hand:
    // "it's.png" becomes "it%27s.png".
    if (path.startsWith(u'/'))
        return storedFile.toString(QUrl::FullyEncoded).replace(u'\'', QStringLiteral("%27"));
    const QString encoded = MarkdownImageNaming::addingPathPercentEncoding(path);
    // If encoding yields nothing, the plain path is used, so the reference is not left without a
    // destination.
    return encoded.isEmpty() ? path : encoded;
}

// The shared last part of a drop and of the open panel. Callers confirm the editor's content
// first; this method stores the file, checks that the document is still the same, and only then
// inserts the reference.
void WorkspaceAssets::storeAndReferenceImageFile(const QUrl& url, const std::optional<QString>& altText)
{
    const AppLocalization& localization = m_context.localization();
    // Captured before the import, because storing can open a permission panel and let the user
    // change the document meanwhile.
    const ContentActionOrigin origin = m_callbacks.captureContentActionOrigin();
    QUrl copy;
    try {
        copy = importImageFileIntoAssetFolder(url);
    } catch (const std::exception& error) {
        m_context.setStatusMessage(
            localization.localizedFormat(QStringLiteral("status.imageInsertFailed"), {errorDescription(error)}));
        return;
    }
    // The stored copy stays on disk, but no reference to it is written into a document that has
    // changed or is no longer active.
    if (!m_callbacks.verifyContentActionOrigin(origin))
        return;
    // The alternative text is made from the original URL, not from the copy.
    const QString alt =
        MarkdownImageReference::imageAltText(url, altText, localizedString(QStringLiteral("image.alt")));
    // A refused insertion leaves the status alone, so success is not announced for a reference
    // that is not in the text.
    if (insertImageReference(imageDestination(copy), alt))
        m_context.setStatusMessage(insertedStatus(localization, url, copy));
}

void WorkspaceAssets::insertDroppedMediaFile(const QUrl& url, std::optional<QUuid> targetDocumentID,
                                             const std::optional<QString>& altText)
{
    if (!targetDocumentID || !indexOfSession(m_context.tabs().sessions(), *targetDocumentID)) {
        // Nothing is stored for a document that is not there to take the reference.
        if (m_context.tabs().sessions().isEmpty())
            m_callbacks.requireOpenDocument();
        else
            m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.changedDuringAction")));
        return;
    }
    // The file goes into the document it was dropped on, even when an earlier file of the same drop
    // opened another tab: that document becomes the active one again, as a click on its tab would make it.
    if (m_context.tabs().activeSessionID() != targetDocumentID) {
        // The switch can fail to take place, so the active tab is checked again before anything is
        // stored.
        m_callbacks.switchToSession(*targetDocumentID);
        if (m_context.tabs().activeSessionID() != targetDocumentID)
            return;
    }
    // Confirming comes before storeAndReferenceImageFile captures its origin, so text the editor
    // hands over now is not taken for a later change.
    if (!m_callbacks.confirmEditorContent(*targetDocumentID))
        return;
    storeAndReferenceImageFile(url, altText);
}

void WorkspaceAssets::insertPastedImageData(const QImage& image)
{
    if (m_context.tabs().activeSessionID() && !m_callbacks.confirmEditorContent(*m_context.tabs().activeSessionID()))
        return;
    const ContentActionOrigin origin = m_callbacks.captureContentActionOrigin();
    QUrl written;
    try {
        written =
            performAssetFolderWrite({}, true, [&](const QUrl& folder) { return writePastedImage(image, folder); });
    } catch (const std::exception& error) {
        m_context.setStatusMessage(m_context.localization().localizedFormat(QStringLiteral("status.pastedImageFailed"),
                                                                            {errorDescription(error)}));
        return;
    }
    // Storing may have asked for a folder, so the document is checked again before the reference
    // goes in.
    if (!m_callbacks.verifyContentActionOrigin(origin))
        return;
    if (insertImageReference(imageDestination(written), localizedString(QStringLiteral("image.alt"))))
        m_context.setStatusMessage(localizedString(QStringLiteral("status.pastedImageInserted")));
}

void WorkspaceAssets::insertImageFromOpenPanel(const std::optional<QString>& altText)
{
    if (m_context.tabs().activeSessionID() && !m_callbacks.confirmEditorContent(*m_context.tabs().activeSessionID()))
        return;
    const ContentActionOrigin panelOrigin = m_callbacks.captureContentActionOrigin();
    if (!m_callbacks.requireOpenDocument())
        return;

    Dialogs::FileChoice panel;
    panel.title = localizedString(QStringLiteral("command.insertImage"));
    panel.message = localizedString(QStringLiteral("panel.insertImage"));
    panel.prompt = localizedString(QStringLiteral("command.insertImage"));
    panel.nameFilters = imageNameFilters();
    panel.allowsMultipleSelection = true;
    m_context.setStatusMessage(localizedString(QStringLiteral("status.imageChooseFile")));
    const QList<QUrl> chosen = m_context.dialogs().chooseFiles(panel);
    // A cancelled panel and a document changed during the panel both end here, before any file is
    // copied.
    if (chosen.isEmpty() || !m_callbacks.verifyContentActionOrigin(panelOrigin))
        return;

    const QString trimmedAlt = altText.value_or(QString()).trimmed();
    // A given text describes one picture, so it is used only for a single file: " Cat " with one
    // file becomes "Cat", while with three files each gets its own text from imageAltText.
    const std::optional<QString> givenAlt =
        chosen.size() == 1 && !trimmedAlt.isEmpty() ? std::optional<QString>(trimmedAlt) : std::nullopt;
    for (const QUrl& url : chosen) {
        // Each insertion changes the document, so its content is confirmed anew before the next
        // file. A refusal skips that file only, and the loop goes on with the rest.
        if (m_context.tabs().activeSessionID() &&
            !m_callbacks.confirmEditorContent(*m_context.tabs().activeSessionID()))
            continue;
        storeAndReferenceImageFile(url, givenAlt);
    }
}

} // namespace lumaroo
