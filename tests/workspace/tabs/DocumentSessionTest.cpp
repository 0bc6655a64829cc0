/*
 * Checks DocumentSession, the state of one tab: its text, caret, file URLs, bookmarks and link to
 * a persisted history record. The tests build tabs from text, from a file snapshot or through a
 * bookmark, then relocate them, share file access between them, or compare them with each other
 * and with a history record. RecordingAccess stands in for the system's file access, so the order
 * of starts and stops can be checked. File URLs are compared in cleaned form where identity
 * matters, while the URL used for access is kept as given.
 */
#include "workspace/tabs/DocumentSession.h"

#include "persistence/files/MarkdownFileStore.h"
#include "support/TemporaryDirectory.h"

#include <QFile>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

QUrl fileURL(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// Built in memory, so the path need not exist on disk.
MarkdownFileSnapshot snapshotOf(const QString& path, const QByteArray& bytes)
{
    return MarkdownFileSnapshot{fileURL(path), bytes, std::nullopt, std::nullopt};
}

// Access services that record every start and stop, with scripted bookmarks.
struct RecordingAccess {
    // Starts and stops in the order they happened, each with its path; tests clear it between
    // loads.
    QStringList events;
    // Handed out whenever a bookmark is asked for, whatever the URL.
    std::optional<QByteArray> madeBookmark = QByteArray("made");
    // The answer for any bookmark data; empty until a test sets it, which means the bookmark does
    // not resolve.
    std::optional<Bookmark::Resolution> resolution;

    // The callbacks hold this object's address and read its fields when called, so it must outlive
    // the services, and a changed field takes effect at the next call.
    FileAccessServices services()
    {
        return {[this](const QUrl& url) {
                    events << "start " + url.path();
                    return true;
                },
                [this](const QUrl& url) { events << "stop " + url.path(); },
                [this](const QUrl&) { return madeBookmark; }, [this](const QByteArray&) { return resolution; }};
    }
};

} // namespace

TEST(DocumentSession, ATabFromTextHoldsItAsAnUnchangedBaselineWithLineFeeds)
{
    // A CRLF pair becomes one line feed and a lone CR becomes one too: in "\r\r\n" the first CR
    // stands alone and the other two characters form a pair, which gives two line feeds.
    const std::pair<QString, QString> cases[] = {
        {"a\r\nb\rc\n", "a\nb\nc\n"}, {"\r\r\n", "\n\n"}, {"", ""}, {"plain", "plain"}};
    for (const auto& [text, expected] : cases) {
        const DocumentSession tab(text);
        EXPECT_EQ(tab.text(), expected);
        EXPECT_EQ(tab.editingState.session.buffer.documentBufferText(), expected);
        EXPECT_FALSE(tab.editingState.editingStateRequiresSave()) << text.toStdString();
    }
    // The last argument marks the text as unsaved from the start. A file URL alone does not make
    // the tab count as loaded: it has neither a saved revision nor a file snapshot.
    const DocumentSession tab(QStringLiteral("x"), fileURL("/notes/x.md"), true);
    EXPECT_TRUE(tab.editingState.editingStateRequiresSave());
    EXPECT_EQ(tab.fileAccessURL, fileURL("/notes/x.md"));
    EXPECT_FALSE(tab.editingState.session.savedRevision);
    EXPECT_FALSE(tab.editingState.session.fileSnapshot);
    EXPECT_EQ(tab.editingState.session.documentID(), tab.id);
    EXPECT_EQ(tab.cursorLine, 1);
    EXPECT_EQ(tab.cursorColumn, 1);
    // -1 means that no search match is selected; 0 would be the first match.
    EXPECT_EQ(tab.selectedSearchMatchIndex, -1);
    EXPECT_EQ(tab.persistenceKey(), tab.id);
}

