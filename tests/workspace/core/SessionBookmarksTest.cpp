/*
 * Runs the session bookmark functions and the workspace that uses them against scripted file
 * access calls, so that the outcome of each platform call is chosen by the test and can be read
 * back afterwards. A test fills a ScriptedAccess with refusals, a next bookmark and resolutions,
 * hands its services to the code, then compares the returned bookmarks or the changed tab with the
 * recorded events. Most tests end by checking that starts and stops of access cancel out. The
 * folder test also needs a real directory on disk, which it makes in a temporary folder.
 */
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/SessionBookmarks.h"

#include "support/TemporaryDirectory.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The path keeps its spelling, so "/notes/./a.md" and "/notes/a.md" give different URLs that the
// tested code has to recognise as one file.
QUrl url(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// Scripted platform calls that record every start and stop of access.
struct ScriptedAccess {
    // One entry per call in call order, written as the verb, a space and the path. The tests
    // compare these strings exactly.
    QStringList events;
    QSet<QString> refusedStarts;
    // While this is empty, each request for a new bookmark fails, which is how the tests reach the
    // fallbacks.
    std::optional<QByteArray> nextBookmark;
    // Maps bookmark data to its URL and a flag that is true for a stale bookmark. Data without an
    // entry does not resolve.
    QHash<QByteArray, Bookmark::Resolution> resolutions;

    // The callbacks capture this object by pointer, so it must stay in place and outlive whatever
    // holds the services. Their order is start, stop, make a bookmark, resolve a bookmark.
    FileAccessServices services()
    {
        return {[this](const QUrl& u) {
                    // A refused start leaves no event, so a later stop for the same URL would push
                    // the balance below zero.
                    if (refusedStarts.contains(u.path()))
                        return false;
                    events << "start " + u.path();
                    return true;
                },
                [this](const QUrl& u) { events << "stop " + u.path(); },
                [this](const QUrl& u) {
                    // The request is recorded before its outcome is known, so a failed attempt can
                    // still be checked for the URL it was made with.
                    events << "bookmark " + u.path();
                    return nextBookmark;
                },
                [this](const QByteArray& data) -> std::optional<Bookmark::Resolution> {
                    const auto it = resolutions.constFind(data);
                    if (it == resolutions.cend())
                        return std::nullopt;
                    return *it;
                }};
    }

    // Starts minus stops over all events, with bookmark events counting as zero. Paths are not
    // compared, so tests that care about pairing look at the events themselves.
    int balance() const
    {
        int open = 0;
        for (const QString& event : events)
            open += event.startsWith("start ") ? 1 : event.startsWith("stop ") ? -1 : 0;
        return open;
    }
};

} // namespace

TEST(SessionBookmarks, AccessStartsInOrderAndStopsInReverseEvenForDuplicates)
{
    ScriptedAccess access;
    access.refusedStarts = {"/refused"};
    // The listed URLs are started after the first argument and before the second and third. "/p"
    // occurs twice and is started twice, because each start needs a stop of its own.
    const auto stop = startSessionSecurityScopedAccess(url("/p"), url("/s"), url("/t"),
                                                       {url("/a"), url("/refused"), url("/p")}, access.services());
    EXPECT_EQ(access.events, (QStringList{"start /p", "start /a", "start /p", "start /s", "start /t"}));
    stop();
    // The first five events are the starts, so mid(5) leaves the stops alone. "/refused" is
    // missing from them because its access never began.
    EXPECT_EQ(access.events.mid(5), (QStringList{"stop /t", "stop /s", "stop /p", "stop /a", "stop /p"}));
    EXPECT_EQ(access.balance(), 0);
}

