// A project-wide replace started from the sidebar's search section of the real window, the query and the
// replacement typed into its fields and the preview button pressed, the confirmation answered by the fixture's
// script: a project opened through a linked folder finds the tabs opened by the files' real paths, and a file
// that stands in the way is named. What it checks is what the tabs and the editor then hold and what is on disk.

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
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {

using test::AppFixture;
using test::readFileBytes;

namespace {

// Fills a file for a test, replacing what it held. The ASSERT leaves only this helper, so a failed
// open is recorded while the calling test runs on. The file is closed when `file` goes out of
// scope, so the bytes are on disk before the caller's next step.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    // Opening a QFile does not create folders, and a path such as Project/notes/latin.md needs two
    // that may not exist yet.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Opened without the Text flag, so mixed CR LF and LF line ends are written exactly as given.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Types the query and the replacement into the sidebar's fields and presses its preview button.
void replaceFromTheSidebar(AppFixture& f, const QString& query, const QString& replacement)
{
    auto* queryField = f.window().findChild<QLineEdit*>(QStringLiteral("projectSearchQuery"));
    auto* replaceField = f.window().findChild<QLineEdit*>(QStringLiteral("projectReplaceText"));
    auto* preview = f.window().findChild<QPushButton*>(QStringLiteral("previewProjectReplace"));
    // The fields and the button are found by object name, so renaming one in the sidebar fails
    // here instead of crashing on a null pointer below.
    ASSERT_NE(queryField, nullptr);
    ASSERT_NE(replaceField, nullptr);
    ASSERT_NE(preview, nullptr);
    QTest::keyClicks(queryField, query);
    QTest::keyClicks(replaceField, replacement);
    // The typed query has to have reached the projects object before the button is pressed, or the
    // replace would run with another query.
    ASSERT_EQ(f.projects().projectSearchQuery(), query);
    preview->click();
}

QString format(AppFixture& f, const char* key, const QVariantList& arguments)
{
    return f.localization().localizedFormat(QString::fromLatin1(key), arguments);
}

} // namespace

// The same file is reachable by two paths, Real/... for the tabs and Link/... for the project. The
// replace has to match them up, or it would write to disk under a tab with unsaved typing.
TEST(RealWindowProjectReplaceTabs, AProjectOpenedThroughALinkChangesTheUnsavedTabOfTheRealPathAndNotItsFile)
{
    AppFixture f;
    const QString real = f.folder.filePath(QStringLiteral("Real"));
    // Line ends are mixed on purpose, CR LF, LF, CR LF, LF, so that rewriting them all in one
    // style would show in the byte comparison at the end.
    writeBytes(real + QStringLiteral("/b-saved.md"), "# cat\r\nx\ny\r\ncat\n");
    writeBytes(real + QStringLiteral("/a-unsaved.md"), "cat\n");
    const QString link = f.folder.filePath(QStringLiteral("Link"));
    ASSERT_TRUE(QFile::link(real, link));
    f.openFile(QStringLiteral("Real/b-saved.md"), "# cat\r\nx\ny\r\ncat\n");
    f.openFile(QStringLiteral("Real/a-unsaved.md"), "cat\n");
    ASSERT_NE(f.editorView(), nullptr);
    f.editorView()->setFocus();
    // The typing lands before "cat", which makes this tab differ from its file; b-saved.md is left
    // unedited as the counterpart.
    f.type(QStringLiteral("typed "));
    ASSERT_EQ(f.tabs().activeSession().text(), QStringLiteral("typed cat\n"));
    ASSERT_TRUE(f.documentOperations().openProject(QUrl::fromLocalFile(link)));
    // Counted after the project is open, so that only tabs added by the replace itself would
    // change the number.
    const qsizetype tabs = f.tabs().sessions().size();
    f.dialogs.alertAnswers = {0};
    const qsizetype alertsBefore = f.dialogs.alerts.size();

    replaceFromTheSidebar(f, QStringLiteral("cat"), QStringLiteral("dog"));

    ASSERT_EQ(f.dialogs.alerts.size(), alertsBefore + 1);
    // An equal count shows that the linked path did not open a second tab for either file.
    EXPECT_EQ(f.tabs().sessions().size(), tabs);
    EXPECT_EQ(f.tabs().activeSession().text(), QStringLiteral("typed dog\n"));
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.editorView()->rawText() == QStringLiteral("typed dog\n"); }))
        << f.editorView()->rawText().toStdString();
    EXPECT_EQ(readFileBytes(real + QStringLiteral("/a-unsaved.md")), "cat\n") << "nothing written behind the tab";
    // Both matches are changed and each line keeps its own ending.
    EXPECT_EQ(readFileBytes(real + QStringLiteral("/b-saved.md")), "# dog\r\nx\ny\r\ndog\n");
    for (const DocumentSession& session : f.tabs().sessions()) {
        if (session.fileURL && session.fileURL->fileName() == QStringLiteral("b-saved.md")) {
            // The session's text uses LF alone, so the same content reads differently here than in
            // the bytes on disk.
            EXPECT_EQ(session.text(), QStringLiteral("# dog\nx\ny\ndog\n"));
            EXPECT_FALSE(session.isDirty());
        }
    }
    // The 3 is two matches in b-saved.md plus one in a-unsaved.md; the ones fit one file written
    // and one tab left unsaved.
    const QString status = format(f, "status.projectReplaceAppliedWithDirtyTabs", {3, 1, 1});
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.content().statusLine()->text() == status; }))
        << f.content().statusLine()->text().toStdString();
}

