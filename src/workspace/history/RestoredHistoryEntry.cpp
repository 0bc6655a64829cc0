/*
 * Turns a stored history record back into a tab. The checkpoint supplies the editing session and
 * its selection; whether a file snapshot is given decides if the tab is bound to a file or becomes
 * a recovery copy labelled by name.
 */
#include "workspace/history/RestoredHistoryEntry.h"

#include "document/session/MarkdownFileURL.h"

#include <QFileInfo>

namespace lumaroo {

DocumentSession rebuildSessionFromHistoryRecord(const MarkdownEditingCheckpoint& checkpoint,
                                                const HistoryRecordContext& context,
                                                const std::optional<MarkdownFileSnapshot>& fileSnapshot,
                                                const std::optional<QUrl>& accessURL,
                                                const std::optional<QByteArray>& bookmark,
                                                const std::optional<QString>& displayName)
{
    DocumentSession tab(QString(), std::nullopt, false);
    tab.fileAccessURL.reset();
    tab.recoveryRequestID = context.recoveryRequestID;
    MarkdownEditingSession session = restoreSession(checkpoint, fileSnapshot, tab.id);
    // The third argument is true exactly when there is no snapshot, that is, for a recovery copy.
    tab.editingState =
        MarkdownWorkspaceEditingState(std::move(session), QUuid::createUuid(), !fileSnapshot, QUuid::createUuid());
    if (fileSnapshot) {
        tab.fileURL = fileSnapshot->url;
        const QUrl access = accessURL.value_or(fileSnapshot->url);
        tab.fileAccessURL = access;
        tab.fileBookmarkData = bookmark;
        // Without a bookmark no bookmark URL is set, even if an access URL was given.
        if (bookmark)
            tab.fileBookmarkURL = standardizedFileURL(access);
    } else {
        // A source in the context takes precedence over the checkpoint's. With neither a source
        // nor a display name, the label is not set here.
        const std::optional<QUrl> source = context.recoverySourceURL ? context.recoverySourceURL : checkpoint.sourceURL;
        if (displayName)
            tab.recoveryDisplayName = displayName;
        else if (source)
            tab.recoveryDisplayName = QFileInfo(source->path()).fileName();
        tab.recoverySourceURL = source;
    }
    tab.selectedTextRange = tab.editingState.session.selection;
    tab.selectionRequest = TextSelectionRequest::make(tab.selectedTextRange, true);
    return tab;
}

} // namespace lumaroo