TEST(DocumentSession, ATabFromAFileCountsAsSaved)
{
    const MarkdownFileSnapshot snapshot = snapshotOf("/notes/a.md", "\xEF\xBB\xBFone\r\ntwo");
    const DocumentSession tab = DocumentSession::initLoadedFile(snapshot, std::nullopt, QByteArray("bm"), {});
    // A freshly loaded text is at revision 0, and that same revision is recorded as saved, so the
    // tab has nothing to save.
    EXPECT_EQ(tab.editingState.session.savedRevision, 0u);
    EXPECT_EQ(tab.editingState.session.fileSnapshot, snapshot);
    EXPECT_EQ(tab.text(), "one\ntwo");
    EXPECT_EQ(tab.fileURL, snapshot.url);
    EXPECT_EQ(tab.fileAccessURL, snapshot.url);
    EXPECT_EQ(tab.fileBookmarkURL, snapshot.url);
    EXPECT_FALSE(tab.editingState.editingStateRequiresSave());

    // Without bookmark data there is no bookmark URL either. The access URL passed in is kept as
    // written, with its "./" part, and comes before the additional URLs in fileAccessURLs().
    const DocumentSession unbookmarked =
        DocumentSession::initLoadedFile(snapshot, fileURL("/mnt/./a.md"), std::nullopt, {fileURL("/notes")});
    EXPECT_FALSE(unbookmarked.fileBookmarkURL);
    EXPECT_EQ(unbookmarked.fileAccessURL, fileURL("/mnt/./a.md"));
    EXPECT_EQ(unbookmarked.fileAccessURLs(), (QList<QUrl>{fileURL("/mnt/./a.md"), fileURL("/notes")}));

    // These bytes are not valid UTF-8, so building the tab throws instead of producing damaged
    // text.
    EXPECT_THROW(DocumentSession::initLoadedFile(snapshotOf("/notes/b.md", "\xff\xfe"), std::nullopt, std::nullopt, {}),
                 MarkdownDocumentBuffer::BufferError);
}

TEST(DocumentSession, LoadingThroughABookmarkBalancesEveryAccessAndDistrustsStaleBookmarks)
{
    test::TemporaryDirectory folder;
    const QString path = folder.filePath("a.md");
    {
        // The inner scope closes the file, so its bytes are on disk before the load below reads
        // them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# a\n");
    }
    const MarkdownFileStore store;
    RecordingAccess access;
    // The false flag says the bookmark is not stale, so the resolved URL may be used for access.
    access.resolution = Bookmark::Resolution{fileURL(path), false};
    // No bookmark is passed in, so the tab ends up with the one made during the load. The folder
    // is an extra URL to open for access and stays with the tab.
    const DocumentSession fresh = DocumentSession::loadFromBookmark(fileURL(path), fileURL(folder.path()), std::nullopt,
                                                                    store, access.services());
    EXPECT_EQ(fresh.fileBookmarkData, QByteArray("made"));
    EXPECT_EQ(fresh.fileAccessURL, fileURL(path));
    EXPECT_EQ(fresh.additionalFileAccessURLs, QList<QUrl>{fileURL(folder.path())});
    // The accesses nest: the folder is started first and stopped last, around that of the file.
    EXPECT_EQ(access.events,
              (QStringList{"start " + folder.path(), "start " + path, "stop " + path, "stop " + folder.path()}));

    // A stale bookmark stays as the tab's bookmark, but access goes through the plain file URL.
    access.events.clear();
    // The stale bookmark resolves to another path on purpose; if it were used for access, the
    // tab's access URL would be elsewhere.md.
    access.resolution = Bookmark::Resolution{fileURL(folder.filePath("elsewhere.md")), true};
    const DocumentSession stale =
        DocumentSession::loadFromBookmark(fileURL(path), std::nullopt, QByteArray("given"), store, access.services());
    EXPECT_EQ(stale.fileBookmarkData, QByteArray("given"));
    EXPECT_EQ(stale.fileAccessURL, fileURL(path));

    // A failed read still stops what was started.
    access.events.clear();
    EXPECT_ANY_THROW(DocumentSession::loadFromBookmark(fileURL(folder.filePath("missing.md")), fileURL(folder.path()),
                                                       std::nullopt, store, access.services()));
    // As in the first load, the folder and the file account for two events each, even though the
    // read threw in between.
    EXPECT_EQ(access.events.size(), 4);
    EXPECT_TRUE(access.events.last().startsWith("stop "));
}

