// The visual editor in the real window: the mode buttons above each tab's editor, typing that reaches the file,
// the find bar and the focus, the preview choice each editor keeps, and a refused edit that sends the tab back to
// the source editor.

#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/SearchReplaceBar.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/MacWorkspaceVisualHost.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/VisualWindowSteps.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorPane.h"
#include "ui/pane/FloatingFormatToolbar.h"
#include "ui/pane/MacExperimentalEditorRouteHost.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;
using test::activeRouteHost;
using test::activeVisualView;
using test::chooseEditorMode;
using test::clickAfterInVisualEditor;
using Route = MacExperimentalEditorRoute;

// Describes the focused widget for failure messages by class, object name and parent's object
// name. The checks stream it, so it runs after a check has failed and tells where the focus was
// then.
std::string focusName()
{
    const QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return "nothing";
    // A top-level widget has no parent, and its parent's name is then left empty.
    return std::string(focused->metaObject()->className()) + " '" + focused->objectName().toStdString() + "' in '" +
           (focused->parentWidget() ? focused->parentWidget()->objectName().toStdString() : std::string()) + "'";
}

// True when the widget or something inside it has the focus. isAncestorOf does not count the
// widget itself, hence the separate comparison. A null widget or no focus at all gives false, so
// the result of activeVisualView can be passed without a check.
bool focusIsIn(const QWidget* widget)
{
    const QWidget* focused = QApplication::focusWidget();
    return widget && focused && (focused == widget || widget->isAncestorOf(focused));
}

// Searches the toolbars at any depth below the window and returns the first action with this
// object name, or null when there is none.
QAction* toolbarAction(AppFixture& f, const QString& name)
{
    for (QToolBar* bar : f.window().findChildren<QToolBar*>()) {
        for (QAction* action : bar->actions()) {
            if (action->objectName() == name)
                return action;
        }
    }
    return nullptr;
}

} // namespace

