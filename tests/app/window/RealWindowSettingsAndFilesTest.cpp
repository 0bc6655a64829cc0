// What the real window tells and offers around the settings store and the files it is handed: a launch over
// settings that partly could not be read, a file a later launch hands over that cannot open, where the open
// and save panels start, the title of a file whose name is all extension, and what Show in File Manager says
// where the desktop offers nothing to show a folder with.

#include "app/window/MainWindow.h"
#include "platform/instance/SingleInstanceGuard.h"
#include "support/AppFixture.h"
#include "support/FakeFolderOpener.h"
#include "ui/content/ContentView.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/projects/WorkspaceProjects.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace lumaroo {

using test::AppFixture;

namespace {

QString statusLine(AppFixture& f)
{
    const QLabel* label = f.content().findChild<QLabel*>(QStringLiteral("statusLine"));
    return label ? label->text() : QString();
}

} // namespace

// A single value of an unknown type once threw every setting away silently: the language went back to
// English and the installation counted as new. The window comes up in the stored language and says, once,
// that some settings could not be read.
TEST(RealWindowSettingsAndFiles, ALaunchOverAnUnreadableSettingTellsOnceAndKeepsTheLanguage)
{
    AppFixture f;
    f.app.reset();
    const QString settings = f.folder.filePath(QStringLiteral("UserDefaults.json"));
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"format": 1, "values": {"appLanguage": {"string": "ja"}, )"
                   R"("publishing.enabled": {"bool": true}, "publishing.migrationVersion": {"int": "1"}, )"
                   R"("editor.installationOrigin": {"string": "existing"}, "interfaceTheme": {"colour": "x"}}})");
    }
    f.start();
    const QString notice =
        QString::fromUtf8("\u4E00\u90E8\u306E\u8A2D\u5B9A\u3092\u8AAD\u307F\u8FBC\u3081\u306A\u304B\u3063\u305F");
    EXPECT_TRUE(statusLine(f).startsWith(notice)) << statusLine(f).toStdString();
    EXPECT_TRUE(statusLine(f).contains(QStringLiteral("UserDefaults.json.unreadable-1")));
    EXPECT_TRUE(f.writingPreferences().publishingEnabled());
    EXPECT_EQ(f.writingPreferences().installationOrigin(), InstallationOrigin::existing);
    EXPECT_TRUE(QFile::exists(settings + QStringLiteral(".unreadable-1")));

    f.start();
    EXPECT_FALSE(statusLine(f).startsWith(notice)) << statusLine(f).toStdString();
    EXPECT_TRUE(f.writingPreferences().publishingEnabled());
}

