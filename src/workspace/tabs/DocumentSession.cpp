/*
 * Builds and changes the value that stands for one open tab. A tab starts from text or from a file
 * snapshot; loadFromBookmark wraps the snapshot path with file access and bookmark handling, then
 * hands over to initLoadedFile. Later steps move the tab to a new location, share access between
 * tabs on the same path, or test whether a restored tab still matches its history record. The file
 * URL says where the document lies, while the access URL, bookmark and additional URLs say how it
 * is reached, and the two sides change separately.
 */
#include "workspace/tabs/DocumentSession.h"

#include "document/session/MarkdownFileURL.h"
#include "persistence/files/MarkdownFileStore.h"

namespace lumaroo {

namespace {

MarkdownWorkspaceEditingState untitledState(const QUuid& id, const QString& text, bool initiallyRequiresSave)
{
    // untitled() turns CR LF and then CR into LF and makes the text the buffer's baseline.
    return MarkdownWorkspaceEditingState(MarkdownEditingSession::untitled(id, text), QUuid::createUuid(),
                                         initiallyRequiresSave, QUuid::createUuid());
}

std::optional<QUrl> standardized(const std::optional<QUrl>& url)
{
    return url ? std::optional(standardizedFileURL(*url)) : std::nullopt;
}

} // namespace

// The identifier is declared before the editing state and so is initialised first; untitledState
// reads it, and the tab and its editing session then share one identifier. Swapping the two
// declarations would pass an identifier not yet set.
DocumentSession::DocumentSession(const QString& text, const std::optional<QUrl>& url, bool initiallyRequiresSave)
    : id(QUuid::createUuid()), editingState(untitledState(id, text, initiallyRequiresSave)), fileURL(url),
      fileAccessURL(url)
{
}

DocumentSession DocumentSession::initLoadedFile(const MarkdownFileSnapshot& snapshot,
                                                const std::optional<QUrl>& accessURL,
                                                const std::optional<QByteArray>& bookmarkData,
                                                const QList<QUrl>& additionalAccessURLs)
{
    // An empty untitled tab supplies the new identifier, which the session read from the file then
    // takes over; its placeholder editing state is replaced as a whole.
    DocumentSession session(QString(), std::nullopt, false);
    session.editingState = MarkdownWorkspaceEditingState(MarkdownEditingSession::fromFile(snapshot, session.id),
                                                         QUuid::createUuid(), false, QUuid::createUuid());
    session.fileURL = snapshot.url;
    session.fileAccessURL = accessURL.value_or(snapshot.url);
    session.fileBookmarkData = bookmarkData;
    // Set only together with bookmark data, which keeps the rule that a bookmark URL never stands
    // alone. relocateFile needs both to retain the bookmark.
    if (bookmarkData)
        session.fileBookmarkURL = standardizedFileURL(accessURL.value_or(snapshot.url));
    session.additionalFileAccessURLs = additionalAccessURLs;
    return session;
}

DocumentSession DocumentSession::loadFromBookmark(const QUrl& fileURL, const std::optional<QUrl>& scopeURL,
                                                  const std::optional<QByteArray>& bookmarkData,
                                                  const MarkdownFileStore& store, const FileAccessServices& access)
{
    // Remembers which accesses really started, so that stop() ends just those, the file before its
    // scope folder. A refused start is no error here; the read that follows decides whether the
    // file can be reached.
    const bool scopeStarted = scopeURL && access.startAccessing(*scopeURL);
    const bool fileStarted = access.startAccessing(fileURL);
    const auto stop = [&] {
        if (fileStarted)
            access.stopAccessing(fileURL);
        if (scopeStarted)
            access.stopAccessing(*scopeURL);
    };
    try {
        const MarkdownFileSnapshot snapshot = store.readFileSnapshot(fileURL);
        std::optional<QByteArray> bookmark = bookmarkData;
        // Made while access to the file is still on. No bookmark may come of it, and the tab then
        // opens without one.
        if (!bookmark)
            bookmark = access.makeBookmark(fileURL);
        std::optional<QUrl> accessURL;
        if (bookmark) {
            const std::optional<Bookmark::Resolution> resolved = access.resolveBookmark(*bookmark);
            // A stale bookmark, or one that now leads to another path, does not supply the access
            // URL, and the given file URL is used instead. The bookmark data itself is still
            // stored in the tab.
            if (resolved && !resolved->isStale &&
                standardizedFileURL(resolved->url) == standardizedFileURL(snapshot.url))
                accessURL = resolved->url;
        }
        DocumentSession session = initLoadedFile(snapshot, accessURL.value_or(fileURL), bookmark,
                                                 scopeURL ? QList<QUrl>{*scopeURL} : QList<QUrl>{});
        stop();
        return session;
    } catch (...) {
        // Covers a failed read as well as bytes the editing session rejects, so both leave the
        // accesses balanced before the error goes on to the caller.
        stop();
        throw;
    }
}

void DocumentSession::relocateFile(const QUrl& newFileURL, const std::optional<QUrl>& newAccessURL,
                                   const std::optional<QList<QUrl>>& newAdditionalAccessURLs)
{
    if (fileBookmarkData && fileBookmarkURL) {
        const FileBookmark retained{*fileBookmarkURL, *fileBookmarkData};
        // Moving back and forth between places does not pile up equal entries: location and data
        // must both match for a bookmark to count as already retained.
        if (!retainedFileBookmarks.contains(retained))
            retainedFileBookmarks.append(retained);
    }
    // Must be read before the access URL is overwritten below. With access URL A and additional
    // [S], a move to B without new URLs gives access URL B and additional [A, S]; read later, A
    // would be lost.
    QList<QUrl> additional = newAdditionalAccessURLs.value_or(fileAccessURLs());
    fileURL = standardizedFileURL(newFileURL);
    fileAccessURL = newAccessURL.value_or(newFileURL);
    fileBookmarkData.reset();
    fileBookmarkURL.reset();
    additionalFileAccessURLs = std::move(additional);
}

void DocumentSession::adoptFileAccess(const DocumentSession& other)
{
    // Tabs without a file, or on different paths, are left untouched. The comparison is by
    // standardized spelling alone, so two links to one file do not count as the same here.
    if (!fileURL || !other.fileURL || standardizedFileURL(*fileURL) != standardizedFileURL(*other.fileURL))
        return;
    fileAccessURL = other.fileAccessURL;
    fileBookmarkData = other.fileBookmarkData;
    fileBookmarkURL = other.fileBookmarkURL;
    retainedFileBookmarks = other.retainedFileBookmarks;
    additionalFileAccessURLs = other.additionalFileAccessURLs;
}

// A tab that has gained a file, or did not come from launch recovery, never matches. One made by
// an interrupted operation is known by its request identifier alone; one made from history must
// still agree in content, byte order mark, line ending, selection and recovery details, so a
// single edit or a moved selection ends the match.
bool DocumentSession::matchesHistoryRecord(const MarkdownEditingCheckpoint& checkpoint,
                                           const HistoryRecordContext& context) const
{
    if (fileURL || !startupRecoveryOrigin)
        return false;
    if (const auto* pending = std::get_if<PendingFileOperationOrigin>(&*startupRecoveryOrigin))
        return context.recoveryRequestID && *context.recoveryRequestID == pending->requestID;
    const HistoryOrigin& origin = std::get<HistoryOrigin>(*startupRecoveryOrigin);
    const MarkdownDocumentBuffer& buffer = editingState.session.buffer;
    const MarkdownDocumentBuffer::Snapshot current = buffer.snapshot();
    // The context's source URL wins over the checkpoint's. When neither has one, the tab must have
    // none either, as two absent URLs compare equal.
    const std::optional<QUrl> expectedSource =
        context.recoverySourceURL ? context.recoverySourceURL : checkpoint.sourceURL;
    return checkpoint.persistenceID == origin.persistenceID && checkpoint.revision == origin.revision &&
           current.bufferEqualsData(checkpoint.current.data) &&
           checkpoint.current.hasUTF8BOM == (buffer.bomLength() > 0) &&
           checkpoint.current.fallbackLineEnding == buffer.fallbackLineEnding() &&
           selectedTextRange == checkpoint.selection && recoveryRequestID == context.recoveryRequestID &&
           standardized(recoverySourceURL) == standardized(expectedSource);
}

QList<QUrl> DocumentSession::fileAccessURLs() const
{
    QList<QUrl> urls;
    if (fileAccessURL)
        urls.append(*fileAccessURL);
    urls.append(additionalFileAccessURLs);
    return urls;
}

QUuid DocumentSession::persistenceKey() const
{
    return editingState.session.checkpointPersistenceID.value_or(editingState.session.documentID());
}

// Written out by hand, so a field added to the struct takes no part until it is listed here. File
// URLs compare as spelled, without standardizing, and a caret move or a changed search is enough
// to make two copies differ.
bool DocumentSession::operator==(const DocumentSession& other) const
{
    return id == other.id && editingState == other.editingState && fileURL == other.fileURL &&
           startupRecoveryOrigin == other.startupRecoveryOrigin && recoveryRequestID == other.recoveryRequestID &&
           recoveryDisplayName == other.recoveryDisplayName && recoverySourceURL == other.recoverySourceURL &&
           hasPendingEditorInput == other.hasPendingEditorInput && cursorLine == other.cursorLine &&
           cursorColumn == other.cursorColumn && selectedTextRange == other.selectedTextRange &&
           selectionRequest == other.selectionRequest && previewNavigationRequest == other.previewNavigationRequest &&
           revealRequest == other.revealRequest && isFindVisible == other.isFindVisible &&
           searchQuery == other.searchQuery && replaceText == other.replaceText &&
           searchOptions == other.searchOptions && searchMatches == other.searchMatches &&
           selectedSearchMatchIndex == other.selectedSearchMatchIndex && searchError == other.searchError;
}

std::optional<qsizetype> indexOfSession(const QList<DocumentSession>& sessions, const QUuid& id)
{
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        if (sessions[i].id == id)
            return i;
    }
    return std::nullopt;
}

} // namespace lumaroo
