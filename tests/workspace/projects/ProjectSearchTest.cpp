/*
 * Runs project searches in a workspace over files in a temporary folder and checks the hits, the
 * status messages and the selection made when a hit is opened. ProjectFixture writes the files
 * first, open() then opens the folder, and search() sets options and query, waits for the
 * background work and returns the results, which hits() reduces to comparable values. The
 * staleness tests instead block search workers with HeldSearches: they start a search, read its
 * generation, wait until its worker is held, and release the generations in a chosen order.
 * PublishedResults records what was announced in between, so a wrong list that is soon replaced is
 * still noticed.
 */
#include "document/session/MarkdownFileURL.h"
#include "persistence/files/MarkdownFileStore.h"
#include "support/TemporaryDirectory.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/OpeningFiles.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFile>

#include <condition_variable>
#include <mutex>
#include <set>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::test;

namespace {

// Keeps just the last path component, so expectations don't depend on where the temporary folder
// lies. Files of the same name in different folders look alike through it.
QString fileName(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).fileName();
}

// A hit as the tests name it: the file, the line and the snippet.
struct Hit {
    QString file;
    int line = 0;
    QString snippet;
    // Lets whole lists of hits be compared, and lets a list of lists be searched for one of them.
    bool operator==(const Hit&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Hit.
// Without it a failed comparison would print raw bytes rather than something like a.md:2 "needle".
void PrintTo(const Hit& hit, std::ostream* out)
{
    *out << hit.file.toStdString() << ':' << hit.line << " \"" << hit.snippet.toStdString() << '"';
}

// Keeps the order of the results, so each comparison with an expected list also checks the order
// in which files and lines were searched.
QList<Hit> hits(const QList<ProjectSearchResult>& results)
{
    QList<Hit> named;
    for (const ProjectSearchResult& result : results)
        named.append({fileName(result.url), result.lineNumber, result.snippet});
    return named;
}

using Files = QList<std::pair<QString, QByteArray>>;

// A project in a temporary folder, open in a workspace.
struct ProjectFixture {
    // Declared before the workspace and so destroyed after it: the folder is still there while the
    // workspace shuts down.
    TemporaryDirectory root;
    WorkspaceFixture w;
    QUrl folder;

    // Writes the files but doesn't open the project, which leaves a test room to add links or a
    // FIFO before the tree is loaded.
    explicit ProjectFixture(const Files& files, const QString& name = "Book")
    {
        folder = makeFolder(root, name);
        for (const auto& [file, bytes] : files)
            writeFile(root, name + u'/' + file, bytes);
    }

    // A failed open is recorded without ending the test. The wait lets background work begun by
    // the open finish before the test goes on.
    void open()
    {
        EXPECT_TRUE(w.documentOperations().openProject(folder));
        finishBackgroundWork();
    }

    // Assumes the default folder name: a fixture built with another name would get paths that lie
    // outside its project.
    QUrl url(const QString& file) const { return QUrl::fromLocalFile(root.filePath("Book/" + file)); }

    // Sets the options before the query, so the last search started carries both. The result is a
    // reference; a test that needs the hits after a later search or a change to the project takes
    // a copy.
    const QList<ProjectSearchResult>& search(const QString& query, SearchOptions options = {})
    {
        w.projects().setProjectSearchOptions(options);
        w.projects().setProjectSearchQuery(query);
        finishBackgroundWork();
        return w.projects().projectSearchResults();
    }
};

// The worker of each search waits at the hold until the test releases its generation, after it searched
// and passed its last cancellation test: the moment a search can no longer tell that it was overtaken.
class HeldSearches final {
public:
    // Installs a hook that runs on the worker thread. The generation is recorded as handed over
    // after handOver() has returned, because release() relies on the result being on its way by
    // then. handOver() itself runs without the lock.
    explicit HeldSearches(test::WorkspaceParts& workspace) : m_workspace(workspace)
    {
        workspace.projects().setProjectSearchWorkerHold(
            [this](quint64 generation, const std::function<void()>& handOver) {
                hold(generation);
                handOver();
                const std::lock_guard guard(m_lock);
                m_handedOver.insert(generation);
                m_changed.notify_all();
            });
    }
    // Frees workers that are still held, for instance when a failed assertion left the test early;
    // otherwise waitForDone() would block forever. The hook captures this object, so it is removed
    // only once no worker can be inside it, and the object must go before the workspace it refers
    // to.
    ~HeldSearches()
    {
        {
            const std::lock_guard guard(m_lock);
            m_releasedAll = true;
        }
        m_changed.notify_all();
        QThreadPool::globalInstance()->waitForDone();
        m_workspace.projects().setProjectSearchWorkerHold(nullptr);
    }

    // Called on the test's thread after a search was started. Held generations are never erased,
    // so it returns at once if the worker arrived earlier.
    void waitUntilHeld(quint64 generation)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_held.contains(generation); });
    }

    // Lets the search go on and delivers what it handed back to the main thread.
    void release(quint64 generation)
    {
        {
            // The same lock covers the release and the wait for the handover. The wait gives the
            // lock up while it sleeps, which the worker needs to leave hold() and to record its
            // handover.
            std::unique_lock lock(m_lock);
            m_released.insert(generation);
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_handedOver.contains(generation); });
        }
        // Delivers the queued handover here, so the caller can check its effect as soon as
        // release() returns. The block above has ended, so the handlers run without the lock.
        QCoreApplication::sendPostedEvents();
    }

