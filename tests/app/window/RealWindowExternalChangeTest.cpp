// Another program rewrites the open file and the application becomes active again: the real window's editor
// follows a clean tab's file, the user's undo takes the change back, and a tab with unsaved typing shows the
// external-change banner instead.

#include "app/window/AppWindowCoordinator.h"
#include "editor/source/MarkdownNSTextView.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "ui/content/ExternalChangeBanner.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/files/WorkspaceSaving.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::AppFixture;

void rewrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(RealWindowExternalChange, ACleanTabFollowsItsFileAndCtrlZTakesTheChangeBack)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("notes.md"), "old line\n");
    rewrite(path, "new line\nfrom elsewhere\n");
    f.coordinator().handleApplicationActivation();

    ASSERT_TRUE(AppFixture::waitFor([&] {
        return f.workspace().activeSession().text() == "new line\nfrom elsewhere\n" && f.editorView() &&
               f.editorView()->rawText() == "new line\nfrom elsewhere\n";
    })) << "editor: "
        << f.editorView()->rawText().toStdString();
    EXPECT_FALSE(f.workspace().activeSession().editingState.editingStateRequiresSave());
    EXPECT_EQ(f.workspace().statusMessage(), localizedString(QStringLiteral("externalChange.loaded")));
    EXPECT_FALSE(f.content().externalChangeBanner()->isVisible());

    MarkdownNSTextView* view = f.editorView();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.workspace().activeSession().text() == "old line\n"; }))
        << "workspace: " << f.workspace().activeSession().text().toStdString();
    EXPECT_EQ(f.editorView()->rawText(), "old line\n");
    // The undo made the tab unsaved against the version it loaded; its autosave is no conflict.
    EXPECT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == "old line\n"; }))
        << "disk: " << test::readFileBytes(path).toStdString();
}

TEST(RealWindowExternalChange, ATabWithUnsavedTypingShowsTheBannerAndKeepsItsText)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("notes.md"), "old line\n");
    f.editorView()->setFocus();
    f.type(QStringLiteral("mine "));
    // The typing stays unsaved for this test: the autosave must not answer the other program first.
    f.workspace().saving().autoSaveTask().cancel();
    ASSERT_TRUE(f.workspace().activeSession().editingState.editingStateRequiresSave());
    const QString typed = f.workspace().activeSession().text();

    rewrite(path, "theirs\n");
    f.coordinator().handleApplicationActivation();
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.content().externalChangeBanner()->isVisible(); }));
    EXPECT_EQ(f.workspace().status().externalChangePromptDocumentID(), f.workspace().activeSessionID());
    EXPECT_EQ(f.workspace().externalChanges().promptSnapshot()->data, "theirs\n");
    EXPECT_EQ(f.workspace().activeSession().text(), typed);
    EXPECT_EQ(f.editorView()->rawText(), typed);
}

} // namespace
} // namespace lumaroo
