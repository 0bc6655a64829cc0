// Deleting a project item from the real window, through the workspace command the project tree's menu calls
// (the menu itself is driven in the sidebar's rows), with the confirmation answered by the fixture's script;
// what they check is what the window then shows and what is on disk.

#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;
using test::readFileBytes;

// The process works in an empty folder of the test's own for as long as the value lives: a trash that
// falls back to the working folder would show there.
struct WorkingFolder {
    QString path;
    QString previous = QDir::currentPath();
    explicit WorkingFolder(QString folder) : path(std::move(folder))
    {
        QDir().mkpath(path);
        QDir::setCurrent(path);
    }
    ~WorkingFolder() { QDir::setCurrent(previous); }
    QStringList entries() const { return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }
};

QString tabText(AppFixture& f)
{
    return f.tabs().activeSessionIndex() ? f.tabs().activeSession().text() : QString();
}

} // namespace

TEST(RealWindowProjectItems, ADeletedFileGoesToTheTrashAndItsTabCloses)
{
    AppFixture f;
    const WorkingFolder work(f.folder.filePath(QStringLiteral("work")));
    f.openFile(QStringLiteral("other.md"), "# Other\n");
    const QString path = f.openFile(QStringLiteral("notes.md"), "# Notes\n");
    ASSERT_EQ(f.tabSelectButtons().size(), 2);

    f.dialogs.alertAnswers = {0}; // "Delete"
    f.projects().deleteProjectItem(QUrl::fromLocalFile(path));
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabSelectButtons().size() == 1; }));

    const QString trash = f.folder.filePath(QStringLiteral("data/Trash"));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(readFileBytes(trash + QStringLiteral("/files/notes.md")), "# Notes\n");
    EXPECT_TRUE(readFileBytes(trash + QStringLiteral("/info/notes.md.trashinfo"))
                    .contains("\nPath=" + QUrl::toPercentEncoding(QFile::encodeName(path), "/") + '\n'));
    EXPECT_EQ(tabText(f), QStringLiteral("# Other\n"));
    ASSERT_NE(f.editorView(), nullptr);
    EXPECT_EQ(f.editorView()->rawText(), QStringLiteral("# Other\n"));
    EXPECT_EQ(
        f.content().statusLine()->text(),
        f.localization().localizedFormat(QStringLiteral("status.deletedProjectItem"), {QStringLiteral("notes.md")}));
    EXPECT_EQ(work.entries(), QStringList{});
}

TEST(RealWindowProjectItems, WithoutATrashTheFileAndItsTabStayAndTheStatusLineSaysWhy)
{
    AppFixture f;
    const WorkingFolder work(f.folder.filePath(QStringLiteral("work")));
    const QString path = f.openFile(QStringLiteral("notes.md"), "# Notes\n");
    const QString trash = f.folder.filePath(QStringLiteral("data/Trash"));
    QDir().mkpath(f.folder.filePath(QStringLiteral("data")));
    ASSERT_TRUE(QFile::link(f.folder.filePath(QStringLiteral("nowhere")), trash));

    f.dialogs.alertAnswers = {0};
    f.projects().deleteProjectItem(QUrl::fromLocalFile(path));
    const AppLocalization& localization = f.localization();
    const QString expected = localization.localizedFormat(
        QStringLiteral("status.deleteFailed"),
        {localization.localizedFormat(QStringLiteral("error.trashFolderUnavailable"), {trash})});
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.content().statusLine()->text() == expected; }))
        << f.content().statusLine()->text().toStdString();

    if (qEnvironmentVariableIsSet("LUMAROO_SHOTS_DIR"))
        f.window().grab().save(qEnvironmentVariable("LUMAROO_SHOTS_DIR") + QStringLiteral("/delete-refused.png"));
    EXPECT_EQ(readFileBytes(path), "# Notes\n");
    EXPECT_EQ(f.tabSelectButtons().size(), 1);
    EXPECT_EQ(f.editorView()->rawText(), QStringLiteral("# Notes\n"));
    EXPECT_EQ(work.entries(), QStringList{});
    EXPECT_FALSE(QFile::exists(f.folder.filePath(QStringLiteral("nowhere"))));
}

} // namespace lumaroo
