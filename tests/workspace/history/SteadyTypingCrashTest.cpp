// A process killed while a writer types steadily into a saved file with autosave on, at several moments
// between its saves and its draft writes: the next launch shows the file's own tab with the newest text
// that had reached the disk, and no recovered copy beside it.

#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "support/TemporaryDirectory.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/KilledChild.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// The next launch over the same defaults folder and data folder.
struct Relaunch {
    ManualClock clock;
    ManualTaskRunner runner{clock};
    UserDefaults defaults;
    ScriptedDialogs dialogs;
    AppLocalization localization{defaults, {{QStringLiteral("en-US")}, QLocale(QLocale::English)}};
    WritingPreferences preferences{defaults, false, QStringList{QStringLiteral("en-US")}};
    std::unique_ptr<MarkdownWorkspace> workspace;

    explicit Relaunch(const QString& defaultsFolder) : defaults(defaultsFolder, runner)
    {
        MarkdownWorkspace::Services services{defaults, runner, dialogs, localization, clock};
        services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
        workspace = std::make_unique<MarkdownWorkspace>(services, preferences);
        for (int round = 0; round < 6; ++round) {
            workspace->history().historyPersistenceQueue().waitForIdle();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
        }
    }
};

TEST(SteadyTypingCrash, TheFilesTabComesBackWithTheNewestTextAndNoStaleCopy)
{
    struct KillPoint {
        double pause; // seconds between the editor's commits
        int commits;
    };
    // With commits 0.7 s apart the drafts are written at 10 s and the file saved at 5 s and 10.6 s: killed
    // at 10.5 s the draft is newer than the file, at 11.9 s and 13.3 s older. With commits 1.1 s apart
    // the draft written at 10 s and the save at 10.5 s hold the same text.
    const QList<KillPoint> killPoints = {{0.7, 15}, {0.7, 17}, {0.7, 19}, {1.1, 12}};
    for (const KillPoint& point : killPoints) {
        SCOPED_TRACE(testing::Message() << point.commits << " commits " << point.pause << " s apart");
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/LumarooMarkdown"))
            .removeRecursively();
        test::TemporaryDirectory root;
        const QString file = root.filePath(QStringLiteral("dup.md"));
        {
            QFile original(file);
            ASSERT_TRUE(original.open(QIODevice::WriteOnly));
            original.write("# Dup\n");
        }
        const QString defaultsFolder = root.filePath(QStringLiteral("defaults"));
        const QString expectedPath = root.filePath(QStringLiteral("expected.txt"));
        const test::KilledChild child = test::runUntilReadyThenKill(
            LUMAROO_STEADY_TYPING_CHILD,
            {QFile::encodeName(file), QFile::encodeName(defaultsFolder), QByteArray::number(point.pause),
             QByteArray::number(point.commits), QFile::encodeName(expectedPath)});
        ASSERT_EQ(child.output, "ready\n");
        ASSERT_TRUE(child.killedBySignal);
        QFile expectedFile(expectedPath);
        ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));
        const QString expected = QString::fromUtf8(expectedFile.readAll());
        ASSERT_TRUE(expected.startsWith(QStringLiteral("# Dup\n w1 w2")));

        Relaunch next(defaultsFolder);
        int fileTabs = 0;
        for (const DocumentSession& tab : next.workspace->tabs().sessions()) {
            if (tab.fileURL) {
                ++fileTabs;
                EXPECT_EQ(tab.fileURL->toLocalFile(), file);
                EXPECT_EQ(tab.text().toStdString(), expected.toStdString());
                continue;
            }
            EXPECT_EQ(tab.id, next.workspace->tabs().initialSampleDocumentID())
                << "a copy beside the file: " << tab.recoveryDisplayName.value_or(QString()).toStdString() << ": "
                << tab.text().toStdString();
        }
        EXPECT_EQ(fileTabs, 1);
    }
}

} // namespace
} // namespace lumaroo
