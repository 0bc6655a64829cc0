/*
 * Covers the tab list as the rest of the workspace sees it: creating and switching tabs, choosing
 * the project of the active document, titles, and what is stored for the next launch. Each test
 * sets the tabs first and the active ID second, then runs one operation and reads the result back
 * from the components or from the fixture's defaults. Comparing IDs and revisions taken before and
 * after an operation shows whether it did its work again or left things alone.
 */
#include "platform/defaults/UserDefaults.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

DocumentSession fileTab(const QString& path)
{
    return DocumentSession(QStringLiteral("text"), QUrl::fromLocalFile(path));
}

// Leaving out the bookmark builds a project that can be selected but has nothing to store under
// the selected project's key.
RecentProjectFolder recentProject(const QString& path, std::optional<QByteArray> bookmark = std::nullopt)
{
    RecentProjectFolder folder;
    folder.url = QUrl::fromLocalFile(path);
    folder.bookmarkData = std::move(bookmark);
    return folder;
}

TEST(Tabs, NewDocumentsAndSamplesAreActiveUntitledTabs)
{
    test::WorkspaceFixture w;
    // Counts are compared with this one, so the test does not depend on how many tabs the fixture
    // starts with.
    const qsizetype before = w.tabs().sessions().size();
    // The spy must be connected before the document is made, or an early computation would go
    // unrecorded.
    QSignalSpy computed(&w.announcements(), &WorkspaceAnnouncements::derivedStateComputationFinished);
    w.documentOperations().newDocument();
    ASSERT_EQ(w.tabs().sessions().size(), before + 1);
    const DocumentSession created = w.tabs().sessions().last();
    EXPECT_EQ(created.text(), "# \n\n");
    // The caret goes after the hash and the space, at offset 2, where the title is to be typed.
    // The same range is also sent as a selection request.
    EXPECT_EQ(created.selectedTextRange, (DocumentTextRange{2, 0}));
    EXPECT_EQ(created.selectionRequest->range, (DocumentTextRange{2, 0}));
    EXPECT_EQ(w.tabs().activeSessionID(), created.id);
    EXPECT_EQ(w.status().statusMessage(), "status.newDocument");
    // The derived state comes later through the event loop, so the cached count may be read only
    // after this wait. Two line breaks make 3 lines.
    ASSERT_TRUE(computed.wait());
    EXPECT_EQ(w.derivedState().cachedLineCount(), 3);

    w.documentOperations().openWelcomeSample();
    w.documentOperations().openWelcomeSample();
    ASSERT_EQ(w.tabs().sessions().size(), before + 3);
    // Opening the sample twice makes two separate tabs, and neither takes the ID of the initial
    // sample.
    EXPECT_NE(w.tabs().sessions()[before + 1].id, w.tabs().sessions()[before + 2].id);
    EXPECT_NE(w.tabs().activeSessionID(), w.tabs().initialSampleDocumentID());
    EXPECT_EQ(w.status().statusMessage(), "status.sampleCreated");
}

TEST(Tabs, SwitchingReissuesTheSelection)
{
    test::WorkspaceFixture w;
    const DocumentSession a(QStringLiteral("# A"));
    const DocumentSession b(QStringLiteral("# B"));
    w.tabs().setSessions({a, b});
    w.tabs().setActiveSessionID(a.id);

    // An ID that belongs to no tab leaves the active one as it was.
    w.documentOperations().switchToSession(QUuid::createUuid()); // a closed tab
    EXPECT_EQ(w.tabs().activeSessionID(), a.id);

    w.documentOperations().switchToSession(b.id);
    EXPECT_EQ(w.tabs().activeSessionID(), b.id);
    EXPECT_EQ(w.status().statusMessage(), "status.switchedTab");
    const QUuid request = w.tabs().activeSession().selectionRequest->id;
    // Switching to the tab already active still issues a selection request with a new ID, which
    // lets it be told apart from the one before.
    w.documentOperations().switchToSession(b.id);
    EXPECT_NE(w.tabs().activeSession().selectionRequest->id, request);
}

