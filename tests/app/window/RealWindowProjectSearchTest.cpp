// Opening a project search hit of a CR LF file in the real window, through the workspace operations the
// sidebar's search section calls (the section itself is driven in the sidebar's rows); what it checks is what
// the editor then selects and shows.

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

#include <gtest/gtest.h>

namespace lumaroo {

using test::AppFixture;

TEST(RealWindowProjectSearch, AHitInACRLFFileOpensWithExactlyItsMatchSelectedInTheEditor)
{
    AppFixture f;
    const QString folder = f.folder.filePath(QStringLiteral("Book"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile file(folder + QStringLiteral("/notes.md"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# Notes\r\n\r\nfirst line\r\nsecond line\r\nthe needle is here\r\n");
    }
    f.openFile(QStringLiteral("other.md"), "# Other\n");
    ASSERT_TRUE(f.documentOperations().openProject(QUrl::fromLocalFile(folder)));

    f.projects().setProjectSearchQuery(QStringLiteral("needle"));
    ASSERT_TRUE(AppFixture::waitFor([&] { return !f.projects().projectSearchResults().isEmpty(); }));
    const ProjectSearchResult hit = f.projects().projectSearchResults().first();
    EXPECT_EQ(hit.lineNumber, 5);
    EXPECT_EQ(hit.snippet, QStringLiteral("the needle is here"));

    f.projects().openProjectSearchResult(hit);

    const QString shown = QStringLiteral("# Notes\n\nfirst line\nsecond line\nthe needle is here\n");
    EXPECT_EQ(f.tabs().activeSession().text(), shown);
    ASSERT_TRUE(AppFixture::waitFor([&] {
        const MarkdownNSTextView* editor = f.editorView();
        return editor && editor->rawText() == shown && !editor->selectedRange().isEmpty();
    }));
    const MarkdownNSTextView* editor = f.editorView();
    const TextRange selected = editor->selectedRange();
    EXPECT_EQ(editor->rawText().mid(selected.location, selected.length), QStringLiteral("needle"));
    EXPECT_EQ(f.content().statusLine()->text(),
              f.localization().localizedFormat(QStringLiteral("status.openedProjectSearchResult"),
                                               {QStringLiteral("notes"), 5}));
}

} // namespace lumaroo