private:
    // Worker side of the handshake: announces its arrival, then sleeps until its own generation or
    // all of them are released. The predicate is tested before sleeping, so a release that came
    // first isn't lost.
    void hold(quint64 generation)
    {
        std::unique_lock lock(m_lock);
        m_held.insert(generation);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_releasedAll || m_released.contains(generation); });
    }

    test::WorkspaceParts& m_workspace;
    // Guards the three sets and the flag below, which the test's thread and the workers share.
    std::mutex m_lock;
    // One condition serves the waits for arrival, release and handover, so changes use
    // notify_all(): waking a single waiter could pick one whose condition still doesn't hold.
    std::condition_variable m_changed;
    std::set<quint64> m_held;
    std::set<quint64> m_released;
    std::set<quint64> m_handedOver;
    bool m_releasedAll = false;
};

// Has to be read while the search is still running, right after the call that started it. With no
// search it records a failure and returns 0 rather than reading an empty optional.
quint64 runningGeneration(const WorkspaceProjects& projects)
{
    const auto& running = projects.runningProjectSearch();
    EXPECT_TRUE(running.has_value());
    return running ? running->generation : 0;
}

// Every list of results the workspace announced.
struct PublishedResults {
    QList<QList<Hit>> lists;
    QMetaObject::Connection connection;
    // The connection has no context object and its lambda captures this object, so the destructor
    // must disconnect it. Each announcement stores a copy of the results as they stand at that
    // moment, even if they haven't changed since the last one.
    explicit PublishedResults(test::WorkspaceParts& workspace)
    {
        connection =
            QObject::connect(&workspace.announcements(), &WorkspaceAnnouncements::projectsChanged,
                             [this, &workspace] { lists.append(hits(workspace.projects().projectSearchResults())); });
    }
    ~PublishedResults() { QObject::disconnect(connection); }
};

} // namespace

