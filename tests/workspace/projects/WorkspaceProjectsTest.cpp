// The project on its own, over a context of the test's making rather than a whole workspace: what runs off the
// main thread (a search, a scan of the tree) publishes only while it is still what the user asked for last.

#include "workspace/projects/WorkspaceProjects.h"

#include "support/TemporaryDirectory.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/LowerComponents.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Gives each test a WorkspaceProjects with real neighbours. The base class is built before the
// members, so context, runner, sheets, saving and history exist when the members take them. The
// members are built in the order written, so `projects` has to stay last: it takes find,
// derivedState and fileOperations.
class WorkspaceProjectsOverAContext : public ::testing::Test, protected test::LowerComponents {
protected:
    test::TemporaryDirectory root;

    WorkspaceFind find{context, runner, defaults, {sheets}, {}, [] {}};
    WorkspaceDerivedState derivedState{context, runner, defaults, {}, [] {}};
    WorkspaceFileOperations fileOperations{context, {saving, history}, {}, [] {}};
    WorkspaceProjects projects{context, defaults, {find, derivedState, saving, fileOperations}, {}, [] {}};

    ~WorkspaceProjectsOverAContext() override
    {
        // This body runs before the members are destroyed. Waiting for the workers and then
        // delivering what they queued means that no late answer meets a `projects` that is already
        // gone.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    QUrl makeProject(const QString& name, const QMap<QString, QByteArray>& files)
    {
        const QString folder = root.filePath(name);
        QDir().mkpath(folder);
        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            QFile out(QDir(folder).filePath(file.key()));
            // EXPECT rather than ASSERT, because ASSERT can only be used in a function that
            // returns void. Keys should be plain file names, as no folder below the project folder
            // is made.
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(file.value());
        }
        return QUrl::fromLocalFile(folder);
    }

    // Lets the answers of finished background work in.
    static void settle()
    {
        // The order matters: a worker must have finished before its queued answer can be
        // processed. The other way round, an answer could stay in the queue and the test would
        // look too early.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    QStringList resultFileNames() const
    {
        QStringList names;
        for (const ProjectSearchResult& result : projects.projectSearchResults())
            names.append(QFileInfo(result.url.toLocalFile()).fileName());
        return names;
    }
};

// Each search's worker waits, after its last test for being overtaken, until the test lets it hand its hits over.
class HeldSearches final {
public:
    explicit HeldSearches(WorkspaceProjects& projects) : m_projects(projects)
    {
        // Runs on the search's worker. It notes its generation, wakes the test, and sleeps until
        // that generation or all of them are released. The sets keep their entries, so a release
        // that comes before the wait is not lost.
        projects.setProjectSearchWorkerHold([this](quint64 generation, const std::function<void()>& handOver) {
            std::unique_lock lock(m_lock);
            m_held.insert(generation);
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_releasedAll || m_released.contains(generation); });
            // Unlocked first, so that the hand-over does not keep the test or another held worker
            // from the lock.
            lock.unlock();
            handOver();
        });
    }
    // Lets every held worker go and waits for the pool before the hold is taken away. The workers
    // sleep on this object's mutex and condition, so it must not be destroyed while one is still
    // inside the hold.
    ~HeldSearches()
    {
        {
            const std::lock_guard guard(m_lock);
            m_releasedAll = true;
        }
        m_changed.notify_all();
        QThreadPool::globalInstance()->waitForDone();
        m_projects.setProjectSearchWorkerHold(nullptr);
    }

    void waitUntilHeld(quint64 generation)
    {
        std::unique_lock lock(m_lock);
        // Returns at once if the run has already arrived. There is no time limit, so a generation
        // that never reaches the hold blocks the test for good.
        m_changed.wait(lock, [&] { return m_held.contains(generation); });
    }
    // Lets the run hand its hits over to the main thread.
    void release(quint64 generation)
    {
        {
            const std::lock_guard guard(m_lock);
            m_released.insert(generation);
        }
        m_changed.notify_all();
    }

private:
    WorkspaceProjects& m_projects;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::set<quint64> m_held;
    std::set<quint64> m_released;
    bool m_releasedAll = false;
};

TEST_F(WorkspaceProjectsOverAContext, AnOvertakenSearchOfTheSameQueryNeverPublishesOverTheNewerOne)
{
    // The two files differ in the case of one letter: a search that ignores case finds both, a
    // case-sensitive one finds b.md alone. The file names in the result therefore tell which run
    // published.
    projects.setSelectedProject(
        ProjectFolder{{makeProject(QStringLiteral("Book"),
                                   {{QStringLiteral("a.md"), "a needle\n"}, {QStringLiteral("b.md"), "a Needle\n"}}),
                       std::nullopt}});
    projects.loadProjectTree();
    ASSERT_EQ(WorkspaceProjects::flattenProjectFiles(projects.projectTree()).size(), 2);
    {
        HeldSearches held(projects);
        projects.setProjectSearchQuery(QStringLiteral("Needle"));
        const quint64 first = projects.runningProjectSearch()->generation;
        held.waitUntilHeld(first);
        // The same query, searched again with other options: only the options tell the two runs apart.
        projects.setProjectSearchOptions({.caseSensitive = true});
        const quint64 second = projects.runningProjectSearch()->generation;
        // Both runs are now held at once, each on a thread of its own, with their hits ready to
        // hand over.
        held.waitUntilHeld(second);

        held.release(second);
        // The hand-over reaches the main thread through its event loop, so events are processed
        // until the search counts as finished.
        while (projects.runningProjectSearch())
            QCoreApplication::processEvents();
        EXPECT_EQ(resultFileNames(), QStringList{QStringLiteral("b.md")});

        // The older run hands over last. The end of this scope then waits for its worker, so its
        // answer is already on its way when settle() runs.
        held.release(first);
    }
    settle();
    // Had the late run published, a.md would stand here as well.
    EXPECT_EQ(resultFileNames(), QStringList{QStringLiteral("b.md")}) << "the case-blind run came too late";
}

TEST_F(WorkspaceProjectsOverAContext, ABackgroundScanAppliesOnlyWhileItsProjectIsStillSelected)
{
    const QUrl first = makeProject(QStringLiteral("First"), {{QStringLiteral("one.md"), "# One\n"}});
    const QUrl second = makeProject(QStringLiteral("Second"), {{QStringLiteral("two.md"), "# Two\n"}});

    projects.setSelectedProject(ProjectFolder{{first, std::nullopt}});
    projects.loadSelectedProjectTreeInBackground();
    // The selection changes before any events are processed, so the answer for the first project
    // can arrive no earlier than in settle().
    projects.setSelectedProject(ProjectFolder{{second, std::nullopt}});
    settle();
    EXPECT_TRUE(projects.projectTree().isEmpty()) << "the first project's files are not the second's";

    // The counterpart: with the selection unchanged the same call does fill the tree, so the empty
    // tree above was a dropped answer and not a scan that never reports.
    projects.loadSelectedProjectTreeInBackground();
    settle();
    ASSERT_EQ(projects.projectTree().size(), 1);
    EXPECT_EQ(QFileInfo(projects.projectTree().first().url.toLocalFile()).fileName(), QStringLiteral("two.md"));
}

} // namespace
} // namespace lumaroo
