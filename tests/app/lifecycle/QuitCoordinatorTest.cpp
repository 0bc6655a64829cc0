/*
 * Exercises two ways an application run ends: a quit request that the workspace may refuse, and an
 * end without questions that saves what it can and reports the outcome as an exit status. The
 * in-process tests collect exit statuses in a list through the callback given to the coordinator,
 * so answers, saving and exits can be checked without ending the test. The last test starts a real
 * child process, sends it SIGTERM and then reads the drafts and history it left in private
 * folders.
 */
#include "app/lifecycle/QuitCoordinator.h"
#include "persistence/history/MarkdownHistoryCheckpointStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "support/TemporaryDirectory.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/SettingsStoreFixture.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cerrno>

namespace lumaroo {
namespace {

// A workspace with one clean untitled tab whose history goes to a private folder, and a coordinator
// over it that records the exit instead of ending the test.
struct CoordinatorFixture {
    test::TemporaryDirectory root;
    test::WorkspaceFixture w;
    QList<int> exits;
    // The callback appends to `exits` through `this`, so the list is declared before the
    // coordinator. Destruction runs in reverse: the coordinator goes before the workspace it was
    // given, and the folder goes last.
    QuitCoordinator coordinator{*w, [this](int status) { exits.append(status); }};

    CoordinatorFixture()
    {
        w.history().setDocumentHistoryDirectoryOverride(QUrl::fromLocalFile(root.filePath(QStringLiteral("History"))));
        w.tabs().setSessions({DocumentSession(QStringLiteral("kept text"))});
        // Lets work posted during the setup run here, so that the event turns a test counts on
        // carry its own requests.
        QCoreApplication::processEvents();
    }
};

TEST(QuitCoordinator, TheQuitCommandEndsTheApplicationOnceTheWorkspaceAgrees)
{
    CoordinatorFixture f;
    QSignalSpy answered(&f.coordinator, &QuitCoordinator::quitAnswered);
    f.coordinator.requestQuit();
    // The workspace is asked on the next turn of the event loop, not inside the request.
    EXPECT_FALSE(f.w.saving().terminationSaveCompletion());
    ASSERT_TRUE(answered.wait());
    EXPECT_EQ(answered.first().first().toBool(), true);
    EXPECT_EQ(f.exits, (QList<int>{0}));
}

TEST(QuitCoordinator, ARefusedGuardStaysWithoutStartingAQuit)
{
    CoordinatorFixture f;
    f.w.fileOperations().setIsFileMoveInProgress(true);
    QSignalSpy answered(&f.coordinator, &QuitCoordinator::quitAnswered);
    f.coordinator.requestQuit();
    // The refusal arrives inside the request itself, so no wait is needed; an agreed quit answers
    // later, from the event loop.
    ASSERT_EQ(answered.size(), 1);
    EXPECT_EQ(answered.first().first().toBool(), false);
    EXPECT_EQ(f.w.status().statusMessage(), "file.move.pending");
    // Gives a wrongly posted question the turn in which it would reach the workspace; without it
    // the next check would pass too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.w.saving().terminationSaveCompletion());
    EXPECT_TRUE(f.exits.isEmpty());
}

TEST(QuitCoordinator, ASignalledEndWritesDraftsAndHistoryAndExitsZero)
{
    CoordinatorFixture f;
    f.coordinator.terminateWithoutQuestions();
    EXPECT_EQ(f.exits, (QList<int>{0}));
    EXPECT_EQ(f.w.drafts().loadAutosavedSessionDrafts().size(), 1);
    MarkdownHistoryCheckpointStore store(*f.w.history().documentHistoryDirectoryOverride());
    EXPECT_EQ(MarkdownHistoryCheckpointStore::latestRecordsByPersistenceID(store.inventory()).size(), 1u);
}

// The drafts of unsaved tabs live in the settings store: an end that could not write them is no clean end.
TEST(QuitCoordinator, ASignalledEndOverSettingsThatCannotBeWrittenExitsWithAFailure)
{
    test::SettingsStoreFixture f;
    f.start();
    QList<int> exits;
    QuitCoordinator coordinator{*f, [&exits](int status) { exits.append(status); }};
    // Set after the start, so that the store starts normally and the full disk is met by the
    // writes at the end.
    f.failing = ENOSPC;
    coordinator.terminateWithoutQuestions();
    EXPECT_EQ(exits, (QList<int>{1}));
}

TEST(QuitCoordinator, SIGTERMEndsAChildProcessWithEverythingKept)
{
    test::TemporaryDirectory root;
    const QString documentPath = root.filePath(QStringLiteral("doc.md"));
    const QByteArray original = "# Title\n\n";
    {
        QFile document(documentPath);
        ASSERT_TRUE(document.open(QIODevice::WriteOnly));
        document.write(original);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each folder is named after its variable, so the child's settings and data end up under
    // root/XDG_CONFIG_HOME and root/XDG_DATA_HOME, where the checks below look for them.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString folder = root.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        environment.insert(QString::fromLatin1(name), folder);
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(LUMAROO_TERMINATION_CHILD), {documentPath});
    ASSERT_TRUE(child.waitForStarted());
    // Ends with a full line or with the child's end. A child that gives up early leaves nothing to
    // read, and the next assertion fails instead of waiting on.
    while (!child.canReadLine() && child.state() == QProcess::Running)
        child.waitForReadyRead(1000);
    ASSERT_EQ(child.readLine(), "ready\n");

    child.terminate(); // SIGTERM
    ASSERT_TRUE(child.waitForFinished(60'000));
    // A process killed by the signal's default action would be reported as a crash; a normal exit
    // shows that the signal was handled.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);

    QFile document(documentPath);
    ASSERT_TRUE(document.open(QIODevice::ReadOnly));
    EXPECT_EQ(document.readAll(), original);

    ManualClock clock;
    ManualTaskRunner runner(clock);
    const UserDefaults defaults(root.filePath(QStringLiteral("XDG_CONFIG_HOME/LumarooMarkdown")), runner);
    const std::optional<QByteArray> stored = defaults.data(WorkspaceDrafts::autosavedSessionDraftsKey);
    ASSERT_TRUE(stored);
    QStringList draftTexts;
    for (const AutosavedSessionDraft& draft : decodeAutosavedSessionDrafts(*stored).drafts)
        draftTexts.append(draft.text);
    EXPECT_EQ(draftTexts, (QStringList{"# Title\n\nunsaved words", "untitled words"}));

    MarkdownHistoryCheckpointStore store(
        QUrl::fromLocalFile(root.filePath(QStringLiteral("XDG_DATA_HOME/LumarooMarkdown/DocumentHistory"))));
    // A set, because the order of the records does not matter here, unlike that of the drafts,
    // which follows the tabs.
    QSet<QByteArray> recorded;
    for (const auto& record : MarkdownHistoryCheckpointStore::latestRecordsByPersistenceID(store.inventory())) {
        recorded.insert(record.checkpoint.current.data);
        EXPECT_TRUE(record.context.shouldRestoreOnLaunch);
    }
    EXPECT_EQ(recorded, (QSet<QByteArray>{"# Title\n\nunsaved words", "untitled words"}));
}

} // namespace
} // namespace lumaroo