// One unreadable file stops the whole replace, including the changes to the two files that could
// have been made.
TEST(RealWindowProjectReplaceTabs, AFileThatIsNotUTF8IsNamedByItsPathAndNothingChanges)
{
    AppFixture f;
    const QString project = f.folder.filePath(QStringLiteral("Project"));
    // In UTF-8 the byte E9 opens a three-byte sequence, and the line feed after it cannot continue
    // one, so the file does not decode.
    writeBytes(project + QStringLiteral("/notes/latin.md"), "cat caf\xE9\n");
    writeBytes(project + QStringLiteral("/b.md"), "cat\r\n");
    f.openFile(QStringLiteral("Project/a.md"), "cat\n");
    ASSERT_TRUE(f.documentOperations().openProject(QUrl::fromLocalFile(project)));
    // An answer is ready although no question is expected: if one did appear it would be accepted,
    // and the checks on the files would show the damage.
    f.dialogs.alertAnswers = {0};
    const qsizetype alertsBefore = f.dialogs.alerts.size();

    replaceFromTheSidebar(f, QStringLiteral("cat"), QStringLiteral("dog"));

    EXPECT_EQ(f.dialogs.alerts.size(), alertsBefore) << "no confirmation for a replace that cannot be made";
    EXPECT_TRUE(AppFixture::waitFor([&] {
        const QString shown = f.content().statusLine()->text();
        // Formatting with an empty argument leaves the fixed start of the message, so the reason
        // that follows may be worded freely as long as it holds the path.
        return shown.startsWith(format(f, "status.projectReplaceFailed", {QString()})) &&
               shown.contains(QStringLiteral("notes/latin.md"));
    })) << f.content().statusLine()->text().toStdString();
    EXPECT_EQ(f.tabs().activeSession().text(), QStringLiteral("cat\n"));
    EXPECT_EQ(f.editorView()->rawText(), QStringLiteral("cat\n"));
    EXPECT_EQ(readFileBytes(project + QStringLiteral("/a.md")), "cat\n");
    EXPECT_EQ(readFileBytes(project + QStringLiteral("/b.md")), "cat\r\n");
    EXPECT_EQ(readFileBytes(project + QStringLiteral("/notes/latin.md")), "cat caf\xE9\n");
}

} // namespace lumaroo