// Each hit is checked twice: as listed, and by opening it and comparing the selected range with
// the text of the tab. The files vary in line breaks, byte order mark and encoding because those
// are what could shift a line number or an offset.
TEST(ProjectSearch, HitsCarryTheirLineAndOpenWithExactlyTheirMatchSelected)
{
    ProjectFixture p(Files{
        {"a/crlf.md", "first\r\nsecond\r\nthe needle here\r\n"},
        {"bom.md", "\xEF\xBB\xBFintro\r\nneedle at two\n"},
        {"cr.md", "one\rtwo\rneedle three"},
        {"feed.md", "lead\fneedle after a form feed\n"},
        {"not-utf8.md", "needle \xFF\xFE\n"},
        {"spaces.md", "text\n   \nmore (x)\n"},
        {"three.md", "  needle Needle NEEDLE  \n"},
    });
    // A FIFO with no writer inside the project: a search that opened it for a blocking read would
    // hang instead of failing an expectation.
    ASSERT_EQ(::mkfifo(QFile::encodeName(p.root.filePath("Book/x.md")).constData(), 0600), 0);
    EnglishTexts english(p.w.localization);
    p.open();
    const QString emptyLine = localizedString("projectSearch.emptyLine");

    struct Case {
        const char* name;
        QString query;
        SearchOptions options;
        QList<Hit> expected;
        QString matched; // what every hit selects in its tab, letter case aside
    };
    // The three flags stand for letter case, whole word and regular expression, in that order. The
    // hit from the subfolder a comes first, ahead of the files beside that folder. A line of
    // spaces would leave an empty snippet once trimmed, so a localized text takes its place.
    const QList<Case> cases = {
        {"plain query",
         "needle",
         {},
         {{"crlf.md", 3, "the needle here"},
          {"bom.md", 2, "needle at two"},
          {"cr.md", 3, "needle three"},
          {"feed.md", 2, "lead\fneedle after a form feed"},
          {"three.md", 1, "needle Needle NEEDLE"}},
         "needle"},
        {"case-sensitive", "Needle", {true, false, false}, {{"three.md", 1, "needle Needle NEEDLE"}}, "Needle"},
        {"whole word across a CR LF", "second", {false, true, false}, {{"crlf.md", 2, "second"}}, "second"},
        {"a line of spaces only", "[ ]{3}", {false, false, true}, {{"spaces.md", 2, emptyLine}}, "   "},
        {"parenthesis as text", "(", {}, {{"spaces.md", 3, "more (x)"}}, "("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening the hits of the previous case left a message, which would spoil the check below
        // that the search itself reports nothing.
        p.w.status().setStatusMessage(QString());
        const QList<ProjectSearchResult> results = p.search(c.query, c.options);
        EXPECT_EQ(hits(results), c.expected);
        EXPECT_EQ(p.w.status().statusMessage(), QString()); // the file that is no UTF-8 is left out without a word
        EXPECT_FALSE(p.w.projects().runningProjectSearch());
        for (const ProjectSearchResult& result : results) {
            SCOPED_TRACE(fileName(result.url).toStdString());
            p.w.projects().openProjectSearchResult(result);
            const DocumentSession tab = p.w.tabs().activeSession();
            // Stops the test here if the tab has no file, since the checks that follow make sense
            // only in the right tab.
            ASSERT_TRUE(tab.fileURL && fileName(*tab.fileURL) == fileName(result.url));
            ASSERT_TRUE(tab.selectionRequest);
            // The location counts from the start of the untrimmed text, although the snippet is
            // trimmed. In three.md the case-sensitive hit "Needle" starts at 2 + 6 + 1 = 9, while
            // in its snippet it stands at 7.
            EXPECT_EQ(tab.selectionRequest->range, (DocumentTextRange{result.location, result.length}));
            EXPECT_TRUE(tab.selectionRequest->scrollsToSelection);
            // Reads the match out of the tab's own text, so search and tab must agree on how a
            // byte order mark and CR LF count towards an offset.
            EXPECT_EQ(tab.text().mid(result.location, result.length).compare(c.matched, Qt::CaseInsensitive), 0);
            EXPECT_EQ(p.w.status().statusMessage(), p.w.localization.localizedFormat(
                                                "status.openedProjectSearchResult",
                                                {QFileInfo(fileName(result.url)).baseName(), result.lineNumber}));
        }
    }
}

TEST(ProjectSearch, APatternThatDoesNotCompileOrRunsOutOfTimeEmptiesTheResultsWithTheInvalidPatternStatus)
{
    // The pattern (a+)+$ can divide 40 letters among its groups in 2^39 ways, and the "!" after
    // them makes each way fail at the end. That backtracking is what makes the match run out of
    // its limit.
    ProjectFixture p(Files{{"notes.md", "(needle)\n"}, {"slow.md", QByteArray(40, 'a') + "!\n"}});
    EnglishTexts english(p.w.localization);
    p.open();
    for (const QString& pattern : {QStringLiteral("("), QStringLiteral("(a+)+$")}) {
        SCOPED_TRACE(pattern.toStdString());
        // Fills the results anew in each round; without hits to begin with, the check that the bad
        // pattern empties them would prove nothing.
        ASSERT_FALSE(p.search("needle").isEmpty());
        p.search(pattern, {false, false, true});
        EXPECT_TRUE(p.w.projects().projectSearchResults().isEmpty());
        EXPECT_EQ(p.w.status().statusMessage(), localizedString("search.invalidRegex"));
        EXPECT_FALSE(p.w.projects().runningProjectSearch());
    }
}

TEST(ProjectSearch, AFileThatIsNoRegularFileOrTooLargeIsSkippedAtOnce)
{
    TemporaryDirectory root;
    const QUrl fifo = QUrl::fromLocalFile(root.filePath("x.md"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo.toLocalFile()).constData(), 0600), 0);
    const QUrl large = writeFile(root, "large.md", "needle\n");
    // Growing the file keeps "needle" in its first line, so the size, one byte over the limit, is
    // the sole reason for it to yield no hit.
    ASSERT_TRUE(QFile::resize(large.toLocalFile(), MarkdownFileStore::maximumDocumentBytes + 1));
    const QUrl plain = writeFile(root, "plain.md", "a needle\n");

    // Nothing writes to the FIFO: a search that waited for it would never return.
    const auto results = WorkspaceProjects::searchProjectFiles(
        "needle", {fifo, QUrl::fromLocalFile("/dev/zero"), large, plain}, {}, QUrl::fromLocalFile(root.path()));
    // The skipped files don't make the search as a whole fail: it still returns a list, with the
    // hit from the plain file that comes last.
    ASSERT_TRUE(results);
    EXPECT_EQ(hits(*results), (QList<Hit>{{"plain.md", 1, "a needle"}}));
}

