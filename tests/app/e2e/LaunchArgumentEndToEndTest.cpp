// Launches of the built application that name a file, as a file manager or a shell makes them: the window
// shows that file in a tab of its own and nothing beside it, and the file it lists among the recent files is
// still listed after a kill.

#include "EndToEndSupport.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/UserDefaultsFile.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace lumaroo {

namespace {

using namespace test;

// How long a launch is watched for a question after the file's tab names the window, and how long the
// window is watched after the key that would bring a second tab forward.
constexpr int questionWatchMilliseconds = 8'000;
constexpr int secondTabWatchMilliseconds = 3'000;

class LaunchArgument : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString unavailable = XdotoolDriver::unavailableReason();
        if (!unavailable.isEmpty())
            GTEST_SKIP() << unavailable.toStdString();
        answerTheFirstLaunchQuestion(e.root);
        // The editing-mode choice made at an earlier launch, so that its window does not stand over the
        // main window and take the keys.
        {
            ManualClock clock;
            ManualTaskRunner runner(clock);
            UserDefaults defaults(e.root.filePath(QStringLiteral("config/LumarooMarkdown")), runner);
            defaults.set(QStringLiteral("editor.experience"), QStringLiteral("source"));
            defaults.set(QStringLiteral("editor.onboardingVersion"), 1);
            ASSERT_TRUE(defaults.synchronize());
        }
        for (const char* name : {"alpha", "beta"}) {
            QDir(e.root.path()).mkpath(QStringLiteral("documents/") + QString::fromLatin1(name));
            ASSERT_TRUE(writeFile(documentPath(name), QByteArray("# ") + name + "\n\nA file named at a launch.\n"));
        }
    }

    QString documentPath(const char* name) const
    {
        return e.root.filePath(QStringLiteral("documents/%1/%1.md").arg(QString::fromLatin1(name)));
    }

    // The paths of the bookmarks stored under the key, read from the small file of the user defaults the way
    // the next launch reads it, without touching the folder of a running application.
    QStringList storedPaths(const QString& key) const
    {
        const std::optional<userDefaultsFile::Contents> contents = userDefaultsFile::decode(
            readFile(e.root.filePath(QStringLiteral("config/LumarooMarkdown/UserDefaults.json"))));
        QStringList paths;
        if (!contents)
            return paths;
        const auto value = contents->values.constFind(key);
        if (value == contents->values.cend())
            return paths;
        for (const QByteArray& bookmark : value->toDataList().value_or(QList<QByteArray>{}))
            paths.append(QString::fromUtf8(bookmark.mid(bookmark.indexOf('\n') + 1)));
        return paths;
    }

    bool titleNames(const QStringList& names)
    {
        const auto shows = [&](const QString& shown) {
            for (const QString& name : names) {
                if (shown == name || shown == name + QStringLiteral(" *"))
                    return true;
            }
            return false;
        };
        if (window && shows(e.x.windowName(window)))
            return true;
        const qulonglong named = windowTitled(e.x, pid, shows);
        if (named)
            window = named;
        return named != 0;
    }
    bool titleNames(const char* name) { return titleNames(QStringList{QString::fromLatin1(name)}); }

    // Starts the application with these arguments and waits until its window names one of `shown`.
    void launch(const QStringList& arguments, const QStringList& shown, const QString& logName)
    {
        app = std::make_unique<ApplicationProcess>(e.environment, arguments, logName);
        ASSERT_TRUE(app->process.waitForStarted());
        pid = app->process.processId();
        window = 0;
        ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return titleNames(shown) || !app->running(); }))
            << "title: " << e.x.windowName(largestWindow(e.x, pid)).toStdString() << keepScreen(logName);
        ASSERT_TRUE(app->running()) << "the application ended at launch; see " << outputFolder().toStdString();
    }

    // A file opened into a new tab brings the offer to open its folder; Escape keeps the file alone. A file
    // that was open already brings none.
    void declineAnyFolderOffer()
    {
        qulonglong offer = 0;
        const auto offered = [&] {
            offer = largestWindow(e.x, pid, window);
            return offer != 0 && !e.x.windowName(offer).isEmpty();
        };
        if (!XdotoolDriver::waitUntil(offered, questionWatchMilliseconds))
            return;
        ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
            e.x.focus(offer);
            return e.x.key(QStringLiteral("Escape")) &&
                   XdotoolDriver::waitUntil([&] { return !e.x.visibleWindows(pid).contains(offer); }, 5'000);
        })) << keepScreen(QStringLiteral("launch-argument-folder-offer"));
    }

    // The key that selects the next tab: with the file's tab alone in the window, the title keeps naming it.
    void expectTheOnlyTabNames(const char* name, const QString& picture)
    {
        e.x.focus(window);
        ASSERT_TRUE(e.x.key(QStringLiteral("ctrl+shift+bracketright")));
        const bool moved = XdotoolDriver::waitUntil([&] { return !titleNames(name); }, secondTabWatchMilliseconds);
        EXPECT_FALSE(moved) << "a second tab stands beside the file's: \"" << e.x.windowName(window).toStdString()
                            << "\"" << keepScreen(picture);
    }

    // SIGKILL: no quit sequence, no last write of the user defaults.
    void killOutright()
    {
        app->process.kill();
        ASSERT_TRUE(app->process.waitForFinished(XdotoolDriver::patienceMilliseconds));
    }

    EndToEnd e;
    std::unique_ptr<ApplicationProcess> app;
    qint64 pid = 0;
    qulonglong window = 0;
};

} // namespace

