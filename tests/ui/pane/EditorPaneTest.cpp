#include "ui/pane/EditorPane.h"

#include "PaneFixture.h"
#include "editor/source/SearchReplaceBar.h"
#include "preview/support/PreviewTestSupport.h"
#include "ui/pane/ArticleTitleHeader.h"
#include "ui/shortcuts/MarkdownShortcutBar.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "ui/shortcuts/WorkflowShortcutBar.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/find/WorkspaceFind.h"

#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

QAction* visibilityToggle(EditorPane& pane, const char* name)
{
    QMenu* menu = pane.toolbarVisibilityButton()->menu();
    // The menu reads the stored choices as it opens.
    emit menu->aboutToShow();
    return menu->findChild<QAction*>(QString::fromLatin1(name));
}

// A view the pane makes on its first showing: none yet, or hidden.
bool isAbsentOrHidden(const QWidget* view)
{
    return !view || view->isHidden();
}

// The strongest contrast inside the title field as the window shows it.
double titleContrast(test::PaneFixture& p)
{
    p.settle();
    const QImage image = p.window->grab().toImage();
    ArticleTitleHeader* field = p.pane->titleField();
    return test::textContrast(image, QRect(field->mapTo(p.window.get(), QPoint(0, 0)), field->size()));
}

} // namespace

TEST(EditorPane, TheWorkflowBarWaitsForItsToggleAndTheChoiceIsKept)
{
    test::PaneFixture p;
    p.f.openUntitled(QStringLiteral("Body\n"));
    p.settle();
    EXPECT_EQ(p.pane->workflowShortcutBar(), nullptr) << "made before it was first shown";
    EXPECT_FALSE(p.pane->markdownShortcutBar()->isHidden());
    const QList<QAction*> items = p.pane->toolbarVisibilityButton()->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->objectName(), QStringLiteral("toolbar.showWorkflowBar"));
    EXPECT_EQ(items[1]->objectName(), QStringLiteral("toolbar.showFormatBar"));

    QAction* workflow = visibilityToggle(*p.pane, "toolbar.showWorkflowBar");
    EXPECT_FALSE(workflow->isChecked());
    workflow->trigger();
    EXPECT_FALSE(p.pane->workflowShortcutBar()->isHidden());
    EXPECT_EQ(p.f.defaults.boolean(QStringLiteral("editor.showWorkflowShortcutBar")), true);
    // Above the Markdown bar, as a new pane reads it back.
    p.build(QSize(900, 560));
    p.f.openUntitled(QStringLiteral("Body\n"));
    p.settle();
    ASSERT_FALSE(p.pane->workflowShortcutBar()->isHidden());
    EXPECT_LT(p.pane->workflowShortcutBar()->y(), p.pane->markdownShortcutBar()->y());

    // Both off: the header row and its divider sit right above the editor.
    visibilityToggle(*p.pane, "toolbar.showWorkflowBar")->trigger();
    visibilityToggle(*p.pane, "toolbar.showFormatBar")->trigger();
    p.settle();
    EXPECT_TRUE(isAbsentOrHidden(p.pane->workflowShortcutBar()));
    EXPECT_TRUE(isAbsentOrHidden(p.pane->markdownShortcutBar()));
    EXPECT_EQ(p.pane->sourceEditor()->mapTo(p.pane, QPoint(0, 0)).y(), p.pane->headerRow()->geometry().bottom() + 2);

    // The typewriter label shows only while that mode is on.
    EXPECT_TRUE(p.pane->typewriterLabel()->isHidden());
    p.f->sheets().setIsTypewriterMode(true);
    p.settle();
    EXPECT_FALSE(p.pane->typewriterLabel()->isHidden());

    // Focus mode leaves the editor alone whatever the toggles say.
    visibilityToggle(*p.pane, "toolbar.showWorkflowBar")->trigger();
    p.f->sheets().setIsFocusMode(true);
    p.settle();
    EXPECT_TRUE(p.pane->workflowShortcutBar()->isHidden());
    EXPECT_TRUE(p.pane->headerRow()->isHidden());
}

TEST(EditorPane, TheWorkflowBarsFindOpensTheFindBarAboveTheEditor)
{
    test::PaneFixture p;
    p.f.defaults.set(QStringLiteral("editor.showWorkflowShortcutBar"), UserDefaultsValue(true));
    p.f.openUntitled(QStringLiteral("one two one\n"));
    p.settle();
    EXPECT_EQ(p.pane->findBar(), nullptr) << "made before it was first shown";

    p.pane->workflowShortcutBar()->button(QStringLiteral("toolbar.find"))->click();
    p.settle();
    ASSERT_FALSE(p.pane->findBar()->isHidden());
    EXPECT_LT(p.pane->findBar()->y(), p.pane->sourceEditor()->mapTo(p.pane, QPoint(0, 0)).y());
    EXPECT_GT(p.pane->findBar()->y(), p.pane->markdownShortcutBar()->y());

    // Focus mode keeps the open find bar with the editor.
    p.f->sheets().setIsFocusMode(true);
    p.settle();
    EXPECT_FALSE(p.pane->findBar()->isHidden());
    p.f->find().closeFind();
    p.settle();
    EXPECT_TRUE(p.pane->findBar()->isHidden());
}

TEST(EditorPane, TheTitleReadsAgainstTheHeaderRowInEveryTheme)
{
    for (InterfaceTheme theme : interfaceThemeAllCases) {
        const std::string name = interfaceThemeRawValue(theme).toStdString();
        // The window behind the pane keeps the desktop's own light colours: the pane brings its own.
        test::PaneFixture p;
        p.setTheme(theme);
        p.f.openUntitled(QStringLiteral("# Draft title\n\nBody\n"));
        ASSERT_EQ(p.pane->titleField()->text(), QStringLiteral("Draft title"));
        EXPECT_GE(titleContrast(p), 4.5) << name;

        // The placeholder of a document without a title, and of no document at all.
        p.f.openUntitled(QStringLiteral("Body\n"));
        ASSERT_TRUE(p.pane->titleField()->text().isEmpty());
        EXPECT_GE(titleContrast(p), 3.0) << name << " placeholder";
        p.f->tabs().setSessions({});
        p.f->tabs().setActiveSessionID(std::nullopt);
        ASSERT_FALSE(p.pane->titleField()->isEnabled());
        EXPECT_GE(titleContrast(p), 3.0) << name << " without a tab";
    }
}

// The caret goes to an opened document's text and follows a writer from tab to tab, but a tab switch leaves
// the title field alone while the writer is in it.
TEST(EditorPane, TheCaretGoesToTheOpenedTextAndFollowsTabSwitches)
{
    test::PaneFixture p;
    p.window->setFocus();
    p.window->clearFocus();
    const QUuid first = p.f.openUntitled(QStringLiteral("# One\n"));
    p.settle();
    EXPECT_EQ(p.window->focusWidget(), &p.text());

    const QUuid second = p.f.openUntitled(QStringLiteral("# Two\n"));
    p.settle();
    EXPECT_EQ(p.window->focusWidget(), &p.text()) << "typing goes on in the new tab";
    EXPECT_EQ(p.text().rawText(), QStringLiteral("# Two\n"));

    p.pane->titleField()->setFocus();
    p.f->tabs().setActiveSessionID(first);
    p.settle();
    EXPECT_EQ(p.window->focusWidget(), p.pane->titleField());
    Q_UNUSED(second);
}

} // namespace lumaroo