TEST(Tabs, TheDeepestContainingProjectIsSelected)
{
    struct Case {
        const char* name;
        QString document;
        QStringList projects;
        // Empty when no project contains the document, in which case none may be selected.
        std::optional<QString> expected;
    };
    const QList<Case> cases = {
        {"sibling with a longer name", "/A/B/doc.md", {"/A/Bc"}, std::nullopt},
        {"deepest wins", "/A/B/doc.md", {"/A", "/A/B"}, "/A/B"},
        {"outside every project", "/C/doc.md", {"/A"}, std::nullopt},
        {"same folder listed twice", "/A/doc.md", {"/A", "/A"}, "/A"},
    };
    for (const Case& c : cases) {
        test::WorkspaceFixture w;
        const DocumentSession tab = fileTab(c.document);
        w.tabs().setSessions({tab});
        w.tabs().setActiveSessionID(tab.id);
        QList<RecentProjectFolder> recent;
        for (const QString& path : c.projects)
            recent.append(recentProject(path, QByteArray("mark")));
        w.projects().setRecentProjects(recent);
        w->selectProjectForActiveDocument();
        // Compared by path, so the folder listed twice passes whichever of its two entries is
        // picked.
        EXPECT_EQ(w.projects().selectedProject() ? std::optional(w.projects().selectedProject()->url.path())
                                                  : std::nullopt,
                  c.expected)
            << c.name;
    }

    // Selecting the project already selected changes nothing; one without a bookmark removes the key.
    test::WorkspaceFixture w;
    const DocumentSession tab = fileTab("/A/doc.md");
    w.tabs().setSessions({tab});
    w.tabs().setActiveSessionID(tab.id);
    w.projects().setRecentProjects({recentProject("/A")});
    // Puts an old bookmark under the key first, since otherwise the check below would pass even if
    // nothing were removed.
    w.defaults.set(WorkspaceProjects::selectedProjectBookmarkKey, QByteArray("old"));
    w->selectProjectForActiveDocument();
    EXPECT_FALSE(w.defaults.contains(WorkspaceProjects::selectedProjectBookmarkKey));
    // The load ID and the image revision are the markers of a reload: if selecting the same
    // project again did the work anew, one of them would differ.
    const QUuid loadID = w.projects().selectedProjectLoadID();
    const quint64 images = w.assets().imageResourceRevision();
    w->selectProjectForActiveDocument();
    EXPECT_EQ(w.projects().selectedProjectLoadID(), loadID);
    EXPECT_EQ(w.assets().imageResourceRevision(), images);
}

TEST(Tabs, AFileTitleDropsOnlyAnExtensionThatFollowsAName)
{
    test::WorkspaceFixture w;
    // A leading dot belongs to the name. In .notes.md the extension follows .notes and is dropped,
    // while in .md nothing comes before the dot, so the whole is the title. With several dots just
    // the last part goes: a.b.md gives a.b.
    const std::pair<const char*, const char*> cases[] = {
        {"/docs/.md", ".md"},    {"/docs/.notes", ".notes"}, {"/docs/.notes.md", ".notes"},
        {"/docs/a.b.md", "a.b"}, {"/docs/README", "README"}, {"/docs/x.markdown", "x"},
    };
    for (const auto& [path, title] : cases)
        EXPECT_EQ(w.tabs().tabTitle(fileTab(QString::fromLatin1(path))), QString::fromLatin1(title)) << path;
}

TEST(Tabs, TitlesAndOpenSessionPersistence)
{
    test::WorkspaceFixture w;
    DocumentSession notes = fileTab("/docs/Notes.md");
    notes.fileBookmarkData = QByteArray("bookmark");
    // The bookmark is paired with the URL it stands for; the stored list below holds this same
    // bookmark, not a new one.
    notes.fileBookmarkURL = notes.fileURL;
    DocumentSession recovered(QStringLiteral("x"));
    recovered.recoveryDisplayName = QStringLiteral("Draft");
    w.tabs().setSessions({notes, recovered});
    w.tabs().setActiveSessionID(notes.id);
    EXPECT_EQ(w.tabs().tabTitle(notes), "Notes");
    EXPECT_EQ(w.tabs().tabTitle(recovered), "file.recovery.title");
    EXPECT_EQ(w.tabs().tabTitle(DocumentSession(QString())), "document.untitled");

    // Bookmarks still waiting from the launch are stored after those of the open tabs, so a store
    // made before they are restored does not lose them.
    w.launchRestore().pendingStartupBookmarks() = {QByteArray("pending")};
    w.sessionPersistence().persistOpenSessions();
    EXPECT_EQ(w.defaults.dataList(WorkspaceSessionPersistence::openSessionBookmarksKey),
              std::optional(QList<QByteArray>{"bookmark", "pending"}));
    // With no unavailable files the key holds an empty list and is not absent.
    EXPECT_EQ(w.defaults.stringList(WorkspaceSessionPersistence::openSessionUnavailablePathsKey),
              std::optional(QStringList()));
    EXPECT_EQ(w.defaults.string(WorkspaceSessionPersistence::activeSessionPathKey), "/docs/Notes.md");

    w.tabs().setActiveSessionID(recovered.id);
    // The recovered tab has no file path, and with the remembered path cleared too there is
    // nothing to store, so the key has to go.
    w.launchRestore().startupPreferredActivePath().reset();
    w.sessionPersistence().persistOpenSessions();
    EXPECT_FALSE(w.defaults.contains(WorkspaceSessionPersistence::activeSessionPathKey));
}

} // namespace
} // namespace lumaroo
