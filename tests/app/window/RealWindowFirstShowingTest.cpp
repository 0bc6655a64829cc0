// The bars, the floating toolbar and the preview's panels come into being the first time they are asked for: each
// entry point used as the very first thing after a launch shows its view and acts at once, and the Publish menu
// checks the platform in use whichever control chose it.

#include "app/menus/MenuMnemonics.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/PasteFriendlyTextField.h"
#include "editor/source/SearchReplaceBar.h"
#include "platform/defaults/UserDefaultsValue.h"
#include "platform/localization/Localization.h"
#include "preview/pane/PlatformSegmentedControl.h"
#include "preview/pane/PreviewPane.h"
#include "preview/panels/ExportPanel.h"
#include "preview/panels/PreflightPanel.h"
#include "support/AppFixture.h"
#include "support/Keyboard.h"
#include "support/ToolbarLookup.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorPane.h"
#include "ui/pane/FloatingFormatToolbar.h"
#include "ui/shortcuts/MarkdownShortcutBar.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "ui/shortcuts/WorkflowShortcutBar.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {

namespace {

using test::AppFixture;
using test::pressKey;
using test::pressKeys;

// The tests lean on this exact text: "find" occurs once, and "words" opens the third line,
// followed by a line break that leaves an empty fourth line.
const QByteArray noteBytes = "# Plan\n\nwords to find\n";

// A relaunch over a folder whose settings were changed by `prepare`, with a note open and the window active.
struct Relaunched {
    AppFixture f;
    QString path;

    // The note is opened and `prepare` is run in the first launch, then start() launches again.
    // What `prepare` sets is thus in place before the window under test is built, and nothing in
    // that window has been used yet.
    explicit Relaunched(const std::function<void(AppFixture&)>& prepare = {})
    {
        path = f.openFile(QStringLiteral("plan.md"), noteBytes);
        if (prepare)
            prepare(f);
        f.start();
        // The checks in here are EXPECT, since a fatal ASSERT cannot be used in a constructor. A
        // failed wait is reported, but the test body still runs.
        EXPECT_TRUE(AppFixture::waitFor(
            [&] { return f.tabs().activeSession().fileURL == QUrl::fromLocalFile(path) && f.editorView(); }));
        f.window().resize(1280, 820);
        f.window().activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f.window()));
        // The tests send keys straight away and keys go to the focused widget, so the constructor
        // ends only after the editor has the focus or the wait has failed.
        EXPECT_TRUE(AppFixture::waitFor([&] { return QApplication::focusWidget() == f.editorView(); }));
    }

    EditorPane& pane() { return *f.content().editorPane(); }
    PreviewPane& preview() { return *f.content().previewPane(); }
};

// The platforms the installed menu bar's Publish menu checks.
QStringList checkedPlatforms(AppFixture& f)
{
    // The menu's platform items share one object name and carry their platform in data(). The
    // result is a list so that a comparison with a single name fails both when nothing is checked
    // and when two items are.
    QStringList checked;
    for (QAction* item : f.window().menuWidget()->findChildren<QAction*>(QStringLiteral("selectPlatform:"))) {
        if (item->isChecked())
            checked.append(item->data().toString());
    }
    return checked;
}

void chooseMode(PreviewPane& pane, RightPaneMode mode)
{
    // The mode is picked by triggering the button's own menu entry, found by the raw value it
    // carries rather than by its title or place. When no entry matches, the failure is recorded
    // and the caller goes on.
    for (QAction* action : pane.modeButton()->menu()->actions()) {
        if (action->data().toString() == rightPaneModeRawValue(mode)) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no mode " << rightPaneModeRawValue(mode).toStdString();
}

} // namespace

