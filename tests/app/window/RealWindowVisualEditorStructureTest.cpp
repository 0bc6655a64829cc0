// Lists, task boxes and block quotes in the visual editor of the real window: Return, Tab and Shift+Tab, a click on
// a task box and the commands of the editor's context menu change the Markdown, and what they change is saved.

#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/MacWorkspaceVisualHost.h"
#include "markdown/projection/MarkdownVisualProjection.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/VisualWindowSteps.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorPane.h"
#include "ui/pane/MacExperimentalEditorRouteHost.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>

namespace lumaroo {

namespace {

using test::AppFixture;
using test::activeRouteHost;
using test::activeVisualView;
using test::chooseEditorMode;
using test::clickAfterInVisualEditor;
using Route = MacExperimentalEditorRoute;

// The workspace holds `expected` and the visual editor shows its projection.
void expectText(AppFixture& f, const QString& expected, const char* step)
{
    // The text is polled because an edit may reach the session some time after the key or click.
    // EXPECT lets the checks below run after a mismatch, and the streamed text is read once the
    // wait has given up.
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() == expected; }))
        << step << ": " << f.tabs().activeSession().text().toStdString();
    MacVisualWorkspaceTextView* view = activeVisualView(f);
    ASSERT_NE(view, nullptr);
    // The view's text is not the Markdown: an unticked task box, for one, is a single character
    // there. The expected Markdown therefore goes through the projection before the two are
    // compared.
    EXPECT_TRUE(AppFixture::waitFor([&] {
        return view->rawText() == MarkdownVisualProjection(expected).displayText.flat();
    })) << step
        << ": the editor shows " << view->rawText().toStdString();
    // A refused edit moves the tab to the source editor and leaves the text as it was, so for a
    // step that should change nothing the text alone would not tell the two apart.
    EXPECT_EQ(activeRouteHost(f).route()->effectiveRoute(), Route::visual) << step;
}

// Matches the object name, not the label the user reads. It looks at the menu's own actions
// without going into submenus, and returns null when none matches, which the caller has to check.
QAction* menuItem(QMenu& menu, const QString& name)
{
    for (QAction* action : menu.actions()) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}

} // namespace

TEST(RealWindowVisualEditorStructure, ReturnTabAndShiftTabEditTheListAndTheFileKeepsThem)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("list.md"), "Intro\n\n- one\n- two\n");
    chooseEditorMode(f, Route::visual);

    // A fatal failure inside a helper ends that helper alone. The macro ends the test too, before
    // keys are sent to a caret that was never placed.
    ASSERT_NO_FATAL_FAILURE(clickAfterInVisualEditor(f, QStringLiteral("one")));
    // Read after the click, which decides the focus, and kept so that the keys up to Shift+Tab go
    // to the same widget.
    QWidget* typing = QApplication::focusWidget();
    QTest::keyClick(typing, Qt::Key_Return);
    expectText(f, QStringLiteral("Intro\n\n- one\n- \n- two\n"), "Return");
    QTest::keyClicks(typing, QStringLiteral("half"));
    expectText(f, QStringLiteral("Intro\n\n- one\n- half\n- two\n"), "typing in the new item");
    QTest::keyClick(typing, Qt::Key_Tab);
    expectText(f, QStringLiteral("Intro\n\n- one\n  - half\n- two\n"), "Tab");
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab.
    QTest::keyClick(typing, Qt::Key_Backtab, Qt::ShiftModifier);
    expectText(f, QStringLiteral("Intro\n\n- one\n- half\n- two\n"), "Shift+Tab");

    // Tab in a paragraph changes nothing at all.
    ASSERT_NO_FATAL_FAILURE(clickAfterInVisualEditor(f, QStringLiteral("Intro")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Besides the unchanged text, this checks that the Tab did not send the document to the source
    // editor.
    expectText(f, QStringLiteral("Intro\n\n- one\n- half\n- two\n"), "Tab in a paragraph");

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == "Intro\n\n- one\n- half\n- two\n"; }))
        << test::readFileBytes(path).toStdString();
}