TEST(DocumentSession, RelocatingRetainsTheBookmarkOnceAndKeepsOldAccess)
{
    DocumentSession tab(QStringLiteral("x"), fileURL("/a/x.md"));
    tab.fileBookmarkData = QByteArray("bm");
    tab.fileBookmarkURL = fileURL("/a/x.md");
    tab.additionalFileAccessURLs = {fileURL("/a")};

    // Without an access URL, the new URL itself serves as one, as written, while the tab's file
    // URL is cleaned from /b/../c/y.md to /c/y.md. Without a list of additional URLs the old ones
    // stay, with the former access URL put in front.
    tab.relocateFile(fileURL("/b/../c/y.md"), std::nullopt, std::nullopt);
    EXPECT_EQ(tab.fileURL, fileURL("/c/y.md"));
    EXPECT_EQ(tab.fileAccessURL, fileURL("/b/../c/y.md"));
    EXPECT_FALSE(tab.fileBookmarkData);
    EXPECT_FALSE(tab.fileBookmarkURL);
    EXPECT_EQ(tab.additionalFileAccessURLs, (QList<QUrl>{fileURL("/a/x.md"), fileURL("/a")}));
    // The bookmark belongs to the old place, so it leaves the current fields and is retained
    // together with its old URL.
    EXPECT_EQ(tab.retainedFileBookmarks, (QList<DocumentSession::FileBookmark>{{fileURL("/a/x.md"), "bm"}}));

    // Relocating again without a new bookmark retains nothing more; the same bookmark is not kept twice.
    tab.relocateFile(fileURL("/d/z.md"), fileURL("/d/z.md"), QList<QUrl>{});
    EXPECT_EQ(tab.retainedFileBookmarks.size(), 1);
    EXPECT_TRUE(tab.additionalFileAccessURLs.isEmpty());
    // Puts back the bookmark that was retained above, so that the next move tries to retain an
    // equal pair.
    tab.fileBookmarkData = QByteArray("bm");
    tab.fileBookmarkURL = fileURL("/a/x.md");
    tab.relocateFile(fileURL("/e/z.md"), std::nullopt, std::nullopt);
    EXPECT_EQ(tab.retainedFileBookmarks.size(), 1);
}

TEST(DocumentSession, AdoptingAccessOnlyBetweenTabsOfTheSameFile)
{
    // "/a/./x.md" and "/a/x.md" name the same file once cleaned, so the tabs must be matched on
    // that form and not on the raw URL.
    DocumentSession source(QStringLiteral("x"), fileURL("/a/./x.md"));
    source.fileBookmarkData = QByteArray("bm");
    source.fileAccessURL = fileURL("/mnt/x.md");
    DocumentSession same(QStringLiteral("y"), fileURL("/a/x.md"));
    DocumentSession other(QStringLiteral("y"), fileURL("/a/y.md"));
    DocumentSession untitled(QStringLiteral("y"));

    // A copy from before the call, to show that a tab of another file keeps its own access URL.
    const DocumentSession otherBefore = other;
    other.adoptFileAccess(source);
    untitled.adoptFileAccess(source);
    EXPECT_EQ(other.fileAccessURL, otherBefore.fileAccessURL);
    EXPECT_FALSE(untitled.fileBookmarkData);
    same.adoptFileAccess(source);
    EXPECT_EQ(same.fileBookmarkData, QByteArray("bm"));
    EXPECT_EQ(same.fileAccessURL, fileURL("/mnt/x.md"));
    // Only file access is taken over; the tab's own text stays.
    EXPECT_EQ(same.text(), "y");
}

TEST(DocumentSession, EqualityIgnoresFileAccessButNotTheCaret)
{
    const DocumentSession tab(QStringLiteral("x"), fileURL("/a/x.md"));
    // Each field changed on this copy concerns access to the file and not the document, so the
    // copy still equals the original.
    DocumentSession refreshed = tab;
    refreshed.fileBookmarkData = QByteArray("new");
    refreshed.fileBookmarkURL = fileURL("/a/x.md");
    refreshed.fileAccessURL = fileURL("/elsewhere/x.md");
    refreshed.additionalFileAccessURLs = {fileURL("/a")};
    refreshed.retainedFileBookmarks = {{fileURL("/old.md"), "old"}};
    EXPECT_EQ(refreshed, tab);
    DocumentSession moved = tab;
    moved.cursorColumn = 2;
    EXPECT_NE(moved, tab);
}