TEST(RealWindowFirstShowing, EachWayToFindAsTheFirstActionOpensTheBarWithTheKeysInItsQuery)
{
    struct Case {
        const char* name;
        std::function<void(Relaunched&)> open;
    };
    const Case cases[] = {
        {"Ctrl+F", [](Relaunched&) { pressKey(Qt::Key_F, Qt::ControlModifier); }},
        {"the Editor menu's item", [](Relaunched& w) { w.f.menuAction(QStringLiteral("openFind:"))->trigger(); }},
        {"the toolbar's button",
         [](Relaunched& w) {
             QToolButton* find = test::mainToolbarButton(w.f, QStringLiteral("toolbar.find"));
             // An ASSERT inside this lambda leaves the lambda and not the test. If the button is
             // missing, the test stops at the check that the find bar exists.
             ASSERT_NE(find, nullptr);
             QTest::mouseClick(find, Qt::LeftButton);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new launch for each case, because a find bar made by one way of opening would already
        // be there for the next.
        Relaunched w;
        ASSERT_EQ(w.pane().findBar(), nullptr) << "no find bar before find is asked for";
        c.open(w);
        // The bar must exist as soon as the opening action returns, so this has no wait. Showing
        // it and moving the focus to its field may take longer and are waited for.
        ASSERT_NE(w.pane().findBar(), nullptr);
        SearchReplaceBar& bar = *w.pane().findBar();
        EXPECT_TRUE(AppFixture::waitFor([&] { return bar.isVisible(); }));
        // Above the editor, not over it.
        EXPECT_LE(bar.mapTo(&w.pane(), QPoint(0, bar.height())).y(), w.f.editorView()->mapTo(&w.pane(), QPoint()).y());
        ASSERT_TRUE(AppFixture::waitFor([&] { return QApplication::focusWidget() == bar.queryField(); }));
        pressKeys(QStringLiteral("find"), 20);
        EXPECT_EQ(bar.queryField()->text(), QStringLiteral("find"));
        EXPECT_TRUE(AppFixture::waitFor([&] { return w.f.tabs().activeSession().searchMatches.size() == 1; }));
        EXPECT_EQ(w.f.tabs().activeSession().text(), QString::fromUtf8(noteBytes)) << "no key reached the note";
        // Escape hides the bar without destroying it, so the reference is still good for the check
        // below, and the focus must be back in the editor with no wait.
        pressKey(Qt::Key_Escape);
        EXPECT_FALSE(bar.isVisible());
        EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(w.f.editorView()));
    }
}

TEST(RealWindowFirstShowing, AShortcutBarTurnedOnAsTheFirstActionShowsAboveTheEditorAndWorks)
{
    struct Case {
        const char* toggle;
        bool startsShown;
        // The two bars are of different classes, so the lambdas return them as QWidget*. They ask
        // the pane anew at each call, which is how the same lambda gives null before the toggle
        // and the bar after it.
        std::function<QWidget*(EditorPane&)> bar;
    };
    const Case cases[] = {
        {"toolbar.showWorkflowBar", false, [](EditorPane& p) -> QWidget* { return p.workflowShortcutBar(); }},
        {"toolbar.showFormatBar", false, [](EditorPane& p) -> QWidget* { return p.markdownShortcutBar(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toggle);
        // The format bar shows by default: the launch starts with it turned off.
        Relaunched w([](AppFixture& f) {
            f.app->defaults().set(QStringLiteral("editor.showMarkdownShortcutBar"), UserDefaultsValue(false));
        });
        ASSERT_EQ(c.bar(w.pane()), nullptr) << "made before it was first shown";
        // Taken before the toggle, as the mark from which the editor's move is measured.
        const int editorTop = w.f.editorView()->mapTo(&w.pane(), QPoint()).y();
        QAction* toggle =
            w.pane().toolbarVisibilityButton()->menu()->findChild<QAction*>(QString::fromLatin1(c.toggle));
        ASSERT_NE(toggle, nullptr);
        toggle->trigger();
        QWidget* bar = c.bar(w.pane());
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(AppFixture::waitFor([&] { return bar->isVisible(); }));
        // The layout may settle after the bar is shown, so both conditions are waited for
        // together. With the editor's top at 40 and a bar 30 high, the editor must come to 70 or
        // lower, and the bar's bottom edge may not be below the editor's top.
        EXPECT_TRUE(AppFixture::waitFor([&] {
            return w.f.editorView()->mapTo(&w.pane(), QPoint()).y() >= editorTop + bar->height() &&
                   bar->mapTo(&w.pane(), QPoint(0, bar->height())).y() <=
                       w.f.editorView()->mapTo(&w.pane(), QPoint()).y();
        })) << "the editor moves down under the bar";
        toggle->trigger();
        EXPECT_TRUE(AppFixture::waitFor([&] { return bar->isHidden(); }));
    }
}

TEST(RealWindowFirstShowing, TheWorkflowBarsFindWorksOnTheBarsFirstShowing)
{
    // The setting is stored before the relaunch, so the bar is made by the launch itself and not
    // by a toggle in the running window.
    Relaunched w([](AppFixture& f) {
        f.app->defaults().set(QStringLiteral("editor.showWorkflowShortcutBar"), UserDefaultsValue(true));
    });
    WorkflowShortcutBar* bar = w.pane().workflowShortcutBar();
    ASSERT_NE(bar, nullptr) << "the stored choice shows it at launch";
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(w.pane().findBar(), nullptr);
    QTest::mouseClick(bar->button(QStringLiteral("toolbar.find")), Qt::LeftButton);
    ASSERT_NE(w.pane().findBar(), nullptr);
    ASSERT_TRUE(AppFixture::waitFor([&] { return QApplication::focusWidget() == w.pane().findBar()->queryField(); }));
    pressKeys(QStringLiteral("words"), 20);
    // The session's query is read right after the last key, without a wait.
    EXPECT_EQ(w.f.tabs().activeSession().searchQuery, QStringLiteral("words"));
}

TEST(RealWindowFirstShowing, ASelectionAsTheFirstActionShowsTheFloatingToolbarWhoseBoldActs)
{
    Relaunched w;
    ASSERT_EQ(w.pane().floatingToolbar(), nullptr);
    // "words" from the keyboard: to the start of the third line, then five letters.
    pressKey(Qt::Key_End, Qt::ControlModifier);
    // The note ends with a line break, so Ctrl+End leaves the caret on the empty fourth line and
    // one step up reaches "words to find".
    pressKey(Qt::Key_Up);
    pressKey(Qt::Key_Home);
    for (int k = 0; k < 5; ++k)
        pressKey(Qt::Key_Right, Qt::ShiftModifier);
    // The toolbar is null until a selection calls for it, so the condition tests the pointer
    // before asking whether it is visible.
    ASSERT_TRUE(AppFixture::waitFor([&] {
        return w.pane().floatingToolbar() && w.pane().floatingToolbar()->isVisible();
    })) << "the selection shows the toolbar";
    FloatingFormatToolbar& toolbar = *w.pane().floatingToolbar();
    // Both rectangles are in window coordinates. An overlap is enough; the toolbar need not lie
    // wholly inside the editor.
    const QRect editor(w.f.editorView()->mapTo(&w.f.window(), QPoint()), w.f.editorView()->size());
    EXPECT_TRUE(editor.intersects(QRect(toolbar.mapTo(&w.f.window(), QPoint()), toolbar.size())))
        << "it stands over the editor's text";
    QToolButton* bold = toolbar.button(QStringLiteral("command.bold"));
    ASSERT_NE(bold, nullptr);
    QTest::mouseClick(bold, Qt::LeftButton);
    // The click must leave the selection for the command to act on. Comparing the whole text also
    // shows that nothing but "words" was wrapped.
    EXPECT_TRUE(AppFixture::waitFor([&] {
        return w.f.tabs().activeSession().text() == QStringLiteral("# Plan\n\n**words** to find\n");
    })) << w.f.tabs().activeSession().text().toStdString();
}

TEST(RealWindowFirstShowing, EachPanelChosenAsTheFirstActionCoversThePageAndLeavesIt)
{
    Relaunched w([](AppFixture& f) { f.writingPreferences().setPublishingEnabled(true); });
    ASSERT_TRUE(AppFixture::waitFor([&] { return w.preview().isVisible(); }));
    EXPECT_EQ(w.preview().preflightPanel(), nullptr);
    EXPECT_EQ(w.preview().exportPanel(), nullptr);

    chooseMode(w.preview(), RightPaneMode::checks);
    // The panel must have been made by the time the menu entry's action returns; its showing is
    // waited for separately.
    ASSERT_NE(w.preview().preflightPanel(), nullptr);
    EXPECT_TRUE(AppFixture::waitFor([&] { return w.preview().preflightPanel()->isVisible(); }));
    EXPECT_EQ(w.preview().exportPanel(), nullptr) << "only the panel asked for";
    EXPECT_EQ(w.preview().modeButton()->text(), localizedString(rightPaneModeTitleKey(RightPaneMode::checks)));

    chooseMode(w.preview(), RightPaneMode::export_);
    ASSERT_NE(w.preview().exportPanel(), nullptr);
    EXPECT_TRUE(AppFixture::waitFor([&] { return w.preview().exportPanel()->isVisible(); }));
    // Moving to another panel hides the earlier one but keeps it, so its pointer stays usable here
    // and in the checks below.
    EXPECT_TRUE(w.preview().preflightPanel()->isHidden());
    // Each is coloured for the window's theme on its first showing, not only at the next change of theme.
    EXPECT_FALSE(w.preview().preflightPanel()->styleSheet().isEmpty());
    EXPECT_FALSE(w.preview().exportPanel()->styleSheet().isEmpty());

    chooseMode(w.preview(), RightPaneMode::preview);
    EXPECT_TRUE(w.preview().exportPanel()->isHidden());
    EXPECT_TRUE(w.preview().preflightPanel()->isHidden());
}

TEST(RealWindowFirstShowing, ThePublishMenuChecksThePlatformInUseBeforeAndAfterThePreviewFirstShows)
{
    Relaunched w([](AppFixture& f) {
        f.writingPreferences().setPublishingEnabled(true);
        f.writingPreferences().setShowsChinesePlatforms(true);
        f.publishing().setSelectedPlatform(PreviewPlatform::zhihu);
        f.app->defaults().set(ContentView::sourcePreviewVisibleKey, UserDefaultsValue(false));
    });
    // The pane itself is there from the launch, only hidden by the stored setting, so the menu's
    // mark cannot depend on the preview having been shown.
    EXPECT_TRUE(w.preview().isHidden());
    EXPECT_EQ(checkedPlatforms(w.f), QStringList{QStringLiteral("zhihu")}) << "before the preview shows";

    w.f.content().setPreviewVisible(true);
    ASSERT_TRUE(AppFixture::waitFor([&] { return w.preview().isVisible(); }));
    EXPECT_EQ(checkedPlatforms(w.f), QStringList{QStringLiteral("zhihu")}) << "after the preview shows";

    // The pane's own platform control, not the menu, chooses the next one.
    PlatformSegment* toutiao = nullptr;
    // The segment is looked up by its platform and not by its position, so the order of the
    // control does not matter to the test.
    for (PlatformSegment* segment : w.preview().platformControl()->segments()) {
        if (segment->platform() == PreviewPlatform::toutiao)
            toutiao = segment;
    }
    ASSERT_NE(toutiao, nullptr);
    QTest::mouseClick(toutiao, Qt::LeftButton);
    ASSERT_EQ(w.f.publishing().effectivePublishingPlatform(), PreviewPlatform::toutiao);
    // The chosen platform is checked at once above, while the menu's mark may follow a little
    // later. The list must hold the new platform alone, so the mark on the old one has to go.
    EXPECT_TRUE(AppFixture::waitFor([&] { return checkedPlatforms(w.f) == QStringList{QStringLiteral("toutiao")}; }))
        << checkedPlatforms(w.f).join(QLatin1Char(',')).toStdString();
    const QAction* copy = w.f.menuAction(QStringLiteral("copyPlatformContent:"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(MenuMnemonics::plainTitle(copy->text()),
              localizedString(previewPlatformCopyTitleKey(PreviewPlatform::toutiao)));

    // The menu's own item, then a panel over the page: the marks stay with the choice.
    for (QAction* item : w.f.window().menuWidget()->findChildren<QAction*>(QStringLiteral("selectPlatform:"))) {
        if (item->data().toString() == QLatin1String("wechat")) {
            item->trigger();
            break;
        }
    }
    EXPECT_TRUE(AppFixture::waitFor([&] { return checkedPlatforms(w.f) == QStringList{QStringLiteral("wechat")}; }));
    chooseMode(w.preview(), RightPaneMode::checks);
    // The marks are already right before the panel opens, so a wait for them would pass at once.
    // Running the pending events first lets a late update show itself.
    QCoreApplication::processEvents();
    EXPECT_EQ(checkedPlatforms(w.f), QStringList{QStringLiteral("wechat")});
}

TEST(RealWindowFirstShowing, AFileHandedToTheShownWindowKeepsTheMenuBarItCarries)
{
    AppFixture f;
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.editorView() != nullptr; }));
    QMenuBar* bar = f.app->menus().installedMainMenu();
    ASSERT_NE(bar, nullptr);
    // The count is kept as well as the pointer: the pointer shows that the same bar is in the
    // window at the end, the count that it was not installed again on the way.
    const int installs = f.app->menus().mainMenuInstallCount();
    const QString path = f.folder.filePath(QStringLiteral("handed.md"));
    // The file is written straight to the folder and then handed to the coordinator, so the window
    // first meets it as a file from outside.
    ASSERT_TRUE(test::rewriteFileBytes(path, "# Handed\n"));
    f.coordinator().openExternalFiles({path});
    ASSERT_TRUE(AppFixture::waitFor(
        [&] { return f.tabs().activeSession().fileURL == QUrl::fromLocalFile(path) && f.editorView(); }));
    // Pending events run before the count is read, so that an installation queued by the opening
    // would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.app->menus().mainMenuInstallCount(), installs);
    EXPECT_EQ(f.window().menuWidget(), bar);
    // The bar still works: an item's shortcut reaches the workspace.
    f.menuAction(QStringLiteral("openFind:"))->trigger();
    EXPECT_TRUE(f.tabs().activeSession().isFindVisible);
}

} // namespace lumaroo