TEST(RealWindowVisualEditorStructure, AClickOnATaskBoxAndTheContextMenuChangeTheDocument)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("tasks.md"), "- [ ] task\n- next\n\n> quoted\n");
    chooseEditorMode(f, Route::visual);
    MacVisualWorkspaceTextView* view = activeVisualView(f);
    ASSERT_NE(view, nullptr);

    // The index counts characters of the displayed text, where U+2610, the empty ballot box,
    // stands for the "[ ]" of the Markdown. It is -1 if no box is shown, and the test then stops
    // before clicking.
    const qsizetype box = view->rawText().indexOf(QChar(0x2610));
    ASSERT_GE(box, 0);
    test::clickOnVisualCharacter(view, box);
    expectText(f, QStringLiteral("- [x] task\n- next\n\n> quoted\n"), "task click");

    // The menu's items, as the writer picks them.
    const auto pick = [&](const char* name) {
        // The menu is built again for each pick, so it is made for the caret's present place. It
        // is not shown; the action is triggered directly, and the menu is deleted when the lambda
        // returns. The assertions below leave only the lambda, which is why its calls are wrapped
        // in ASSERT_NO_FATAL_FAILURE.
        std::unique_ptr<QMenu> menu(view->createContextMenu());
        QAction* item = menuItem(*menu, QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        ASSERT_TRUE(item->isEnabled()) << name;
        item->trigger();
    };
    ASSERT_NO_FATAL_FAILURE(clickAfterInVisualEditor(f, QStringLiteral("next")));
    ASSERT_NO_FATAL_FAILURE(pick("indentList"));
    expectText(f, QStringLiteral("- [x] task\n  - next\n\n> quoted\n"), "Indent List Item");
    // There is no click in between: the caret must still be in "next" after the indent for this to
    // take the same two spaces away again.
    ASSERT_NO_FATAL_FAILURE(pick("outdentList"));
    expectText(f, QStringLiteral("- [x] task\n- next\n\n> quoted\n"), "Outdent List Item");
    ASSERT_NO_FATAL_FAILURE(clickAfterInVisualEditor(f, QStringLiteral("task")));
    ASSERT_NO_FATAL_FAILURE(pick("toggleTask"));
    expectText(f, QStringLiteral("- [ ] task\n- next\n\n> quoted\n"), "Toggle Task");
    ASSERT_NO_FATAL_FAILURE(clickAfterInVisualEditor(f, QStringLiteral("quoted")));
    ASSERT_NO_FATAL_FAILURE(pick("indentQuote"));
    expectText(f, QStringLiteral("- [ ] task\n- next\n\n> > quoted\n"), "Indent Quote");
    ASSERT_NO_FATAL_FAILURE(pick("outdentQuote"));
    expectText(f, QStringLiteral("- [ ] task\n- next\n\n> quoted\n"), "Outdent Quote");

    // The last item hands the link to whoever edits links.
    int linkRequests = 0;
    // A counter takes the request, so the pick shows up as one call.
    view->surface->onEditOrCreateLink = [&] { ++linkRequests; };
    ASSERT_NO_FATAL_FAILURE(pick("editLinkTarget"));
    EXPECT_EQ(linkRequests, 1);

    // The caret is still in the quote from the last click. The item is enabled there, as pick
    // demands, yet triggering it leaves the text alone.
    ASSERT_NO_FATAL_FAILURE(pick("toggleTask"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == "- [ ] task\n- next\n\n> quoted\n"; }))
        << "a task command in a quote changes nothing: " << test::readFileBytes(path).toStdString();
}

TEST(RealWindowVisualEditorStructure, AListOnlyTheSourceCanChangeSendsTheTabToTheSourceEditor)
{
    AppFixture f;
    // Splitting an item above its children would move them: only the source editor can say where to.
    const QString path = f.openFile(QStringLiteral("split.md"), "- onetwo\n  - child\n");
    chooseEditorMode(f, Route::visual);
    // The caret stands inside "onetwo", so Return would have to split the item into "one" and
    // "two" while "child" hangs below it.
    ASSERT_NO_FATAL_FAILURE(clickAfterInVisualEditor(f, QStringLiteral("one")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(AppFixture::waitFor([&] { return activeRouteHost(f).route()->effectiveRoute() == Route::source; }));
    // Looking the message up by its key keeps the check independent of the language the test runs
    // in.
    EXPECT_EQ(f.status().statusMessage(), localizedString(QStringLiteral("visual.list.useSource")));
    EXPECT_EQ(test::readFileBytes(path), "- onetwo\n  - child\n");
    EXPECT_EQ(f.tabs().activeSession().text(), QStringLiteral("- onetwo\n  - child\n"));
}

} // namespace lumaroo