TEST(RealWindowVisualEditor, TheModeButtonsSwitchTheTabAndTypingInTheVisualEditorReachesTheFile)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("note.md"), "# Title\n\nHello world.\n");
    // One host holds both editors of the tab, so this reference serves for the whole test while
    // the mode changes back and forth.
    MacExperimentalEditorRouteHost& host = activeRouteHost(f);
    ASSERT_TRUE(host.modeBar()->isVisible());
    EXPECT_TRUE(host.sourceModeButton()->isChecked());
    EXPECT_EQ(host.route()->effectiveRoute(), Route::source) << "a tab opens in the preferred (source) mode";

    chooseEditorMode(f, Route::visual);
    EXPECT_TRUE(host.visualModeButton()->isChecked());
    EXPECT_FALSE(host.sourceEditor()->isVisible());
    // The workspace keeps its own answer to which editor the document uses, and it has to agree
    // with the host's buttons.
    EXPECT_TRUE(f.editorRoutes().activeDocumentUsesVisualRoute());
    EXPECT_TRUE(focusIsIn(activeVisualView(f))) << "the writer types on in the editor that took the tab";
    test::keepPicture(&f.window(), QStringLiteral("visual-editor.png"));

    // The caret lands between "world" and the full stop, so typing " again" gives "Hello world
    // again." and leaves the heading's hidden "# " untouched.
    clickAfterInVisualEditor(f, QStringLiteral("world"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" again"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == "# Title\n\nHello world again.\n"; }))
        << test::readFileBytes(path).toStdString();
    EXPECT_EQ(f.tabs().activeSession().text(), QStringLiteral("# Title\n\nHello world again.\n"));

    chooseEditorMode(f, Route::source);
    EXPECT_TRUE(host.sourceModeButton()->isChecked());
    EXPECT_FALSE(f.editorRoutes().activeDocumentUsesVisualRoute());
    // The source editor was hidden while the text changed, so this shows that it took over the
    // edit made in the visual editor.
    EXPECT_EQ(f.editorView()->rawText(), QStringLiteral("# Title\n\nHello world again.\n"));
    EXPECT_TRUE(focusIsIn(f.editorView())) << focusName();
    // Ctrl+End goes behind the last line break. "More." therefore starts a line of its own, and
    // the expected bytes end without a line break.
    QTest::keyClick(f.editorView(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(f.editorView(), QStringLiteral("More."));
    QTest::keyClick(f.editorView(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(AppFixture::waitFor([&] {
        return test::readFileBytes(path) == "# Title\n\nHello world again.\nMore.";
    })) << test::readFileBytes(path).toStdString();
}

TEST(RealWindowVisualEditor, FindSendsAVisualTabToTheSourceEditorAndEscapeReturnsThere)
{
    AppFixture f;
    f.openFile(QStringLiteral("note.md"), "Find the fox here.\n");
    chooseEditorMode(f, Route::visual);
    ASSERT_TRUE(focusIsIn(activeVisualView(f)));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    SearchReplaceBar* bar = f.content().editorPane()->findBar();
    // Three things have to hold at the same moment: the bar is open, the route has changed and the
    // source editor is on screen. Escape is sent after that, to whichever widget has the focus by
    // then.
    ASSERT_TRUE(AppFixture::waitFor([&] {
        return bar->isVisible() && activeRouteHost(f).route()->effectiveRoute() == Route::source &&
               f.editorView()->isVisible();
    }));
    EXPECT_TRUE(activeRouteHost(f).sourceModeButton()->isChecked());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(AppFixture::waitFor([&] { return !bar->isVisible(); }));
    EXPECT_TRUE(focusIsIn(f.editorView())) << "the find bar hands the focus to the editor in front";
}

TEST(RealWindowVisualEditor, TabsOpenInTheChosenModeAndTheFocusStaysInTheEditorInFront)
{
    AppFixture f;
    f.openFile(QStringLiteral("first.md"), "First document.\n");
    // The ID is copied now, while the first tab is in front, and later tells which tab a shortcut
    // has brought forward.
    const QUuid first = *f.tabs().activeSessionID();
    chooseEditorMode(f, Route::visual);
    f.openFile(QStringLiteral("second.md"), "Second document.\n");
    // The view is fetched anew on each poll and tested for null first, since the new tab may not
    // have its visual editor yet.
    ASSERT_TRUE(AppFixture::waitFor([&] { return activeVisualView(f) && activeVisualView(f)->isVisible(); }))
        << "a tab opened after choosing the visual editor opens in it";
    EXPECT_TRUE(f.editorRoutes().activeDocumentUsesVisualRoute());
    EXPECT_TRUE(AppFixture::waitFor([&] { return focusIsIn(activeVisualView(f)); })) << focusName();

    // The writer goes back with the keyboard, so the focus is the editor's to hand on.
    QAction* previous = f.menuAction(QStringLiteral("selectPreviousTab:"));
    ASSERT_NE(previous, nullptr);
    // An empty shortcut would send no keys, and the wait below would then fail without showing the
    // reason.
    ASSERT_FALSE(previous->shortcut().isEmpty());
    QTest::keySequence(QApplication::focusWidget(), previous->shortcut());
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSessionID() == first; }));
    ASSERT_TRUE(AppFixture::waitFor([&] { return activeVisualView(f) && activeVisualView(f)->isVisible(); }));
    EXPECT_TRUE(f.editorRoutes().activeDocumentUsesVisualRoute());
    EXPECT_TRUE(AppFixture::waitFor([&] { return focusIsIn(activeVisualView(f)); })) << focusName();
    // Typing at the start shows which document gets the keys: "The " must turn the first tab's
    // text into "The First document.", not the second's.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("The "));
    EXPECT_TRUE(AppFixture::waitFor([&] {
        return f.tabs().activeSession().text() == QStringLiteral("The First document.\n");
    })) << f.tabs().activeSession().text().toStdString();

    // Choosing the source editor on one tab is the preference: the other tab follows once it is in front.
    chooseEditorMode(f, Route::source);
    QTest::keySequence(QApplication::focusWidget(), f.menuAction(QStringLiteral("selectNextTab:"))->shortcut());
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSessionID() != first; }));
    // This tab was in the visual editor when it was left, and no mode button is pressed here, so
    // the change can come only from the choice made on the other tab.
    EXPECT_TRUE(AppFixture::waitFor(
        [&] { return activeRouteHost(f).route()->effectiveRoute() == Route::source && f.editorView()->isVisible(); }));
    EXPECT_TRUE(AppFixture::waitFor([&] { return focusIsIn(f.editorView()); })) << focusName();
}

