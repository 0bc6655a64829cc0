// A project-wide replace in the real window, through the workspace operation the sidebar's preview button calls
// (the button itself is driven in the sidebar's rows), with the confirmation answered by the fixture's script;
// what it checks is what the editor then shows, what undo in the editor gives back, and what is on disk.

#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {

using test::AppFixture;
using test::readFileBytes;

// Covers the two ways a replace reaches a file: through the open editor, where it can be undone,
// and directly on disk for a file without a tab, where the byte order mark and the CR LF line ends
// must survive.
TEST(RealWindowProjectReplace, TheOpenEditorChangesUndoablyAndTheClosedFileIsWrittenWithItsOwnBytes)
{
    AppFixture f;
    const QString project = f.folder.filePath(QStringLiteral("Project"));
    QDir().mkpath(project);
    const QString closed = project + QStringLiteral("/b-closed.md");
    {
        // The block closes the file, and so flushes it, before the project is opened and read.
        QFile file(closed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The literal is split because a hex escape takes every hex digit that follows: joined,
        // the "a" of "a cat" would become part of the last escape.
        file.write("\xEF\xBB\xBF"
                   "a cat\r\nanother cat\r\n");
    }
    const QString open = project + QStringLiteral("/a-open.md");
    {
        QFile file(open);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# The cat\n");
    }
    ASSERT_TRUE(f.documentOperations().openProject(QUrl::fromLocalFile(project)));
    f.openFile(QStringLiteral("Project/a-open.md"), "# The cat\n");
    ASSERT_NE(f.editorView(), nullptr);
    ASSERT_EQ(f.editorView()->rawText(), QStringLiteral("# The cat\n"));

    f.projects().storeProjectSearchQuery(QStringLiteral("cat"));
    f.projects().setProjectReplaceText(QStringLiteral("dog"));
    f.dialogs.alertAnswers = {0};
    const qsizetype alertsBefore = f.dialogs.alerts.size();
    f.projects().replaceAllInProject();

    ASSERT_EQ(f.dialogs.alerts.size(), alertsBefore + 1);
    // Stops the test before the accessory is dereferenced in the next check.
    ASSERT_TRUE(f.dialogs.alerts.last().accessory);
    // One line for each file with its number of matches, 1 and 2, which add up to the 3 in the
    // status line below.
    EXPECT_EQ(f.dialogs.alerts.last().accessory->text, QStringLiteral("\u2022 a-open.md: 1\n\u2022 b-closed.md: 2"));
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.editorView()->rawText() == QStringLiteral("# The dog\n"); }))
        << f.editorView()->rawText().toStdString();
    EXPECT_EQ(f.tabs().activeSession().text(), QStringLiteral("# The dog\n"));
    // The open file was saved along with the replace, so its tab is not left waiting for a save
    // and the disk already holds the new text.
    EXPECT_FALSE(f.tabs().activeSession().editingState.editingStateRequiresSave());
    EXPECT_EQ(readFileBytes(open), "# The dog\n");
    EXPECT_EQ(readFileBytes(closed), "\xEF\xBB\xBF"
                                     "a dog\r\nanother dog\r\n");
    // Three replacements in two files.
    const QString applied = f.localization().localizedFormat(QStringLiteral("status.projectReplaceApplied"), {3, 2});
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.content().statusLine()->text() == applied; }))
        << f.content().statusLine()->text().toStdString();

    // The key press below is meant for the editor, so the editor takes the focus first.
    f.editorView()->setFocus();
    QTest::keyClick(f.editorView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(AppFixture::waitFor([&] {
        // Both sides are awaited together, since the undo has to reach the document's session as
        // well as the view.
        return f.editorView()->rawText() == QStringLiteral("# The cat\n") &&
               f.tabs().activeSession().text() == QStringLiteral("# The cat\n");
    })) << f.editorView()->rawText().toStdString();
    // Undo belongs to the open editor alone; the closed file keeps the replaced text.
    EXPECT_EQ(readFileBytes(closed), "\xEF\xBB\xBF"
                                     "a dog\r\nanother dog\r\n");
}

} // namespace lumaroo