TEST(SessionBookmarks, MakingATabsBookmarkAndItsFallbacks)
{
    struct Case {
        const char* name;
        std::function<void(DocumentSession&, ScriptedAccess&)> setUp;
        std::optional<QByteArray> expected;
        bool failed;
        QString bookmarkedPath; // the target asked for, when one is
    };
    const Case cases[] = {
        {"a fresh bookmark of the file through its access URL",
         [](DocumentSession& t, ScriptedAccess& a) {
             // The same file in another spelling. The access URL is used exactly as written, which
             // the expected path with "/./" shows.
             t.fileAccessURL = url("/notes/./a.md");
             a.nextBookmark = "new";
         },
         QByteArray("new"), false, "/notes/./a.md"},
        {"an access URL of another file is not the target",
         [](DocumentSession& t, ScriptedAccess& a) {
             t.fileAccessURL = url("/mnt/other.md");
             a.nextBookmark = "new";
         },
         QByteArray("new"), false, "/notes/a.md"},
        {"the stored bookmark of the same file when none can be made",
         [](DocumentSession& t, ScriptedAccess&) {
             // nextBookmark stays empty here, so the stored data is returned and the failure is
             // still reported beside it.
             t.fileBookmarkData = "stored";
             t.fileBookmarkURL = url("/notes/a.md");
         },
         QByteArray("stored"), true, "/notes/a.md"},
        {"a retained bookmark that still resolves to the file",
         [](DocumentSession& t, ScriptedAccess& a) {
             // The stored bookmark belongs to "/old/a.md" and is passed over. Of the retained ones
             // "gone" does not resolve and "stale" is out of date, so "good" is taken. What counts
             // is the file it resolves to, since its own URL "/z.md" matches nothing.
             t.fileBookmarkData = "stored";
             t.fileBookmarkURL = url("/old/a.md");
             t.retainedFileBookmarks = {{url("/x.md"), "gone"}, {url("/y.md"), "stale"}, {url("/z.md"), "good"}};
             a.resolutions.insert("stale", {url("/notes/a.md"), true});
             a.resolutions.insert("good", {url("/notes/../notes/a.md"), false});
         },
         QByteArray("good"), true, "/notes/a.md"},
        {"only a stale retained bookmark",
         [](DocumentSession& t, ScriptedAccess& a) {
             t.retainedFileBookmarks = {{url("/y.md"), "stale"}};
             a.resolutions.insert("stale", {url("/notes/a.md"), true});
         },
         std::nullopt, true, "/notes/a.md"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tab and a new recorder for each case, so that no event or bookmark leaks into the
        // next one.
        DocumentSession tab(QStringLiteral("x"), url("/notes/a.md"));
        ScriptedAccess access;
        c.setUp(tab, access);
        const SessionBookmarkResult result = makeSessionBookmark(tab, access.services());
        EXPECT_EQ(result.data, c.expected);
        EXPECT_EQ(result.newBookmarkFailed, c.failed);
        EXPECT_TRUE(access.events.contains("bookmark " + c.bookmarkedPath)) << access.events.join(", ").toStdString();
        EXPECT_EQ(access.balance(), 0);
    }

    // A tab without a file has nothing to bookmark. That is not reported as a failure, and no
    // platform call is made.
    ScriptedAccess access;
    const SessionBookmarkResult untitled = makeSessionBookmark(DocumentSession(QStringLiteral("x")), access.services());
    EXPECT_FALSE(untitled.data);
    EXPECT_FALSE(untitled.newBookmarkFailed);
    EXPECT_TRUE(access.events.isEmpty());
}

TEST(SessionBookmarks, StoringBookmarksIntoTabs)
{
    ScriptedAccess access;
    access.resolutions.insert("mine", {url("/mnt/./a.md"), false});
    access.resolutions.insert("foreign", {url("/other.md"), false});
    access.resolutions.insert("stale", {url("/notes/a.md"), true});

    DocumentSession tab(QStringLiteral("x"), url("/notes/a.md"));
    tab.fileAccessURL = url("/notes/a.md");
    // The data is stored under the tab's own URL although it resolves to "/other.md", but access
    // does not move to that other file.
    resolveSessionBookmark("foreign", tab, access.services());
    EXPECT_EQ(tab.fileBookmarkData, QByteArray("foreign"));
    EXPECT_EQ(tab.fileBookmarkURL, url("/notes/a.md"));
    EXPECT_EQ(tab.fileAccessURL, url("/notes/a.md"));
    resolveSessionBookmark("stale", tab, access.services());
    EXPECT_EQ(tab.fileAccessURL, url("/notes/a.md"));

    DocumentSession untitled(QStringLiteral("x"));
    resolveSessionBookmark("mine", untitled, access.services());
    EXPECT_FALSE(untitled.fileBookmarkData);
}

TEST(SessionBookmarks, TheWorkspaceSharesBookmarksOnlyWithTheTabStillShowingTheFile)
{
    test::WorkspaceFixture fixture;
    ScriptedAccess access;
    access.resolutions.insert("data", {url("/notes/a.md"), false});
    MarkdownWorkspace::Services services{fixture.defaults, fixture.runner, fixture.dialogs, fixture.localization,
                                         fixture.clock};
    // Set before the workspace is built from these services. The recorder is declared earlier than
    // the workspace and so is destroyed after it.
    services.fileAccess = access.services();
    services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
    MarkdownWorkspace workspace(services, *fixture.preferences);

    const DocumentSession tab(QStringLiteral("x"), url("/notes/a.md"));
    workspace.tabs().setSessions({tab});
    // Attached after the sessions are set, so that only the calls below are counted.
    QSignalSpy changed(&workspace.announcements(), &WorkspaceAnnouncements::sessionsChanged);

    DocumentSession moved = tab;
    moved.fileURL = url("/notes/b.md");
    workspace.sessionPersistence().shareSessionBookmark("data", moved); // the tab shows another file now
    // The right file, but a session built separately and not one of the workspace's tabs, so
    // nothing changes.
    workspace.sessionPersistence().shareSessionBookmark("data",
                                                        DocumentSession(QStringLiteral("y"), url("/notes/a.md")));
    EXPECT_EQ(changed.count(), 0);
    workspace.sessionPersistence().shareSessionBookmark("data", tab);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(workspace.tabs().sessions().first().fileBookmarkData, QByteArray("data"));

    // A bookmark that cannot be made is reported, and the tab's own is kept.
    EXPECT_EQ(workspace.sessionPersistence().makeSessionBookmarkData(workspace.tabs().sessions().first()), QByteArray("data"));
    EXPECT_EQ(workspace.history().historyPersistenceNotice(), QString("file.access.bookmarkRetained"));

    access.nextBookmark = "fresh";
    access.resolutions.insert("fresh", {url("/notes/a.md"), false});
    // The URL is spelled differently from the tab's and still reaches it.
    workspace.sessionPersistence().refreshSessionBookmark(url("/notes/./a.md"), tab.id);
    EXPECT_EQ(workspace.tabs().sessions().first().fileBookmarkData, QByteArray("fresh"));
    EXPECT_EQ(access.balance(), 0);
}

TEST(SessionBookmarks, FolderBookmarksResolvedByPath)
{
    test::TemporaryDirectory folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("assets"));
    const QString assets = folder.filePath("assets");
    ScriptedAccess access;
    // "first" and "second" lead to one folder, "file" leads to a path that was never created, and
    // "unknown" has no entry and does not resolve.
    access.resolutions.insert("first", {url(assets), false});
    access.resolutions.insert("second", {url(folder.path() + "/./assets"), true});
    access.resolutions.insert("file", {url(folder.filePath("missing.md")), false});
    access.nextBookmark = std::nullopt; // a stale one cannot be refreshed

    const ResolvedBookmarks result =
        collectResolvedBookmarksByPath({"first", "unknown", "file", "second"}, {}, access.services());
    EXPECT_EQ(result.urlsByPath.size(), 1);
    // Both spellings fall under the cleaned path. The later bookmark supplies the URL and the
    // data, while entriesByPath keeps both in input order.
    EXPECT_EQ(result.urlsByPath.value(assets), url(folder.path() + "/./assets"));
    EXPECT_EQ(result.bookmarksByPath.value(assets), QByteArray("second"));
    EXPECT_EQ(result.entriesByPath.value(assets), (QList<QByteArray>{"first", "second"}));
    EXPECT_TRUE(result.keptStaleBookmark);
    EXPECT_EQ(access.balance(), 0);

    // Now the stale bookmark can be made anew, so the new data replaces it and no stale one is
    // reported as kept.
    access.nextBookmark = "refreshed";
    const ResolvedBookmarks refreshed = collectResolvedBookmarksByPath({"second"}, {}, access.services());
    EXPECT_EQ(refreshed.bookmarksByPath.value(assets), QByteArray("refreshed"));
    EXPECT_FALSE(refreshed.keptStaleBookmark);
}

} // namespace lumaroo