// The files hold 100 matching lines, 30 in sub/b.md, 50 in a.md and 20 in z.md. The subfolder is
// searched first, so 30 + 50 reaches the limit of 80 and z.md contributes nothing. Counting both
// matches of each line in a.md would fill the list after 25 of its lines.
TEST(ProjectSearch, ALineYieldsOneResultAndEightyResultsEndTheSearchInTreeOrder)
{
    QByteArray fifty, thirty, twenty;
    for (int line = 1; line <= 50; ++line)
        fifty += "hit hit " + QByteArray::number(line) + '\n';
    for (int line = 1; line <= 30; ++line)
        thirty += "hit " + QByteArray::number(line) + '\n';
    for (int line = 1; line <= 20; ++line)
        twenty += "hit " + QByteArray::number(line) + '\n';
    ProjectFixture p(Files{{"a.md", fifty}, {"sub/b.md", thirty}, {"z.md", twenty}});
    p.open();

    const QList<ProjectSearchResult> results = p.search("hit");

    ASSERT_EQ(results.size(), 80);
    for (qsizetype index = 0; index < 30; ++index) {
        EXPECT_EQ(fileName(results[index].url), "b.md");
        EXPECT_EQ(results[index].lineNumber, index + 1);
    }
    for (qsizetype index = 30; index < 80; ++index) {
        EXPECT_EQ(fileName(results[index].url), "a.md");
        EXPECT_EQ(results[index].lineNumber, index - 29);
        // The first of the line's two matches.
        EXPECT_EQ(results[index].length, 3);
        EXPECT_EQ(results[index].location, qsizetype(fifty.indexOf("hit hit " + QByteArray::number(index - 29))));
    }
}