// A first launch naming a file, then launches naming the file the last run left open and another file: each
// shows the named file, and no "Untitled" tab stands beside the file's when nothing else was open.
TEST_F(LaunchArgument, EachLaunchShowsTheNamedFileWithoutAnUntitledTab)
{
    const QString alpha = documentPath("alpha");
    ASSERT_NO_FATAL_FAILURE(launch({alpha}, {QStringLiteral("alpha")}, QStringLiteral("launch-argument-first.log")));
    ASSERT_NO_FATAL_FAILURE(declineAnyFolderOffer());
    ASSERT_NO_FATAL_FAILURE(expectTheOnlyTabNames("alpha", QStringLiteral("launch-argument-first")));
    // Once the open tabs are stored the run ends without a word, as a crash or a power cut ends it.
    ASSERT_TRUE(XdotoolDriver::waitUntil(
        [&] { return storedPaths(WorkspaceSessionPersistence::openSessionBookmarksKey) == QStringList{alpha}; }));
    ASSERT_NO_FATAL_FAILURE(killOutright());

    // The launch brings the file back from the last run's tabs while it opens it by name.
    ASSERT_NO_FATAL_FAILURE(launch({alpha}, {QStringLiteral("alpha")}, QStringLiteral("launch-argument-same-file.log")));
    ASSERT_NO_FATAL_FAILURE(declineAnyFolderOffer());
    ASSERT_NO_FATAL_FAILURE(expectTheOnlyTabNames("alpha", QStringLiteral("launch-argument-same-file")));
    ASSERT_NO_FATAL_FAILURE(killOutright());

    // Another file named while the last run left one open: two tabs, the files' own, and the named one shows.
    ASSERT_NO_FATAL_FAILURE(launch({documentPath("beta")}, {QStringLiteral("beta")}, QStringLiteral("launch-argument-other-file.log")));
    ASSERT_NO_FATAL_FAILURE(declineAnyFolderOffer());
    e.x.focus(window);
    ASSERT_TRUE(e.x.key(QStringLiteral("ctrl+shift+bracketright")));
    EXPECT_TRUE(XdotoolDriver::waitUntil([&] { return titleNames("alpha"); }))
        << "title: " << e.x.windowName(window).toStdString() << keepScreen(QStringLiteral("launch-argument-other"));
    ASSERT_TRUE(e.x.key(QStringLiteral("ctrl+shift+bracketright")));
    EXPECT_TRUE(XdotoolDriver::waitUntil([&] { return titleNames("beta"); }))
        << "title: " << e.x.windowName(window).toStdString() << keepScreen(QStringLiteral("launch-argument-other"));
    ASSERT_NO_FATAL_FAILURE(killOutright());
}

// The named file is listed among the recent files as its tab shows, and the list is written to disk on the store's
// queue a moment later, not after the store's usual pause; a kill then keeps the entry for the next launch, which
// lists it again.
TEST_F(LaunchArgument, TheNamedFileStaysARecentFileThroughAKill)
{
    const QString alpha = documentPath("alpha");
    ASSERT_NO_FATAL_FAILURE(launch({alpha}, {QStringLiteral("alpha")}, QStringLiteral("launch-argument-recent.log")));
    EXPECT_TRUE(XdotoolDriver::waitUntil(
        [&] { return storedPaths(WorkspaceDocumentSaves::recentBookmarksKey) == QStringList{alpha}; }, 10'000))
        << storedPaths(WorkspaceDocumentSaves::recentBookmarksKey).join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(killOutright());

    // A launch naming nothing shows the file's tab or the sample, whichever the kill left; its list of
    // recent files still holds the file.
    ASSERT_NO_FATAL_FAILURE(launch({}, {QStringLiteral("alpha"), QStringLiteral("Untitled")}, QStringLiteral("launch-argument-recent-relaunch.log")));
    ASSERT_NO_FATAL_FAILURE(killOutright());
    EXPECT_EQ(storedPaths(WorkspaceDocumentSaves::recentBookmarksKey).join(u'|').toStdString(), alpha.toStdString());
}

} // namespace lumaroo
