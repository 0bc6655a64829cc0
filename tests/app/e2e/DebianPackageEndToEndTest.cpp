// The Debian package as a writer gets it: built by CPack from this build, unpacked into a throwaway root, and its
// program started there with a document, on the X server of scripts/test. The window must show the document.

#include "EndToEndSupport.h"

#include "app/install/InstalledFiles.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using namespace test;

const QByteArray documentText = "# Packaged\n\nOpened by the program the package installed.\n";

// How long the launch is watched for the offer of the document's folder once the document's tab names the window.
constexpr int folderOfferWatchMilliseconds = 8'000;

struct ProgramRun {
    bool succeeded = false;
    QString output;
};

ProgramRun run(const QString& program, const QStringList& arguments, const QString& folder = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(XdotoolDriver::patienceMilliseconds);
    return {finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            QString::fromUtf8(process.readAll())};
}

class DebianPackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString unavailable = XdotoolDriver::unavailableReason();
        if (!unavailable.isEmpty())
            GTEST_SKIP() << unavailable.toStdString();
        for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed: no Debian package can be built or unpacked here";
        }
        answerTheFirstLaunchQuestion(e.root);
        // The editing-mode choice made at an earlier launch, so that its window does not stand over the main window.
        ManualClock clock;
        ManualTaskRunner runner(clock);
        UserDefaults defaults(e.root.filePath(QStringLiteral("config/LumarooMarkdown")), runner);
        defaults.set(QStringLiteral("editor.experience"), QStringLiteral("source"));
        defaults.set(QStringLiteral("editor.onboardingVersion"), 1);
        ASSERT_TRUE(defaults.synchronize());
    }

    // The package CPack builds from this build's install rules, in a folder of the test's own.
    QString buildPackage()
    {
        const QString folder = e.root.filePath(QStringLiteral("packages"));
        const ProgramRun cpack = run(QStringLiteral(LUMAROO_CPACK_COMMAND),
                                     {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), folder},
                                     QStringLiteral(LUMAROO_BUILD_DIR));
        EXPECT_TRUE(cpack.succeeded) << cpack.output.toStdString();
        const QStringList built = QDir(folder).entryList({QStringLiteral("*.deb")}, QDir::Files);
        EXPECT_EQ(built.size(), 1) << cpack.output.toStdString();
        return built.isEmpty() ? QString() : folder + u'/' + built.first();
    }

    // The main window once it names the document; a passing window mapped first is looked past.
    bool titleNamesTheDocument()
    {
        const auto named = [](const QString& title) { return title == QLatin1String("packaged"); };
        window = windowTitled(e.x, app.processId(), named);
        return window != 0;
    }

    // A document opened by name may bring the offer to open its folder as a project; Escape keeps the file alone.
    void declineAnyFolderOffer()
    {
        qulonglong offer = 0;
        const auto offered = [&] {
            offer = largestWindow(e.x, app.processId(), window);
            return offer != 0 && !e.x.windowName(offer).isEmpty();
        };
        if (!XdotoolDriver::waitUntil(offered, folderOfferWatchMilliseconds))
            return;
        ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
            e.x.focus(offer);
            return e.x.key(QStringLiteral("Escape")) &&
                   XdotoolDriver::waitUntil([&] { return !e.x.visibleWindows(app.processId()).contains(offer); },
                                            5'000);
        })) << keepScreen(QStringLiteral("debian-package-folder-offer"));
    }

    // The editor's text, read the way a person would take it: select all, copy.
    QString shownText()
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QString nothingCopied = QStringLiteral("nothing was copied from the application");
        QString copied = nothingCopied;
        for (int attempt = 0; attempt < 3 && (copied == nothingCopied || copied.isEmpty()); ++attempt) {
            clipboard->setText(nothingCopied);
            e.focusTheEditor(window);
            e.x.key(QStringLiteral("ctrl+a ctrl+c"));
            // The selection may reach the clipboard in steps: an empty text first, the copied one after it.
            XdotoolDriver::waitUntil(
                [&] {
                    copied = clipboard->text();
                    return copied != nothingCopied && !copied.isEmpty();
                },
                15'000);
        }
        return copied.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }

    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
    }

    EndToEnd e;
    QProcess app;
    qulonglong window = 0;
};

} // namespace

TEST_F(DebianPackage, TheUnpackedProgramShowsTheDocumentItIsStartedWith)
{
    const QString package = buildPackage();
    ASSERT_FALSE(package.isEmpty());

    // The libraries it needs were found by dpkg-shlibdeps, and the desktop's caches are told of its files.
    const ProgramRun depends =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), package, QStringLiteral("Depends")});
    ASSERT_TRUE(depends.succeeded) << depends.output.toStdString();
    // The web engine's helper process is started, not linked: no library lookup finds its package, yet without it
    // the preview and the exports stay empty.
    QStringList packages;
    for (const QString& entry : depends.output.split(u',')) {
        const QString name = entry.trimmed().section(u' ', 0, 0);
        if (!name.isEmpty())
            packages.append(name);
    }
    for (const char* package :
         {"libc6", "libqt6core6", "libqt6widgets6", "libqt6webenginecore6", "libqt6webenginecore6-bin"})
        EXPECT_TRUE(packages.contains(QLatin1String(package))) << package << " in " << depends.output.toStdString();
    const ProgramRun triggers =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("--info"), package, QStringLiteral("triggers")});
    ASSERT_TRUE(triggers.succeeded) << triggers.output.toStdString();
    for (const char* cache : {"/usr/share/applications", "/usr/share/icons/hicolor"})
        EXPECT_TRUE(triggers.output.contains(QLatin1String(cache))) << cache << " in " << triggers.output.toStdString();

    const QString root = e.root.filePath(QStringLiteral("unpacked"));
    const ProgramRun unpacked = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--extract"), package, root});
    ASSERT_TRUE(unpacked.succeeded) << unpacked.output.toStdString();
    QStringList expected;
    for (const QString& file : expectedInstalledFiles())
        expected.append(QStringLiteral("usr/") + file);
    EXPECT_EQ(filesBelow(root).join(u'\n').toStdString(), expected.join(u'\n').toStdString());

    const QString document = e.root.filePath(QStringLiteral("documents/packaged/packaged.md"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(document).path()));
    ASSERT_TRUE(writeFile(document, documentText));
    app.setProcessEnvironment(e.environment);
    const QString log = outputFolder() + QStringLiteral("/debian-package.log");
    app.setStandardOutputFile(log);
    app.setStandardErrorFile(log, QIODevice::Append);
    app.start(root + QStringLiteral("/usr/bin/lumaroo-markdown"), {document});
    ASSERT_TRUE(app.waitForStarted()) << app.errorString().toStdString();
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return titleNamesTheDocument() || app.state() != QProcess::Running; }))
        << keepScreen(QStringLiteral("debian-package-launch"));
    ASSERT_EQ(app.state(), QProcess::Running) << "the installed program ended at launch; see " << log.toStdString();
    ASSERT_NO_FATAL_FAILURE(declineAnyFolderOffer());

    EXPECT_EQ(shownText().toStdString(), documentText.toStdString())
        << keepScreen(QStringLiteral("debian-package-text"));
    XdotoolDriver::grab(window).save(outputFolder() + QStringLiteral("/debian-package-window.png"), "PNG");

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(XdotoolDriver::patienceMilliseconds));
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace lumaroo
