// Launches that name a file, built as main() builds them: the window over the stores the last run left, then
// the file handed to the workspace while the launch's own loads are still out.

#include "app/window/MainWindow.h"
#include "document/session/MarkdownFileURL.h"
#include "editor/source/MarkdownNSTextView.h"
#include "persistence/files/MarkdownFileStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/UserDefaultsFile.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "ui/sidebar/DocumentRow.h"
#include "ui/sidebar/SidebarView.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;

const QByteArray alphaText = "# Alpha\n\nThe file named at the launch.\n";

// The paths of the recent files as a later launch reads them from the folder, whatever this run still
// holds back; read from the file itself, leaving the folder of the running store alone.
QStringList storedRecentPaths(const QString& folder)
{
    const std::optional<userDefaultsFile::Contents> contents =
        userDefaultsFile::decode(test::readFileBytes(folder + QStringLiteral("/UserDefaults.json")));
    QStringList paths;
    if (!contents)
        return paths;
    const auto value = contents->values.constFind(WorkspaceDocumentSaves::recentBookmarksKey);
    if (value == contents->values.cend())
        return paths;
    for (const QByteArray& bookmark : value->toDataList().value_or(QList<QByteArray>{}))
        paths.append(QString::fromUtf8(bookmark.mid(bookmark.indexOf('\n') + 1)));
    return paths;
}

// The file names the sidebar's Recent Files list shows, top first.
QStringList listedRecentFiles(AppFixture& f)
{
    QStringList names;
    for (DocumentRow* row : f.content().sidebar()->findChildren<DocumentRow*>()) {
        for (const QString& name : {QStringLiteral("alpha.md"), QStringLiteral("beta.md")}) {
            if (row->toolTip() ==
                f.workspace().services().localization.localizedFormat(QStringLiteral("help.openRecent"), {name}))
                names.append(name);
        }
    }
    return names;
}

std::optional<QString> activeFilePath(AppFixture& f)
{
    const std::optional<QUuid> active = f.tabs().activeSessionID();
    for (const DocumentSession& session : f.tabs().sessions()) {
        if (active && session.id == *active && session.fileURL)
            return standardizedFileURL(*session.fileURL).toLocalFile();
    }
    return std::nullopt;
}

// Builds the application again over the fixture's folders as main() does for a launch that names `path`:
// the handed-over open has begun (its generation counted, its read still out) before the launch's
// restore of the last run's tabs comes back. Returns the open's generation, for its result.
quint64 relaunchNaming(AppFixture& f)
{
    f.app.reset();
    LumarooApplication::Options options{f.folder.path(), nullptr, {}};
    options.dialogs = &f.dialogs;
    f.app = std::make_unique<LumarooApplication>(options);
    f.app->defaults().set(WorkspaceDefaultApplication::defaultMarkdownPromptShownKey, true);
    WorkspaceFileOperations& opens = f.fileOperations();
    opens.setHasPendingExternalOpen(true);
    const quint64 generation = opens.advanceExternalOpenGeneration();
    f.coordinator().showMainWindow();
    return generation;
}

// What the read of the handed-over file brings back to the main thread.
void handOverTheRead(AppFixture& f, const QString& path, quint64 generation)
{
    const QUrl url = QUrl::fromLocalFile(path);
    MarkdownWorkspace::ExternalOpenResult result = std::exception_ptr();
    try {
        result = DocumentSession::loadFromBookmark(url, std::nullopt, std::nullopt, MarkdownFileStore(),
                                                   f.workspace().services().fileAccess);
    } catch (...) {
        result = std::current_exception();
    }
    f.workspace().applyExternalOpenResult(url, generation, result);
}

} // namespace

// The last run left the file open, and the launch names it again. The restore of the last run's tabs may
// bring it back before the open of the named file does: the window then showed the start-up's sample as a
// second, "Untitled" tab. Also when the last run's list of recent files was lost in a kill while its open
// tabs were stored, the file opened by name is listed again.
TEST(RealWindowLaunchArgument, TheNamedFileRestoredFirstLeavesOneTabAndIsListedAsRecent)
{
    for (const bool recentListSurvived : {true, false}) {
        SCOPED_TRACE(recentListSurvived ? "the recent list survived" : "the recent list was lost");
        AppFixture f;
        const QString path = f.openFile(QStringLiteral("alpha.md"), alphaText);
        ASSERT_EQ(f.tabSelectButtons().size(), 1);
        f.app->defaults().synchronize();
        if (!recentListSurvived) {
            f.app->defaults().remove(WorkspaceDocumentSaves::recentBookmarksKey);
            f.app->defaults().synchronize();
        }
        ASSERT_EQ(storedRecentPaths(f.folder.path()).contains(path), recentListSurvived);

        const quint64 generation = relaunchNaming(f);
        // The restore comes back first; the sample the launch made stays the active tab meanwhile.
        ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().sessions().size() == 2; }));
        ASSERT_NE(activeFilePath(f), std::optional(path));

        handOverTheRead(f, path, generation);
        f.app->defaults().waitForQueuedWrites();
        // On disk before the event loop turns again: no pause of the store stands between a kill and the list.
        EXPECT_EQ(storedRecentPaths(f.folder.path()).value(0), path);
        QCoreApplication::processEvents();

        EXPECT_EQ(f.tabs().sessions().size(), 1);
        EXPECT_EQ(f.tabSelectButtons().size(), 1);
        EXPECT_EQ(activeFilePath(f), std::optional(path));
        ASSERT_NE(f.editorView(), nullptr);
        EXPECT_EQ(f.editorView()->toPlainText().toUtf8(), alphaText) << "the editor shows the named file";
        EXPECT_EQ(listedRecentFiles(f), QStringList{QStringLiteral("alpha.md")});
    }
}

// A first launch names a file: its tab takes the sample's place, and the list of recent files that shows it
// is on disk at once, so that a kill a moment later does not take the entry back.
TEST(RealWindowLaunchArgument, AFirstLaunchListsTheNamedFileOnDiskAtOnce)
{
    AppFixture f;
    const QString path = f.folder.filePath(QStringLiteral("beta.md"));
    ASSERT_TRUE(test::rewriteFileBytes(path, "# Beta\n"));
    ASSERT_TRUE(storedRecentPaths(f.folder.path()).isEmpty());
    // The launch's own changes reach the disk first, so that no write they scheduled carries the entry.
    AppFixture::waitFor([] { return false; }, 1'500);

    f.workspace().openExternalArguments({path});
    ASSERT_TRUE(AppFixture::waitFor([&] { return activeFilePath(f) == std::optional(path); }));
    f.app->defaults().waitForQueuedWrites();
    EXPECT_EQ(storedRecentPaths(f.folder.path()), QStringList{path});

    QCoreApplication::processEvents();
    EXPECT_EQ(f.tabSelectButtons().size(), 1);
    EXPECT_EQ(listedRecentFiles(f), QStringList{QStringLiteral("beta.md")});
}

} // namespace lumaroo
