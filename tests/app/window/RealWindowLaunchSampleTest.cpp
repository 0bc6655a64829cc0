// Launches built as main() builds them, with and without a file on the command line: the welcome sample is
// made (and rendered) only where the window is going to show it.

#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "support/AppFixture.h"
#include "support/Keyboard.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/core/WelcomeSampleDocument.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;

const QByteArray namedText = "# Field notes\n\nWritten before the launch.\n";

// Builds the application again over the fixture's folders the way main() does for a launch that names
// `files`: the application told of them, the window shown, then the files handed to the workspace.
void launchNaming(AppFixture& f, const QStringList& files)
{
    f.app.reset();
    LumarooApplication::Options options{f.folder.path(), nullptr, {}};
    options.dialogs = &f.dialogs;
    options.launchFiles = files;
    f.app = std::make_unique<LumarooApplication>(options);
    f.app->defaults().set(WorkspaceDefaultApplication::defaultMarkdownPromptShownKey, true);
    f.coordinator().showMainWindow();
    f.coordinator().openExternalFiles(files);
}

bool holdsSample(const WorkspaceTabs& tabs)
{
    for (const DocumentSession& session : tabs.sessions()) {
        if (session.text() == welcomeSampleDocument())
            return true;
    }
    return false;
}

QString writeFile(AppFixture& f, const QString& name, const QByteArray& bytes)
{
    const QString path = f.folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) << path.toStdString();
    return path;
}

} // namespace

// A launch that names a file once rendered the welcome sample, page, diagrams and all, and put it in the
// editor, only for the file to replace it a moment later. The window now goes straight to the file, which
// takes the first key typed.
TEST(RealWindowLaunchSample, ALaunchNamingAFileNeverMakesTheSampleAndTakesTheFirstKey)
{
    AppFixture f;
    const QString path = writeFile(f, QStringLiteral("notes.md"), namedText);
    // The script declines the offer to open the file's folder as a project that follows the open.
    f.dialogs.alertAnswers = {1};
    bool sampleSeen = false;
    launchNaming(f, {path});
    EXPECT_FALSE(holdsSample(f.tabs()));
    EXPECT_FALSE(f.tabs().initialSampleDocumentID().has_value());
    EXPECT_FALSE(f.derivedState().cachedPreviewHTML().contains(QStringLiteral("mermaid")));
    QObject::connect(&f.announcements(), &WorkspaceAnnouncements::sessionsChanged, &f.announcements(),
                     [&] { sampleSeen = sampleSeen || holdsSample(f.tabs()); });

    ASSERT_TRUE(AppFixture::waitFor([&] {
        return f.tabs().activeSessionIndex() && f.tabs().activeSession().fileURL && f.editorView() &&
               f.editorView()->toPlainText() == QString::fromUtf8(namedText);
    }));
    EXPECT_FALSE(sampleSeen);
    EXPECT_EQ(f.tabs().sessions().size(), 1);
    EXPECT_TRUE(f.window().isVisible());

    // Straight away, without a click: the key goes where the window's focus is.
    test::pressKeys(QStringLiteral("Hi "));
    EXPECT_EQ(f.editorView()->toPlainText(), QStringLiteral("Hi ") + QString::fromUtf8(namedText));
    EXPECT_TRUE(AppFixture::waitFor([&] {
        return f.tabs().activeSession().text() == QStringLiteral("Hi ") + QString::fromUtf8(namedText);
    })) << f.tabs().activeSession().text().toStdString();
}

// Without a file, the launch shows the welcome sample as before, in the editor and in the workspace.
TEST(RealWindowLaunchSample, ALaunchWithoutAFileShowsTheSample)
{
    AppFixture f;
    ASSERT_TRUE(f.tabs().activeSessionIndex().has_value());
    EXPECT_EQ(f.tabs().activeSession().id, f.tabs().initialSampleDocumentID());
    EXPECT_EQ(f.tabs().activeSession().text(), welcomeSampleDocument());
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.editorView() != nullptr; }));
    EXPECT_EQ(f.editorView()->toPlainText(), welcomeSampleDocument());
    EXPECT_TRUE(f.derivedState().cachedPreviewHTML().contains(QStringLiteral("mermaid")));
}

// A named file that cannot be opened leaves the window as a launch without it would: the sample shows, and
// the status line says why the file did not open.
TEST(RealWindowLaunchSample, ALaunchNamingOnlyMissingFilesFallsBackToTheSample)
{
    AppFixture f;
    const QString missing = f.folder.filePath(QStringLiteral("gone.md"));
    const QString alsoMissing = f.folder.filePath(QStringLiteral("also-gone.markdown"));
    launchNaming(f, {missing, alsoMissing});
    EXPECT_TRUE(f.tabs().sessions().isEmpty());

    ASSERT_TRUE(AppFixture::waitFor([&] { return holdsSample(f.tabs()) && f.editorView(); }));
    EXPECT_EQ(f.tabs().sessions().size(), 1);
    EXPECT_EQ(f.tabs().activeSession().id, f.tabs().initialSampleDocumentID());
    EXPECT_EQ(f.editorView()->toPlainText(), welcomeSampleDocument());
    EXPECT_TRUE(f.status().statusMessage().contains(QStringLiteral("gone")))
        << f.status().statusMessage().toStdString();
    // The sample is the launch's own tab: a file opened now takes its place.
    const QString path = writeFile(f, QStringLiteral("later.md"), namedText);
    f.coordinator().openExternalFiles({path});
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().fileURL.has_value(); }));
    EXPECT_EQ(f.tabs().sessions().size(), 1);
    EXPECT_FALSE(holdsSample(f.tabs()));
}

} // namespace lumaroo