TEST(RealWindowVisualEditor, EachEditorKeepsItsOwnPreviewChoice)
{
    AppFixture f;
    f.window().resize(1280, 820);
    f.openFile(QStringLiteral("note.md"), "Some text.\n");
    ContentView& content = f.content();
    ASSERT_TRUE(AppFixture::waitFor([&] { return content.previewPane()->isVisible(); }));
    // The same action serves both editors and changes the choice of the one in front. Traced
    // through the test, the source editor's preview goes from shown to hidden, and the visual
    // editor's from hidden to shown.
    QAction* toggle = toolbarAction(f, QStringLiteral("toolbar.previewPane"));
    ASSERT_NE(toggle, nullptr);

    // By default the preview stands beside the source editor only.
    chooseEditorMode(f, Route::visual);
    EXPECT_TRUE(AppFixture::waitFor([&] { return !content.previewPane()->isVisible(); }));
    toggle->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] { return content.previewPane()->isVisible(); }));

    chooseEditorMode(f, Route::source);
    // The visual editor's preview has been hidden and shown again by now; the source editor still
    // has its preview as at the start.
    EXPECT_TRUE(content.previewPane()->isVisible());
    toggle->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] { return !content.previewPane()->isVisible(); }));
    chooseEditorMode(f, Route::visual);
    EXPECT_TRUE(AppFixture::waitFor([&] { return content.previewPane()->isVisible(); }))
        << "hiding the preview beside the source editor hid it beside the visual editor too";
    // Each choice is stored under its own key, and the two end up opposite, so a value shared
    // between the editors would fail one of these checks.
    EXPECT_EQ(f.app->defaults().boolean(ContentView::visualPreviewVisibleKey), true);
    EXPECT_EQ(f.app->defaults().boolean(ContentView::sourcePreviewVisibleKey), false);
}

TEST(RealWindowVisualEditor, AnEditAcrossHiddenMarkupSendsTheTabToTheSourceEditorAndChangesNothing)
{
    AppFixture f;
    const QByteArray bytes = "Plain **bold** end.\n";
    const QString path = f.openFile(QStringLiteral("note.md"), bytes);
    chooseEditorMode(f, Route::visual);
    // With the markup hidden the line reads "Plain bold end.". From behind "Pla", five steps to
    // the right select "in bo", which in the Markdown takes in the opening "**" but not the
    // closing one. Replacing that with "x" would leave a lone "**" behind, so the edit is refused.
    clickAfterInVisualEditor(f, QStringLiteral("Pla"));
    for (int k = 0; k < 5; ++k)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);

    ASSERT_TRUE(AppFixture::waitFor([&] { return activeRouteHost(f).route()->effectiveRoute() == Route::source; }))
        << "the refused edit left the tab in the visual editor";
    EXPECT_EQ(f.status().statusMessage(), localizedString(QStringLiteral("visual.edit.useSource")));
    // The refused key must leave no trace: the session and the source editor keep the opened text,
    // the session is not marked as changed, no input is retained for the launch restore, and the
    // file has the same bytes.
    EXPECT_EQ(f.tabs().activeSession().text(), QString::fromUtf8(bytes));
    EXPECT_EQ(f.editorView()->rawText(), QString::fromUtf8(bytes));
    EXPECT_FALSE(f.tabs().activeSession().isDirty());
    EXPECT_TRUE(f.launchRestore().retainedProjectedInputs().isEmpty());
    EXPECT_EQ(test::readFileBytes(path), bytes);
}

TEST(RealWindowVisualEditor, TheFloatingToolbarStaysOffTheVisualEditor)
{
    AppFixture f;
    f.openFile(QStringLiteral("note.md"), "Select these words.\n");
    f.editorView()->setFocus();
    // From the start of the text, six steps with Shift select "Select", the first word, and the
    // selection brings up the toolbar.
    QTest::keyClick(f.editorView(), Qt::Key_Home, Qt::ControlModifier);
    for (int k = 0; k < 6; ++k)
        QTest::keyClick(f.editorView(), Qt::Key_Right, Qt::ShiftModifier);
    EditorPane* pane = f.content().editorPane();
    auto* toolbar = pane->findChild<FloatingFormatToolbar*>();
    ASSERT_NE(toolbar, nullptr);
    // The toolbar has to be seen first. Without this wait the check after the mode change would
    // also pass for a toolbar that had never appeared.
    ASSERT_TRUE(AppFixture::waitFor([&] { return toolbar->isVisible(); }));

    chooseEditorMode(f, Route::visual);
    EXPECT_TRUE(AppFixture::waitFor([&] { return !toolbar->isVisible(); }));
}

} // namespace lumaroo