// A file a second launch hands over that cannot be opened was reported by its name alone.
TEST(RealWindowSettingsAndFiles, AFileHandedOverByASecondLaunchThatCannotOpenSaysWhy)
{
    AppFixture f;
    const QString pipe = f.folder.filePath(QStringLiteral("pipe.md"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString runtime = f.folder.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    // The guard speaks only through a private folder.
    ASSERT_TRUE(
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    SingleInstanceGuard primary(QStringLiteral("window-handover-test"), runtime);
    ASSERT_EQ(primary.start({}).role, SingleInstanceGuard::Role::primary);
    AppWindowCoordinator& coordinator = f.coordinator();
    QObject::connect(&primary, &SingleInstanceGuard::argumentsReceived, &coordinator,
                     [&coordinator](const QStringList& paths) { coordinator.openExternalFiles(paths); });
    std::thread second([&] {
        SingleInstanceGuard later(QStringLiteral("window-handover-test"), runtime);
        later.start({pipe});
    });
    const bool told = AppFixture::waitFor([&] { return statusLine(f).contains(QStringLiteral("pipe.md")); });
    second.join();
    ASSERT_TRUE(told) << statusLine(f).toStdString();
    EXPECT_EQ(statusLine(f), QString::fromUtf8("Could not open \u201Cpipe.md\u201D: It is not a regular file: folders, "
                                               "devices and pipes cannot be opened as documents."));
}

// The panels opened in whatever folder the program was started from.
TEST(RealWindowSettingsAndFiles, OpenAndSavePanelsStartBesideTheActiveDocumentOrAtHome)
{
    AppFixture f;
    const QString home = QDir::homePath();
    ASSERT_NE(QDir::currentPath(), home);

    f.menuAction(QStringLiteral("newDocument:"))->trigger();
    f.menuAction(QStringLiteral("openDocument:"))->trigger();
    ASSERT_EQ(f.dialogs.fileChoices.size(), 1);
    EXPECT_EQ(f.dialogs.fileChoices.last().startingFolder, QUrl::fromLocalFile(home));
    f.menuAction(QStringLiteral("openProject:"))->trigger();
    ASSERT_EQ(f.dialogs.folderChoices.size(), 1);
    EXPECT_EQ(f.dialogs.folderChoices.last().startingFolder, QUrl::fromLocalFile(home));

    ASSERT_TRUE(QDir().mkpath(f.folder.filePath(QStringLiteral("notes"))));
    f.openFile(QStringLiteral("notes/plan.md"), "# Plan\n");
    const QUrl beside = QUrl::fromLocalFile(f.folder.filePath(QStringLiteral("notes")));
    f.menuAction(QStringLiteral("openDocument:"))->trigger();
    ASSERT_EQ(f.dialogs.fileChoices.size(), 2);
    EXPECT_EQ(f.dialogs.fileChoices.last().startingFolder, beside);
    f.menuAction(QStringLiteral("saveAs:"))->trigger();
    ASSERT_EQ(f.dialogs.saveLocationChoices.size(), 1);
    EXPECT_EQ(f.dialogs.saveLocationChoices.last().startingFolder, beside);
}

// A file named only by an extension (saved as ".md", or a hidden ".notes.md") had a tab without a title.
TEST(RealWindowSettingsAndFiles, AFileNamedOnlyByAnExtensionIsTitledByItsName)
{
    AppFixture f;
    const auto tabTexts = [&f] {
        QStringList texts;
        for (const QToolButton* tab : f.tabSelectButtons())
            texts.append(tab->text());
        return texts;
    };
    f.openFile(QStringLiteral(".notes.md"), "hidden\n");
    EXPECT_TRUE(tabTexts().contains(QStringLiteral(".notes"))) << tabTexts().join(u'|').toStdString();

    const QString bare = f.folder.filePath(QStringLiteral(".md"));
    f.dialogs.saveLocationAnswers.push_back(QUrl::fromLocalFile(bare));
    f.menuAction(QStringLiteral("saveAs:"))->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] { return tabTexts().contains(QStringLiteral(".md")); }))
        << tabTexts().join(u'|').toStdString();
    EXPECT_EQ(test::readFileBytes(bare), "hidden\n");
    EXPECT_EQ(f.window().windowTitle().left(3), QStringLiteral(".md"));
}

// The menu's Show Project in File Manager, where no file manager answers on the session bus: with an opener that
// fails the status line says so and why, never that the folder was shown; with one that works it says it was.
TEST(RealWindowSettingsAndFiles, ShowInFileManagerSaysWhetherAnythingShowedTheFolder)
{
    if (test::FakeFolderOpener::aFileManagerMayAnswer())
        GTEST_SKIP() << "a file manager on this session bus would show the folder before any opener is asked";
    AppFixture f;
    const QString project = f.folder.filePath(QStringLiteral("Trip"));
    ASSERT_TRUE(QDir().mkpath(project));
    f.dialogs.folderAnswers.push_back(QUrl::fromLocalFile(project));
    f.menuAction(QStringLiteral("openProject:"))->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.projects().selectedProject().has_value(); }));
    const QString shown = f.localization().localizedFormat(QStringLiteral("status.revealedInFinder"), {"Trip"});

    {
        const test::FakeFolderOpener failing(3);
        f.status().setStatusMessage(QString());
        f.menuAction(QStringLiteral("showProjectInFinder:"))->trigger();
        ASSERT_TRUE(AppFixture::waitFor([&] { return !f.status().statusMessage().isEmpty(); }));
        const QString status = f.status().statusMessage();
        EXPECT_NE(status, shown);
        EXPECT_TRUE(status.contains(QLatin1String("Trip")) && status.contains(QLatin1String("exit code 3")))
            << status.toStdString();
        EXPECT_EQ(failing.opened().size(), 1);
    }
    {
        const test::FakeFolderOpener working(0);
        f.status().setStatusMessage(QString());
        f.menuAction(QStringLiteral("showProjectInFinder:"))->trigger();
        ASSERT_TRUE(AppFixture::waitFor([&] { return !f.status().statusMessage().isEmpty(); }));
        EXPECT_EQ(f.status().statusMessage(), shown);
    }
}

} // namespace lumaroo
