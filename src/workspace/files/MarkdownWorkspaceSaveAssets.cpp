// The asset folders a save carries: folders copied beside a document saved into another folder, the
// images of a draft brought into its new asset folder on first save, and granted asset folders.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/buffer/LineBreaks.h"
#include "document/session/MarkdownFileURL.h"
#include "platform/files/ExclusiveCopy.h"
#include "platform/files/FileSystemError.h"
#include "platform/time/Clock.h"
#include "workspace/assets/MarkdownDraftImageMigration.h"
#include "workspace/assets/MarkdownDraftProjectImages.h"
#include "workspace/assets/ReferencedAssetFiles.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace lumaroo {

namespace {

// The folder holding the item; a folder's URL may end in "/".
QString folderPath(const QUrl& url)
{
    // The trailing slash has to go first: QFileInfo would give "/a/b" as the path of "/a/b/",
    // where the folder holding the item is "/a".
    return QFileInfo(QDir::cleanPath(standardizedFileURL(url).toLocalFile())).path();
}

// Gives "/a/b" for both "/a/b" and "/a/b/". The asset folder grants are keyed by this form, and
// taking a folder's own name from it works only without the trailing slash.
QString cleanPath(const QUrl& url)
{
    return QDir::cleanPath(standardizedFileURL(url).toLocalFile());
}

std::filesystem::path nativePath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The status is that of the entry itself, so a link to a folder does not count. A failed query is
// returned through the error code and gives false instead of throwing.
bool isRealDirectory(const QString& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(nativePath(path), error).type() == std::filesystem::file_type::directory;
}

// A dangling link counts as something in the way.
bool somethingExists(const QString& path)
{
    std::error_code error;
    const auto type = std::filesystem::symlink_status(nativePath(path), error).type();
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

// The replacements applied to the text, and the one patch that covers them all: from the start of
// the first to the end of the last, old text against new. Images far apart in a long draft still
// make one undo step, however wide the span.
struct CoveringPatch {
    DocumentTextPatch patch;
    // In text order and with normalized line breaks, so selection offsets are mapped with the same
    // lengths that the patch inserts.
    QList<DocumentTextPatch> replacements;
};

// Needs at least one replacement, sorted by position; the caller returns early on an empty list.
// In "a x b y c", replacing "x" at 2 with "XX" and "y" at 6 with "Y" gives one patch at 2 with
// length 5, turning "x b y" into "XX b Y".
CoveringPatch coveringPatch(const QString& text, const QList<DocumentTextPatch>& replacements)
{
    CoveringPatch result;
    for (DocumentTextPatch replacement : replacements) {
        replacement.replacementText = normalizedLineBreaks(replacement.replacementText);
        result.replacements.append(std::move(replacement));
    }
    const qint64 start = result.replacements.front().range.location;
    const DocumentTextRange last = result.replacements.back().range;
    const qint64 end = last.location + last.length;
    QString replaced;
    qint64 cursor = start;
    for (const DocumentTextPatch& replacement : result.replacements) {
        // Touching replacements pass; overlapping or unsorted ones do not, nor does one whose
        // expected text is no longer at its place. One mismatch refuses the whole edit, so no
        // patch is ever built from only some of the replacements.
        if (replacement.range.location < cursor ||
            text.mid(replacement.range.location, replacement.range.length) != replacement.expectedText)
            throw MarkdownWorkspaceEditorEditError(MarkdownWorkspaceEditorEditError::Case::staleContext);
        replaced += text.mid(cursor, replacement.range.location - cursor);
        replaced += replacement.replacementText;
        cursor = replacement.range.location + replacement.range.length;
    }
    result.patch = DocumentTextPatch{{start, end - start}, text.mid(start, end - start), replaced};
    return result;
}

// The draft read its relative image paths against its recovery source's folder, else the project folder;
// the images it stored there lie in the project's "Assets" folder.
QList<DocumentTextPatch> rebasedProjectImageReferences(const QString& text, const std::optional<QUrl>& recoverySource,
                                                       const QUrl& projectURL, const QUrl& destination)
{
    QList<QUrl> linkBases;
    if (recoverySource)
        linkBases.append(QUrl::fromLocalFile(folderPath(*recoverySource)));
    linkBases.append(QUrl::fromLocalFile(cleanPath(projectURL)));
    const QUrl imageFolder = QUrl::fromLocalFile(cleanPath(projectURL) + QStringLiteral("/Assets"));
    return MarkdownDraftProjectImages::rebasedReferences(text, linkBases, imageFolder, destination);
}

// Called both before and after the image rewrite, so that it merges neither with the typing before
// it nor with the typing that follows and can be undone by itself.
void breakUndoGrouping(MarkdownWorkspaceEditingState& state)
{
    state.session.history.setMayJoinPreviousGroup(false);
    state.session.history.setDiscardedUndoGroup(std::nullopt);
    state.session.groupingPolicy.activeGroup.reset();
    state.editorContextID = QUuid::createUuid();
}

} // namespace

// Gathers the names of folders that may belong to the document, plans a copy for those that exist
// beside the source, and copies only when the whole plan holds. The remembered names are updated
// last, so an error on the way leaves them as they were.
void MarkdownWorkspace::copyAssetFoldersForSave(QUuid documentID, const std::optional<QUrl>& sourceURL,
                                                const QUrl& destination, const std::optional<QUrl>& sourceAssetFolder)
{
    // The document's own folder takes precedence over the one holding the given asset folder. With
    // neither there is nothing to copy, but the new name is still remembered at the end.
    std::optional<QString> sourceFolder;
    if (sourceURL)
        sourceFolder = folderPath(*sourceURL);
    else if (sourceAssetFolder)
        sourceFolder = folderPath(*sourceAssetFolder);
    const QString destinationFolder = folderPath(destination);
    // A working copy, empty for a document not seen before.
    QSet<QString> names = saving().historicalAssetDirectoryNames().value(documentID);

    if (sourceURL) {
        // Only the last suffix is dropped: "notes.v2.md" looks for "notes.v2.assets".
        names.insert(QFileInfo(sourceURL->toLocalFile()).completeBaseName() + QStringLiteral(".assets"));
        if (const std::optional<QString> text = documentText(documentID)) {
            // The slash keeps a sibling such as "/docs2" from matching "/docs". For
            // "/docs/img/a/b.png" the name taken is "img", the top folder, which is then copied
            // whole. A file directly beside the document yields its own file name, which the
            // directory check below drops.
            const QString prefix = *sourceFolder + u'/';
            for (const QString& path : referencedAssetFilePaths(*text, *sourceURL)) {
                if (path.startsWith(prefix))
                    names.insert(path.mid(prefix.size()).section(u'/', 0, 0));
            }
        }
    }
    if (sourceAssetFolder)
        names.insert(QFileInfo(cleanPath(*sourceAssetFolder)).fileName());

    if (sourceFolder) {
        QStringList ordered(names.cbegin(), names.cend());
        // A set has no fixed order; sorting makes the copies, and the clash reported first, the
        // same each time.
        std::sort(ordered.begin(), ordered.end());
        QList<std::pair<QString, QString>> planned;
        // Links are resolved to recognise a save into the folder the assets already lie in, even
        // when it is reached by another path. Without that, each folder would clash with itself.
        // The result is empty when the destination folder does not exist, and the comparison is
        // then skipped.
        const QString resolvedDestinationFolder = QFileInfo(destinationFolder).canonicalFilePath();
        for (const QString& name : ordered) {
            if (name.isEmpty())
                continue;
            const QString source = *sourceFolder + u'/' + name;
            // Names come from history and from text, so many may have no folder here; those are
            // passed over without an error.
            if (!isRealDirectory(source))
                continue;
            const QString target = destinationFolder + u'/' + name;
            if (!resolvedDestinationFolder.isEmpty() &&
                QFileInfo(source).canonicalFilePath() == resolvedDestinationFolder + u'/' + name)
                continue;
            // Checked for every folder before the first copy, so a clash copies nothing.
            if (somethingExists(target))
                throw FileSystemError(EEXIST, target);
            planned.append({source, target});
        }
        for (const auto& [source, target] : planned)
            ExclusiveCopy::copyFolder(source, target);
    }

    // Remembered even when nothing was copied, so a later save from the new place also looks for
    // the folder named after this file.
    names.insert(QFileInfo(destination.toLocalFile()).completeBaseName() + QStringLiteral(".assets"));
    saving().historicalAssetDirectoryNames().insert(documentID, names);
}

// Rewrites a draft's image references for its first save; a tab that already has a file is left
// alone. saveDocument calls it before storing the pending save, because the rewrite refuses a tab
// with a save pending and the written text must already hold the new paths.
void MarkdownWorkspace::migrateDraftAssetsForSave(QUuid documentID, const QUrl& destination)
{
    const std::optional<qsizetype> index = indexOfSession(m_tabs->sessions(), documentID);
    if (!index)
        return;
    const DocumentSession& tab = m_tabs->sessions()[*index];
    if (tab.fileURL)
        return;
    const std::optional<ProjectFolder>& project = m_projects->selectedProject();
    const QString text = tab.text();
    // A draft in a project keeps its images in the project: only the paths change, to lead from the saved
    // file to the same images.
    QList<DocumentTextPatch> patches =
        project ? rebasedProjectImageReferences(text, tab.recoverySourceURL, project->url, destination)
                : QList<DocumentTextPatch>();
    // Without a recovery source, a draft in a project has none in the draft asset folder.
    const bool migrates = tab.recoverySourceURL || !project;
    const QUrl draftFolder = MarkdownDraftImageMigration::draftAssetDirectory();
    if (migrates && draftFolder.isEmpty())
        throw FileSystemError(ENOENT, QStringLiteral("LumarooMarkdown2/Assets"));

    // Captured before the file work and verified after it, so the edit is not applied if the
    // context has changed meanwhile.
    const ContentActionOrigin origin = captureContentActionOrigin();
    const QUrl destinationFolder = QUrl::fromLocalFile(folderPath(destination));
    const QString folderKey = destinationFolder.toLocalFile();
    MarkdownDraftImageMigration::Result migration;
    if (migrates) {
        try {
            migration = MarkdownDraftImageMigration::migrateDraftImages(text, draftFolder, destination);
        } catch (const std::exception& error) {
            // An error other than denied access, a refused permission or a changed origin passes
            // the original error on to the caller.
            if (!MarkdownFileStore::isAccessDeniedError(error) || !requestAssetFolderPermission(destinationFolder) ||
                !verifyContentActionOrigin(origin))
                throw;
            const std::optional<QUrl> grant = saving().assetFolderAccessURLs().contains(folderKey)
                                                  ? std::optional(saving().assetFolderAccessURLs().value(folderKey))
                                                  : std::nullopt;
            const bool granted = grant && m_services.fileAccess.startAccessing(*grant);
            try {
                migration = MarkdownDraftImageMigration::migrateDraftImages(text, draftFolder, destination);
            } catch (...) {
                if (granted)
                    m_services.fileAccess.stopAccessing(*grant);
                throw;
            }
            if (granted)
                m_services.fileAccess.stopAccessing(*grant);
        }
    }
    // No reference changes, so there is no undo step and the draft keeps its recovery source.
    if (migration.patches.isEmpty() && patches.isEmpty())
        return;
    if (!verifyContentActionOrigin(origin))
        throw MarkdownWorkspaceEditorEditError(MarkdownWorkspaceEditorEditError::Case::staleContext);

    // Only migrated images lie in the destination's folder; rebased references still lead into the
    // project and need no grant here.
    if (!migration.patches.isEmpty())
        registerAssetFolderAccess(saving().assetFolderAccessURLs().value(folderKey, destinationFolder));
    QList<QUrl> accessURLs{destination};
    if (saving().assetFolderAccessURLs().contains(folderKey))
        accessURLs.append(saving().assetFolderAccessURLs().value(folderKey));
    // The two kinds name different references; together they make the one edit.
    patches += migration.patches;
    // coveringPatch takes the first and last entries as the ends of its span and refuses any that
    // step backwards, so the joined lists must be in text order.
    std::sort(patches.begin(), patches.end(), [](const DocumentTextPatch& a, const DocumentTextPatch& b) {
        return a.range.location < b.range.location;
    });
    // Looked up afresh, since the sessions may have changed during the migration and the
    // registration.
    const std::optional<qsizetype> current = indexOfSession(m_tabs->sessions(), documentID);
    if (!current)
        throw MarkdownWorkspaceEditorEditError(MarkdownWorkspaceEditorEditError::Case::staleContext);
    // The revision is the current one, not that of the text the patches were made from. A text
    // changed since then is caught by the comparison with each patch's expected text.
    applyDraftImageRewrite(patches, documentID, m_tabs->sessions()[*current].editingState.currentRevision(),
                           destination, accessURLs);

    // The scheduled write is dropped and the drafts are stored at once, so the stored draft has
    // the new paths before the save goes on.
    saving().autosavedDraftPersistTask().cancel();
    drafts().persistAutosavedSessionDrafts();
    m_find->refreshSearchMatches(false);
    m_derivedState->scheduleDerivedStateRefresh(false, false);
}

// Applies all replacements as one edit to a draft that is still at the expected revision, and
// moves its selection and recovery source along. An empty list does nothing; each refusal is a
// staleContext error.
void MarkdownWorkspace::applyDraftImageRewrite(const QList<DocumentTextPatch>& replacements, QUuid documentID,
                                               const MarkdownWorkspaceEditingState::EditorRevision& expected,
                                               const QUrl& destination, const QList<QUrl>& accessURLs)
{
    if (replacements.isEmpty())
        return;
    const auto stale = MarkdownWorkspaceEditorEditError(MarkdownWorkspaceEditorEditError::Case::staleContext);
    const std::optional<qsizetype> index = indexOfSession(m_tabs->sessions(), documentID);
    if (!index)
        throw stale;
    const DocumentSession& tab = m_tabs->sessions()[*index];
    // The draft must still have no file and no pending save, whose text this edit would otherwise
    // leave behind, and must not have been edited since the caller read the revision.
    if (tab.fileURL || tab.editingState.session.pendingSave || tab.editingState.currentRevision() != expected)
        throw stale;

    // Milliseconds to seconds, keeping the fraction: 1500 becomes 1.5.
    const double now = double(m_services.clock.now().toMSecsSinceEpoch()) / 1000.0;
    const bool applied = updateSession(documentID, [&](DocumentSession& session) {
        MarkdownWorkspaceEditingState& state = session.editingState;
        const DocumentTextRange previousSelection = state.session.selection;
        // Brings the editing state to the selection the tab holds, so that the transaction's
        // selectionBefore records that one.
        state.session.setSessionSelection(session.selectedTextRange.location, session.selectedTextRange.length);
        if (state.session.selection != previousSelection)
            state.editorContextID = QUuid::createUuid();
        breakUndoGrouping(state);

        const CoveringPatch covering = coveringPatch(state.materializedText, replacements);
        // Mapped through the single replacements, not the covering patch, which would count the
        // unchanged text between two images as replaced. In the example at coveringPatch, the "b"
        // moves from 4 to 5.
        const qint64 selectionStart =
            MarkdownDraftImageMigration::mapUTF16Offset(session.selectedTextRange.location, covering.replacements);
        const qint64 selectionEnd = MarkdownDraftImageMigration::mapUTF16Offset(
            session.selectedTextRange.location + session.selectedTextRange.length, covering.replacements);
        // The ends are mapped separately, so the length is kept from going below zero.
        const DocumentTextRange selectionAfter{selectionStart, std::max<qint64>(selectionEnd - selectionStart, 0)};

        DocumentEditTransaction transaction;
        transaction.id = QUuid::createUuid();
        transaction.documentID = state.session.documentID();
        transaction.baseRevision = state.session.revision();
        transaction.patch = covering.patch;
        transaction.selectionBefore = state.session.selection;
        transaction.selectionAfter = selectionAfter;
        transaction.origin = DocumentEditOrigin::formatting;
        // The revision is read here, after the context ID was renewed, so it describes the state
        // the edit is applied to.
        state.commitPreparedEditorEdit({transaction, state.currentRevision(), std::nullopt}, now);
        breakUndoGrouping(state);

        session.selectedTextRange = selectionAfter;
        session.selectionRequest = TextSelectionRequest::make(selectionAfter, false);
        // The new relative paths are meant to be read from the destination's folder. If the save
        // then fails, the tab is still a draft, and the next attempt takes its first link base
        // from this URL.
        session.recoverySourceURL = standardizedFileURL(destination);
        for (const QUrl& url : accessURLs) {
            if (!session.additionalFileAccessURLs.contains(url))
                session.additionalFileAccessURLs.append(url);
        }
    });
    // updateSession reports whether the session was updated; a false must not pass for a finished
    // rewrite, or the save would go on with the old paths.
    if (!applied)
        throw stale;
}

bool MarkdownWorkspace::requestAssetFolderPermission(const QUrl&)
{
    // File permissions alone decide here: no folder the user could pick would change them, so there
    // is nothing to ask, and the caller reports the permission error it met.
    return false;
}

void MarkdownWorkspace::registerAssetFolderAccess(const QUrl& folder)
{
    // Stored under the path without a trailing slash, the form in which the migration looks it up,
    // while the value keeps the URL as given.
    saving().assetFolderAccessURLs().insert(cleanPath(folder), folder);
    persistAssetFolderBookmarks();
    // The raised number marks images loaded under the earlier access as out of date.
    m_assets->setImageResourceRevision(m_assets->imageResourceRevision() + 1);
    m_derivedState->scheduleDerivedStateRefresh(false, true);
}

} // namespace lumaroo