TEST(DocumentSession, MatchingAPersistedHistoryRecord)
{
    DocumentSession tab(QStringLiteral("draft"));
    // Made from the tab's own editing state, so revision, bytes and selection agree to begin with,
    // and each case below differs from a match by its own change alone.
    const MarkdownEditingCheckpoint checkpoint = makeEditingCheckpoint(tab.editingState.session);
    const QUuid persistenceID = checkpoint.persistenceID;
    const HistoryRecordContext context;

    EXPECT_FALSE(tab.matchesHistoryRecord(checkpoint, context)); // no origin
    // The origin ties the tab to one record by persistence ID and revision; without it, equal
    // content is not enough for a match.
    tab.startupRecoveryOrigin = DocumentSession::HistoryOrigin{persistenceID, checkpoint.revision};
    EXPECT_TRUE(tab.matchesHistoryRecord(checkpoint, context));

    struct Case {
        const char* name;
        // Gets the tab, the checkpoint and the context, so a case can alter whichever side it is
        // about.
        std::function<void(DocumentSession&, MarkdownEditingCheckpoint&, HistoryRecordContext&)> change;
        bool matches;
    };
    // In the two source cases, "/a/./b.md" matches "/a/b.md" after cleaning, and a source in the
    // context is used before the one in the checkpoint, so "/z.md" there spoils a match the
    // checkpoint would have given.
    const Case cases[] = {
        {"a tab with a file", [](auto& t, auto&, auto&) { t.fileURL = QUrl::fromLocalFile("/a.md"); }, false},
        {"another selection",
         [](auto& t, auto&, auto&) {
             t.selectedTextRange = {1, 0};
         },
         false},
        {"another revision", [](auto&, auto& c, auto&) { c.revision += 1; }, false},
        {"other bytes", [](auto&, auto& c, auto&) { c.current.data = "draft!"; }, false},
        {"a byte-order mark", [](auto&, auto& c, auto&) { c.current.hasUTF8BOM = true; }, false},
        {"a recovery request only in the record",
         [](auto&, auto&, auto& x) { x.recoveryRequestID = QUuid::createUuid(); }, false},
        {"the source named by the checkpoint",
         [](auto& t, auto& c, auto&) {
             c.sourceURL = QUrl::fromLocalFile("/a/./b.md");
             t.recoverySourceURL = QUrl::fromLocalFile("/a/b.md");
         },
         true},
        {"the context's source wins over the checkpoint's",
         [](auto& t, auto& c, auto& x) {
             c.sourceURL = QUrl::fromLocalFile("/a/b.md");
             x.recoverySourceURL = QUrl::fromLocalFile("/z.md");
             t.recoverySourceURL = QUrl::fromLocalFile("/a/b.md");
         },
         false},
    };
    for (const Case& c : cases) {
        // Fresh copies for each case, so that no change carries over to the next.
        DocumentSession changedTab = tab;
        MarkdownEditingCheckpoint changedCheckpoint = checkpoint;
        HistoryRecordContext changedContext = context;
        c.change(changedTab, changedCheckpoint, changedContext);
        EXPECT_EQ(changedTab.matchesHistoryRecord(changedCheckpoint, changedContext), c.matches) << c.name;
    }

    const QUuid request = QUuid::createUuid();
    // A tab that came from a pending file operation is matched by its request ID instead: the same
    // checkpoint is refused while the context has no ID and accepted once it carries the tab's.
    tab.startupRecoveryOrigin = DocumentSession::PendingFileOperationOrigin{request};
    HistoryRecordContext pending;
    EXPECT_FALSE(tab.matchesHistoryRecord(checkpoint, pending));
    pending.recoveryRequestID = request;
    EXPECT_TRUE(tab.matchesHistoryRecord(checkpoint, pending));
}

} // namespace lumaroo
