#pragma once

#include "document/editing/MarkdownEditingCheckpoint.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "document/session/MarkdownFileSnapshot.h"
#include "persistence/history/HistoryRecord.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/tabs/EditorRequests.h"
#include "workspace/tabs/SearchTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <variant>

namespace lumaroo {

class MarkdownFileStore;

// One open tab: the document's editing state, where its file lies and the URLs and bookmarks through
// which it is reached, how the tab came back at launch, caret and selection, the requests waiting for
// its editor, and its own find state. A value: the workspace copies a tab out of its list, changes the
// copy and writes it back.
//
// Equality leaves out the five file-access fields, so a tab whose bookmark was refreshed, shared or
// retained still equals its earlier copy; closing relies on that to see whether a tab changed while
// its history was written.
struct DocumentSession {
    // How the tab came back at launch.
    struct HistoryOrigin {
        QUuid persistenceID;
        quint64 revision = 0;
        bool operator==(const HistoryOrigin&) const = default;
    };
    struct PendingFileOperationOrigin {
        QUuid requestID;
        bool operator==(const PendingFileOperationOrigin&) const = default;
    };
    using StartupRecoveryOrigin = std::variant<HistoryOrigin, PendingFileOperationOrigin>;

    // The bookmark of an earlier location of the document.
    struct FileBookmark {
        QUrl location;
        QByteArray data;
        bool operator==(const FileBookmark&) const = default;
    };

    std::optional<StartupRecoveryOrigin> startupRecoveryOrigin;
    QUuid id;
    MarkdownWorkspaceEditingState editingState;
    std::optional<QUrl> fileURL;
    std::optional<QUrl> fileAccessURL;
    std::optional<QByteArray> fileBookmarkData;
    std::optional<QUrl> fileBookmarkURL; // absent whenever fileBookmarkData is
    QList<FileBookmark> retainedFileBookmarks;
    QList<QUrl> additionalFileAccessURLs;
    std::optional<QUuid> recoveryRequestID;
    std::optional<QString> recoveryDisplayName;
    std::optional<QUrl> recoverySourceURL;
    bool hasPendingEditorInput = false;
    int cursorLine = 1;
    int cursorColumn = 1;
    DocumentTextRange selectedTextRange;
    std::optional<TextSelectionRequest> selectionRequest;
    std::optional<PreviewSourceNavigationRequest> previewNavigationRequest;
    std::optional<TextRevealRequest> revealRequest;
    bool isFindVisible = false;
    QString searchQuery;
    QString replaceText;
    SearchOptions searchOptions;
    QList<SearchMatch> searchMatches;
    int selectedSearchMatchIndex = -1;
    std::optional<QString> searchError;

    // Whether the tab holds changes the user would lose: its editing state needs a save, or its editor
    // holds typing not yet confirmed into the workspace. Every unsaved mark and prompt asks this.
    bool isDirty() const { return editingState.editingStateRequiresSave() || hasPendingEditorInput; }

    // A new tab holding the text with CR LF and then CR turned into LF, as its unchanged baseline.
    // The file URL, when given, is also the access URL.
    DocumentSession(const QString& text, const std::optional<QUrl>& fileURL = std::nullopt,
                    bool initiallyRequiresSave = false);

    // A tab for a file just read: the loaded bytes are the saved state. The access URL defaults to the
    // snapshot's URL. Throws the buffer's error for bytes that are not a document.
    static DocumentSession initLoadedFile(const MarkdownFileSnapshot& snapshot, const std::optional<QUrl>& accessURL,
                                          const std::optional<QByteArray>& bookmarkData,
                                          const QList<QUrl>& additionalAccessURLs);

    // Reads the file with access started on it (and on the scope folder, when given), making a
    // bookmark when none is given and taking the access URL from the bookmark when it resolves, fresh,
    // to the same file. Throws the store's read errors and the buffer's error; every access started
    // is stopped before it returns or throws.
    static DocumentSession loadFromBookmark(const QUrl& fileURL, const std::optional<QUrl>& scopeURL,
                                            const std::optional<QByteArray>& bookmarkData,
                                            const MarkdownFileStore& store,
                                            const FileAccessServices& access = FileAccessServices::platform());

    // After a save-as or move: the current bookmark is retained, the old access URLs stay as
    // additional ones unless new ones are given, and the tab waits for a bookmark of the new place.
    void relocateFile(const QUrl& newFileURL, const std::optional<QUrl>& newAccessURL,
                      const std::optional<QList<QUrl>>& newAdditionalAccessURLs);

    // Takes the other tab's access fields when both show the same file.
    void adoptFileAccess(const DocumentSession& other);

    // Whether this untitled tab is the one a persisted history record (or interrupted operation) made.
    bool matchesHistoryRecord(const MarkdownEditingCheckpoint& checkpoint, const HistoryRecordContext& context) const;

    // The access URL, then the additional ones: what must be open while the file, its folder or its
    // assets are used.
    QList<QUrl> fileAccessURLs() const;

    // What persisted history records of this tab are keyed by.
    QUuid persistenceKey() const;

    // The materialized (LF) text of the tab.
    const QString& text() const { return editingState.materializedText; }

    bool operator==(const DocumentSession& other) const;
};

// The position of the tab with the identifier in the list, if it is there.
std::optional<qsizetype> indexOfSession(const QList<DocumentSession>& sessions, const QUuid& id);

} // namespace lumaroo