TEST(ProjectSearch, TheLineNumberCountsEveryLineBreakWhileTheSnippetEndsOnlyAtLineTerminators)
{
    struct Case {
        const char* name;
        QString text;
        qint64 location;
        ProjectSearchLineInfo expected;
    };
    // Form feed and vertical tab raise the line number but stay inside the snippet: at offset 5 of
    // "lead\fneedle" the line is 2 and the snippet is the whole text. Locations out of range are
    // clamped: 99 in "a\nb\n" becomes the end, an empty third line, and -4 becomes the start.
    const QList<Case> cases = {
        {"start of the text", "needle\nnext", 0, {1, "needle"}},
        {"after a form feed", "lead\fneedle", 5, {2, "lead\fneedle"}},
        {"after a vertical tab", "lead\vneedle", 5, {2, "lead\vneedle"}},
        {"CR LF counts once", "a\r\nb\r\nneedle", 6, {3, "needle"}},
        {"CR alone", "a\rneedle", 2, {2, "needle"}},
        {"line and paragraph separators", QStringLiteral("a\u2028b\u2029needle"), 4, {3, "needle"}},
        {"next line", QStringLiteral("a\u0085needle"), 2, {2, "needle"}},
        {"white space trimmed", "x\n \t needle  \n", 5, {2, "needle"}},
        {"past the end", "a\nb\n", 99, {3, ""}},
        {"before the start", "a\nb", -4, {1, "a"}},
        {"empty text", "", 0, {1, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorkspaceProjects::projectSearchLineInfo(c.text, c.location), c.expected);
    }
}

// Each step changes one thing and waits for the search it causes, without setting the query again.
// The query set before there was a project is kept and searched once the project opens.
TEST(ProjectSearch, TheSettersTheTreeLoadAndTheProjectOpenEachSearch)
{
    ProjectFixture p(Files{{"a.md", "Needle\n"}});
    // No project yet: nothing to search, and no search starts.
    p.w.projects().setProjectSearchQuery("needle");
    EXPECT_FALSE(p.w.projects().runningProjectSearch());

    p.open();
    EXPECT_EQ(hits(p.w.projects().projectSearchResults()), (QList<Hit>{{"a.md", 1, "Needle"}}));

    // With letter case respected, "needle" no longer matches the file's "Needle", so an empty list
    // shows that the options change alone caused a new search.
    p.w.projects().setProjectSearchOptions({true, false, false});
    finishBackgroundWork();
    EXPECT_TRUE(p.w.projects().projectSearchResults().isEmpty());

    p.w.projects().setProjectSearchQuery("Needle");
    finishBackgroundWork();
    EXPECT_EQ(hits(p.w.projects().projectSearchResults()), (QList<Hit>{{"a.md", 1, "Needle"}}));

    // Written behind the workspace's back: the file can be found only after the tree has been
    // loaded again.
    writeFile(p.root, "Book/b.md", "Needle too\n");
    p.w.projects().loadProjectTree();
    finishBackgroundWork();
    EXPECT_EQ(hits(p.w.projects().projectSearchResults()),
              (QList<Hit>{{"a.md", 1, "Needle"}, {"b.md", 1, "Needle too"}}));

    writeFile(p.root, "Book/c.md", "Needle three\n");
    p.w.projects().loadSelectedProjectTreeInBackground();
    // Waits twice because there are two stages: the tree is loaded in the background first, and
    // the search that includes c.md can run only over the loaded tree.
    finishBackgroundWork();
    finishBackgroundWork();
    EXPECT_EQ(p.w.projects().projectSearchResults().size(), 3);
}

TEST(ProjectSearch, AQueryOfSpacesEmptiesTheResultsAndStartsNoSearch)
{
    ProjectFixture p(Files{{"a.md", "a needle\n"}});
    p.open();
    ASSERT_EQ(p.search("needle").size(), 1);

    // Nothing is waited for after this call, so the old hit must be gone by the time the setter
    // returns.
    p.w.projects().setProjectSearchQuery(" \t\n ");

    EXPECT_TRUE(p.w.projects().projectSearchResults().isEmpty());
    EXPECT_FALSE(p.w.projects().runningProjectSearch());
}

TEST(ProjectSearchStaleness, AnOptionsChangeWhileASearchRunsNeverShowsTheOldOptionsResults)
{
    // Runs both finishing orders, since an old result could do harm either by arriving before the
    // new one or by overwriting it afterwards.
    for (const bool oldFinishesLast : {false, true}) {
        SCOPED_TRACE(oldFinishesLast ? "old search finishes last" : "old search finishes first");
        ProjectFixture p(Files{{"a.md", "Needle\nneedle\n"}});
        p.open();
        // Created after the project was opened, so the hook is in place for the searches below.
        // Being destroyed before the fixture, it releases its workers while the workspace still
        // exists.
        HeldSearches held(p.w);
        PublishedResults published(p.w);

        p.w.projects().setProjectSearchQuery("needle");
        const quint64 old = runningGeneration(p.w.projects());
        held.waitUntilHeld(old);
        p.w.projects().setProjectSearchOptions({true, false, false});
        const quint64 newer = runningGeneration(p.w.projects());
        // Both searches are now blocked at the same time, which needs two worker threads. Each has
        // finished searching, so only the handling of its handover can still reject the old one.
        held.waitUntilHeld(newer);

        if (oldFinishesLast) {
            held.release(newer);
            held.release(old);
        } else {
            held.release(old);
            // The overtaken run ended without taking the newer one's place.
            EXPECT_EQ(runningGeneration(p.w.projects()), newer);
            held.release(newer);
        }

        const QList<Hit> oldOptions = {{"a.md", 1, "Needle"}, {"a.md", 2, "needle"}};
        EXPECT_FALSE(published.lists.contains(oldOptions));
        EXPECT_EQ(hits(p.w.projects().projectSearchResults()), (QList<Hit>{{"a.md", 2, "needle"}}));
        EXPECT_FALSE(p.w.projects().runningProjectSearch());
    }
}

// The same race through the query instead of the options: "ab" matches both lines and "abc" only
// the second, so the two-line list must never be published, whichever search ends first.
TEST(ProjectSearchStaleness, TypingAbThenAbcNeverLeavesAbsResults)
{
    for (const bool abFinishesLast : {false, true}) {
        SCOPED_TRACE(abFinishesLast ? "ab finishes last" : "ab finishes first");
        ProjectFixture p(Files{{"a.md", "ab\nabc\n"}});
        p.open();
        HeldSearches held(p.w);
        PublishedResults published(p.w);

        p.w.projects().setProjectSearchQuery("ab");
        const quint64 ab = runningGeneration(p.w.projects());
        held.waitUntilHeld(ab);
        p.w.projects().setProjectSearchQuery("abc");
        const quint64 abc = runningGeneration(p.w.projects());
        held.waitUntilHeld(abc);
        for (const quint64 generation : abFinishesLast ? QList<quint64>{abc, ab} : QList<quint64>{ab, abc})
            held.release(generation);

        EXPECT_FALSE(published.lists.contains(QList<Hit>{{"a.md", 1, "ab"}, {"a.md", 2, "abc"}}));
        EXPECT_EQ(hits(p.w.projects().projectSearchResults()), (QList<Hit>{{"a.md", 2, "abc"}}));
    }
}

// Both projects search for the same word, so comparing the query alone couldn't tell the first
// project's late result from the second's.
TEST(ProjectSearchStaleness, ClosingTheProjectLeavesNoResultsAlsoWhenAnotherProjectSearchesTheSameQuery)
{
    ProjectFixture p(Files{{"a.md", "needle in the first project\n"}});
    writeFile(p.root, "Other/b.md", "needle in the second project\n");
    p.open();
    HeldSearches held(p.w);

    p.w.projects().setProjectSearchQuery("needle");
    const quint64 first = runningGeneration(p.w.projects());
    held.waitUntilHeld(first);
    p.w.commands().closeProjectCommand(false);
    EXPECT_FALSE(p.w.projects().selectedProject());
    // The first worker is still held here, so the close itself must clear the results and the
    // running search, without waiting for that worker.
    EXPECT_TRUE(p.w.projects().projectSearchResults().isEmpty());
    EXPECT_FALSE(p.w.projects().runningProjectSearch());

    ASSERT_TRUE(p.w.documentOperations().openProject(makeFolder(p.root, "Other")));
    p.w.projects().setProjectSearchQuery("needle");
    const quint64 second = runningGeneration(p.w.projects());
    held.waitUntilHeld(second);
    // The late result arrives while the second search is running; it must neither show hits from
    // the closed project nor stand in for the second result.
    held.release(first);
    EXPECT_TRUE(p.w.projects().projectSearchResults().isEmpty());

    held.release(second);
    EXPECT_EQ(hits(p.w.projects().projectSearchResults()), (QList<Hit>{{"b.md", 1, "needle in the second project"}}));
}

TEST(OpenProjectSearchResult, AHitInAnOpenTabSwitchesToItAndKeepsTheRangeInsideItsUnsavedText)
{
    ProjectFixture p(Files{{"notes.md", "intro\nthe needle\n"}, {"other.md", "other\n"}});
    p.open();
    const QList<ProjectSearchResult> results = p.search("needle");
    ASSERT_EQ(results.size(), 1);
    p.w.documentOperations().openProjectOrFile(p.url("notes.md"));
    const QUuid notes = *p.w.tabs().activeSessionID();
    // The tab's unsaved text ends inside the match the disk still holds.
    ASSERT_TRUE(p.w.editorContent().updateSession(notes, [](DocumentSession& s) {
        s.editingState.replaceMaterializedText("intro\nthe nee", {0, 0}, DocumentEditOrigin::source);
    }));
    // Makes another tab active, so returning to the first one is visible. The tab count taken
    // below then shows that no second tab was opened for the file.
    p.w.documentOperations().openProjectOrFile(p.url("other.md"));
    ASSERT_NE(*p.w.tabs().activeSessionID(), notes);
    const qsizetype tabs = p.w.tabs().sessions().size();

    p.w.projects().openProjectSearchResult(results[0]);

    EXPECT_EQ(p.w.tabs().sessions().size(), tabs);
    EXPECT_EQ(*p.w.tabs().activeSessionID(), notes);
    const DocumentSession tab = p.w.tabs().activeSession();
    ASSERT_TRUE(tab.selectionRequest);
    EXPECT_EQ(tab.selectionRequest->range, (DocumentTextRange{10, 3}));
    EXPECT_EQ(p.w.status().statusMessage(),
              p.w.localization.localizedFormat("status.openedProjectSearchResult", {QStringLiteral("notes"), 2}));
}

TEST(OpenProjectSearchResult, AHitWhoseFileVanishedKeepsTheOpensStatusAndSelectsNothingInTheActiveTab)
{
    ProjectFixture p(Files{{"a.md", "other\n"}, {"notes.md", "the needle\n"}});
    EnglishTexts english(p.w.localization);
    p.open();
    const QList<ProjectSearchResult> results = p.search("needle");
    ASSERT_EQ(results.size(), 1);
    p.w.documentOperations().openProjectOrFile(p.url("a.md"));
    // An already open tab could be activated without reading the file, and the missing file would
    // then go unnoticed.
    ASSERT_FALSE(tabFileNames(p.w.tabs()).contains("notes.md"));
    const DocumentSession before = p.w.tabs().activeSession();
    ASSERT_TRUE(QFile::remove(p.url("notes.md").toLocalFile()));
    // What the open alone reports.
    p.w.documentOperations().openProjectOrFile(p.url("notes.md"));
    // Records the message of a plain failed open as the yardstick. It is cleared afterwards, so
    // finding it again shows that opening the hit produced it and didn't replace it with a success
    // message.
    const QString openStatus = p.w.status().statusMessage();
    ASSERT_FALSE(openStatus.isEmpty());
    p.w.status().setStatusMessage(QString());

    p.w.projects().openProjectSearchResult(results[0]);

    EXPECT_EQ(p.w.status().statusMessage(), openStatus);
    EXPECT_EQ(*p.w.tabs().activeSessionID(), before.id);
    // Compared with the state before, since a selection meant for the missing file would otherwise
    // land in whichever tab is active.
    EXPECT_EQ(p.w.tabs().activeSession().selectionRequest, before.selectionRequest);
}

TEST(ProjectSearch, ALinkedFileLeadingOutOfTheProjectIsNotSearchedAndALinkInsideCountsOnce)
{
    // Relative link targets are resolved from the folder of the link, so ../Outside leads out of
    // Book. twin.md and a.md are one file and give one hit; deep.md leads to a file within the
    // project, in .drafts, and is searched.
    ProjectFixture p(Files{{"a.md", "a needle\n"}, {".drafts/deep.md", "deep needle\n"}});
    writeFile(p.root, "Outside/secret.md", "secret needle\n");
    ASSERT_TRUE(QFile::link("../Outside/secret.md", p.url("link.md").toLocalFile()));
    ASSERT_TRUE(QFile::link("a.md", p.url("twin.md").toLocalFile()));
    ASSERT_TRUE(QFile::link(".drafts/deep.md", p.url("deep.md").toLocalFile()));
    p.open();

    EXPECT_EQ(hits(p.search("needle")), (QList<Hit>{{"a.md", 1, "a needle"}, {"deep.md", 1, "deep needle"}}));

    // A tree loaded before a file became a link out of the project does not carry the search there.
    ASSERT_TRUE(QFile::remove(p.url("a.md").toLocalFile()));
    ASSERT_TRUE(QFile::link("../Outside/secret.md", p.url("a.md").toLocalFile()));
    // The tree isn't reloaded after the swap, so the destination of a.md has to be checked when
    // the search runs. The word "secret" occurs only in the outside file, so one hit would reveal
    // that the link was followed.
    EXPECT_EQ(hits(p.search("secret")), QList<Hit>{});
}

TEST(OpenProjectSearchResult, AHitInAProjectOpenedThroughALinkSelectsInTheTabOpenedByTheRealPath)
{
    ProjectFixture p(Files{{"notes.md", "intro\nthe needle\n"}});
    const QUrl alias = QUrl::fromLocalFile(p.root.filePath("Alias"));
    ASSERT_TRUE(QFile::link(p.folder.toLocalFile(), alias.toLocalFile()));
    p.w.documentOperations().openProjectOrFile(p.url("notes.md"));
    const QUuid notes = *p.w.tabs().activeSessionID();
    // Opens the project by the link, so the hits carry paths under Alias while the tab was opened
    // under Book.
    ASSERT_TRUE(p.w.documentOperations().openProject(alias));
    finishBackgroundWork();
    const QList<ProjectSearchResult> results = p.search("needle");
    ASSERT_EQ(results.size(), 1);
    // Confirms that the two URLs still differ after standardizing; otherwise a plain comparison
    // would find the tab and the link wouldn't be tested.
    ASSERT_NE(standardizedFileURL(results[0].url), standardizedFileURL(p.url("notes.md")));

    p.w.projects().openProjectSearchResult(results[0]);

    EXPECT_EQ(p.w.tabs().sessions().size(), 1) << "the file's own tab, not a second one";
    EXPECT_EQ(*p.w.tabs().activeSessionID(), notes);
    ASSERT_TRUE(p.w.tabs().activeSession().selectionRequest);
    // "intro" and its line break take 6 characters and "the " another 4, so the match starts at
    // 10; the tab's text is unchanged and keeps the full length of 6.
    EXPECT_EQ(p.w.tabs().activeSession().selectionRequest->range, (DocumentTextRange{10, 6}));
}
