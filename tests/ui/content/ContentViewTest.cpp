/*
 * Exercises the window's content view: its compact and regular layouts, focus mode, sidebar,
 * preview choices, file drops, language rebuilds, tab badges and overlays. The fixture builds a
 * real view over a test workspace. Tests mostly change the workspace's tabs, sheets or language
 * state, or resize the view, and then read which widgets are hidden and where they lie.
 * Preferences live in the workspace's defaults and outlast a view, so building a second view
 * stands for the next window. The last test goes the whole way from typed keys to the rendered web
 * page.
 */
#include "ui/content/ContentView.h"
#include "ui/pane/ArticleTitleHeader.h"

#include "editor/source/MarkdownTextViewCoordinator.h"
#include "platform/localization/Localization.h"
#include "preview/web/PreviewWebView.h"
#include "support/TemporaryDirectory.h"
#include "support/WebEngineTestSupport.h"
#include "ui/content/DocumentTabBar.h"
#include "ui/content/DropOverlay.h"
#include "ui/content/EmptyDocumentWorkspace.h"
#include "ui/pane/EditorContentRecoveryBar.h"
#include "ui/pane/EditorPane.h"
#include "ui/sidebar/SidebarView.h"
#include "workspace/core/WorkspaceLanguage.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The member order is needed: the view refers to the workspace and to the list of opened
// addresses, and being declared last it is destroyed first.
struct ContentFixture {
    test::WorkspaceFixture w;
    QList<QUrl> opened;
    std::unique_ptr<ContentView> view;

    ContentFixture() { build(); }

    // Can be called again to replace the view while the workspace and its defaults stay, as when
    // another window opens later.
    void build()
    {
        // Destroys the old view before the new one is constructed; assigning alone would leave
        // both attached to the workspace for a moment.
        view.reset();
        MarkdownTextView::Services editor;
        // The editor runs on the workspace's clock and runner, so the tests move its delayed work
        // forward by hand.
        editor.clock = &w.clock;
        editor.runner = &w.runner;
        editor.defaults = &w.defaults;
        ContentView::Services services{editor, {}, [this](const QUrl& url) { opened.append(url); }};
        view = std::make_unique<ContentView>(*w, services);
        // Wide enough for the regular layout, which the tests therefore start in unless they
        // resize.
        view->resize(1200, 700);
        view->show();
    }

    // Asks for the widget's own hidden flag, not whether it is on screen. A widget inside a hidden
    // parent still counts as visible here, so such cases must ask the parent.
    bool visible(QWidget* widget) const { return !widget->isHidden(); }

    // Calls the drop handler directly, without drag events. The data stays owned here and lives
    // until the queued handling has run; the result tells only whether the drop was accepted.
    bool drop(std::unique_ptr<QMimeData> data)
    {
        const bool accepted = view->handleDrop(data.get());
        // Each file is handled on the event loop's next turn.
        QCoreApplication::processEvents();
        return accepted;
    }
};

} // namespace

// Pins both sides of the limit: 1039 is still compact and shows one pane at a time with a mode
// picker, while 1040 is regular and shows both.
TEST(ContentView, LayoutIsCompactBelow1040Wide)
{
    ContentFixture f;
    f.view->resize(1039, 700);
    EXPECT_TRUE(f.view->isCompactLayout());
    EXPECT_TRUE(f.visible(f.view->modePicker()));
    EXPECT_TRUE(f.visible(f.view->editorPane()));
    EXPECT_FALSE(f.visible(f.view->previewPane()));

    f.view->setCompactMode(ContentView::CompactMode::preview);
    EXPECT_FALSE(f.visible(f.view->editorPane()));
    EXPECT_TRUE(f.visible(f.view->previewPane()));

    // The compact mode is still preview at this point, yet the regular layout must ignore it and
    // bring the editor back.
    f.view->resize(1040, 700);
    EXPECT_FALSE(f.view->isCompactLayout());
    EXPECT_FALSE(f.visible(f.view->modePicker()));
    EXPECT_TRUE(f.visible(f.view->editorPane()));
    EXPECT_TRUE(f.visible(f.view->previewPane()));

    // With no tab, the preview mode of the compact layout shows the empty view.
    f.view->resize(800, 700);
    f.w.tabs().setSessions({});
    f.w.tabs().setActiveSessionID(std::nullopt);
    EXPECT_TRUE(f.visible(f.view->emptyWorkspace()));
    EXPECT_FALSE(f.visible(f.view->previewPane()));
}

TEST(ContentView, FocusModeLeavesTheEditorAloneAndKeepsTheCompactMode)
{
    // Starts from the compact preview, the hardest case: focus mode has to show the editor
    // although the chosen mode hides it.
    ContentFixture f;
    f.view->resize(900, 700);
    f.view->setCompactMode(ContentView::CompactMode::preview);
    f.w.sheets().setIsFocusMode(true);
    EXPECT_FALSE(f.visible(f.view->tabBar()));
    EXPECT_FALSE(f.visible(f.view->modePicker()));
    EXPECT_TRUE(f.visible(f.view->editorPane()));
    EXPECT_FALSE(f.visible(f.view->previewPane()));
    // The header around the title field is what gets hidden, so its parent is asked; the field's
    // own flag need not change.
    EXPECT_TRUE(f.view->editorPane()->titleField()->parentWidget()->isHidden());

    // A mode change during focus mode is ignored, so the earlier preview choice is what returns
    // afterwards.
    f.view->setCompactMode(ContentView::CompactMode::editor);
    EXPECT_EQ(f.view->compactMode(), ContentView::CompactMode::preview);
    f.w.sheets().setIsFocusMode(false);
    EXPECT_TRUE(f.visible(f.view->previewPane()));
    EXPECT_TRUE(f.visible(f.view->tabBar()));
}

// The sidebar stands beside the tabs only in the regular layout outside focus mode; the flag is the
// window's and survives both, and the language rebuilding the views.
TEST(ContentView, SidebarColumnFollowsTheLayoutFocusModeAndItsFlag)
{
    ContentFixture f;
    EXPECT_TRUE(f.view->isSidebarVisible());
    EXPECT_TRUE(f.visible(f.view->sidebar()));
    EXPECT_GE(f.view->sidebar()->width(), ContentView::sidebarMinimumWidth);
    EXPECT_LE(f.view->sidebar()->width(), ContentView::sidebarMaximumWidth);
    // Both positions are mapped into the view's coordinates, since each widget's own position is
    // relative to its parent.
    EXPECT_LT(f.view->sidebar()->mapTo(f.view.get(), QPoint()).x(),
              f.view->tabBar()->mapTo(f.view.get(), QPoint()).x());

    f.view->resize(1039, 700);
    EXPECT_FALSE(f.visible(f.view->sidebar())) << "no sidebar in the compact layout";
    f.view->resize(1200, 700);
    EXPECT_TRUE(f.visible(f.view->sidebar()));

    f.w.sheets().setIsFocusMode(true);
    EXPECT_FALSE(f.visible(f.view->sidebar()));
    f.w.sheets().setIsFocusMode(false);
    EXPECT_TRUE(f.visible(f.view->sidebar()));

    f.view->setSidebarVisible(false);
    EXPECT_FALSE(f.visible(f.view->sidebar()));
    // Going in and out of focus mode must not show a sidebar that was hidden before it.
    f.w.sheets().setIsFocusMode(true);
    f.w.sheets().setIsFocusMode(false);
    EXPECT_FALSE(f.visible(f.view->sidebar())) << "leaving focus mode keeps the sidebar as it was";
    // A fresh ID makes the view rebuild its parts. The sidebar is fetched again afterwards,
    // because a pointer kept from before may no longer be valid.
    f.w.language().setLocalizationRefreshID(QUuid::createUuid());
    // The flag and the widget are checked separately: a rebuilt sidebar could appear even though
    // the flag is still off.
    EXPECT_FALSE(f.view->isSidebarVisible());
    EXPECT_FALSE(f.visible(f.view->sidebar())) << "a language change keeps it hidden";
    f.view->setSidebarVisible(true);
    EXPECT_TRUE(f.visible(f.view->sidebar()));
}

TEST(ContentView, PreviewChoiceIsStoredAndReadByTheNextWindow)
{
    ContentFixture f;
    EXPECT_TRUE(f.view->isPreviewVisible());
    f.view->setPreviewVisible(false);
    EXPECT_FALSE(f.visible(f.view->previewPane()));
    EXPECT_EQ(f.w.defaults.boolean(ContentView::sourcePreviewVisibleKey), false);

    // The new view shares nothing with the old one but the workspace, so the hidden preview can
    // only come from the stored choice.
    f.build();
    EXPECT_FALSE(f.view->isPreviewVisible());
    EXPECT_FALSE(f.visible(f.view->previewPane()));
}

// The source and visual routes store their choice under separate keys and start differently: the
// preview is shown beside the source editor and hidden beside the visual one.
TEST(ContentView, EachEditingRouteKeepsItsOwnPreviewChoice)
{
    ContentFixture f;
    ASSERT_TRUE(f.w.tabs().activeSessionID());
    const std::shared_ptr<MacEditorRouteController> route =
        f.w.editorRoutes().makeEditorRouteController(*f.w.tabs().activeSessionID());
    // Sets the route first and publishes it second, because publishing hands over the controller
    // that carries the new route.
    const auto showRoute = [&](MacExperimentalEditorRoute shown) {
        route->setEffectiveRoute(shown);
        f.w.editorRoutes().publishDisplayedEditorRoute(*route);
    };

    showRoute(MacExperimentalEditorRoute::visual);
    EXPECT_FALSE(f.view->isPreviewVisible()) << "a new installation hides the preview beside the visual editor";
    EXPECT_FALSE(f.visible(f.view->previewPane()));
    f.view->setPreviewVisible(true);
    EXPECT_TRUE(f.visible(f.view->previewPane()));
    EXPECT_EQ(f.w.defaults.boolean(ContentView::visualPreviewVisibleKey), true);
    EXPECT_FALSE(f.w.defaults.boolean(ContentView::sourcePreviewVisibleKey))
        << "the source route's choice is untouched";

    // Gives the two routes opposite choices, source off and visual on; a single shared flag would
    // fail the check after switching back.
    showRoute(MacExperimentalEditorRoute::source);
    f.view->setPreviewVisible(false);
    EXPECT_FALSE(f.visible(f.view->previewPane()));
    showRoute(MacExperimentalEditorRoute::visual);
    EXPECT_TRUE(f.visible(f.view->previewPane())) << "switching routes shows each route's own choice";
    EXPECT_EQ(f.w.defaults.boolean(ContentView::visualPreviewVisibleKey), true);
}

TEST(ContentView, DroppedFilesAreOpenedOrRefusedOneByOne)
{
    ContentFixture f;
    test::TemporaryDirectory folder;
    // Only the folder is created on disk. The other names have no file behind them, and their
    // upper-case endings show that letter case does not matter.
    QDir(folder.path()).mkdir("notes");
    const QUrl project = QUrl::fromLocalFile(folder.filePath("notes"));
    const QUrl markdown = QUrl::fromLocalFile(folder.filePath("README.MD"));
    const QUrl movie = QUrl::fromLocalFile(folder.filePath("clip.MOV"));
    const QUrl archive = QUrl::fromLocalFile(folder.filePath("bundle.zip"));
    const QString refused = localizedString("status.unsupportedDropType");

    // A marker text: finding it unchanged later proves that no message was shown.
    f.w.status().setStatusMessage("before");
    auto files = std::make_unique<QMimeData>();
    // One local file is enough for the drop to be accepted; the folder and the document are then
    // opened in the order dropped.
    files->setUrls({project, QUrl("https://example.com/a.md"), markdown});
    EXPECT_TRUE(f.drop(std::move(files)));
    EXPECT_EQ(f.opened, (QList<QUrl>{project, markdown}));
    EXPECT_EQ(f.w.status().statusMessage(), "before"); // the web address is dropped silently

    // A film goes to the workspace to be stored (here there is no such file); an archive is refused.
    for (const auto& [url, status] :
         {std::pair{movie, QString("status.imageInsertFailed")}, std::pair{archive, refused}}) {
        f.w.status().setStatusMessage("before");
        auto data = std::make_unique<QMimeData>();
        data->setUrls({url});
        // Accepted even for the archive: the result says that the drop held a local file, while
        // the refusal itself is reported through the status.
        EXPECT_TRUE(f.drop(std::move(data)));
        EXPECT_EQ(f.w.status().statusMessage(), status) << url.toString().toStdString();
    }

    // A text clipping carries no file and is refused without a word.
    f.w.status().setStatusMessage("before");
    auto clipping = std::make_unique<QMimeData>();
    clipping->setText("some words");
    EXPECT_FALSE(f.drop(std::move(clipping)));
    auto web = std::make_unique<QMimeData>();
    web->setUrls({QUrl("https://example.com/page.md")});
    // With nothing but a web address there is no local file at all, so the whole drop is refused,
    // unlike the mixed one above.
    EXPECT_FALSE(f.drop(std::move(web)));
    EXPECT_EQ(f.w.status().statusMessage(), "before");
    // Still the two entries of the first drop: neither the film, the archive nor the clippings
    // reached the open callback.
    EXPECT_EQ(f.opened.size(), 2);
}

TEST(ContentView, LanguageChangeRebuildsTheTextsAndKeepsTheViewState)
{
    ContentFixture f;
    f.view->resize(900, 700);
    // Picks a mode other than the initial editor mode, so that a rebuild falling back to the
    // initial state would be noticed.
    f.view->setCompactMode(ContentView::CompactMode::preview);
    // The old strip is gone, not merely replaced: a new one may be allocated where the old one was.
    const QPointer<DocumentTabBar> before = f.view->tabBar();
    // The table must be in place before the refresh ID changes, because the rebuild reads its
    // texts at that moment.
    installLocalizedStringTable({{"command.newDocument", "Nouveau"}});
    f.w.language().setLocalizationRefreshID(QUuid::createUuid());
    // No events are processed in between, so the old strip must be deleted during the rebuild
    // itself and not at some later turn.
    EXPECT_TRUE(before.isNull());
    ASSERT_NE(f.view->tabBar(), nullptr);
    EXPECT_EQ(f.view->tabBar()->newTabButton()->toolTip(), "Nouveau");
    EXPECT_EQ(f.view->compactMode(), ContentView::CompactMode::preview);
    EXPECT_TRUE(f.visible(f.view->previewPane()));
    // The table is shared by the whole process, so it is emptied again for the tests that follow.
    installLocalizedStringTable({});
}

} // namespace lumaroo

namespace lumaroo {

// The overlay shows exactly while files are dragged over the window and never takes an event itself.
TEST(ContentView, DropOverlayShowsWhileFilesAreDraggedOver)
{
    ContentFixture f;
    DropOverlay* overlay = f.view->dropOverlay();
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));

    QMimeData text;
    text.setText(QStringLiteral("just text"));
    // Drag events only point to their data and do not own it, so the data objects are locals that
    // outlive the events.
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.view.get(), &refused);
    EXPECT_TRUE(overlay->isHidden());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/notes.md"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    // Delivered synchronously, so the overlay's state can be checked straight away, without a real
    // drag.
    QCoreApplication::sendEvent(f.view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), f.view->rect());
    // A picture for a person to look at, when asked for.
    if (qEnvironmentVariableIsSet("LUMAROO_SHOTS_DIR")) {
        f.view->grab().save(qEnvironmentVariable("LUMAROO_SHOTS_DIR") + "/drop-overlay.png");
    }
    // A click in the middle of the card lands on the view below it.
    EXPECT_NE(f.view->childAt(overlay->cardRect().center()), overlay);

    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(f.view.get(), &leave);
    EXPECT_TRUE(overlay->isHidden());

    // Starts a second drag, so that ending by a drop is tested separately from ending by leaving
    // the window.
    QCoreApplication::sendEvent(f.view.get(), &enter);
    ASSERT_TRUE(overlay->isVisible());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.view.get(), &drop);
    EXPECT_TRUE(overlay->isHidden());
}

// The recovery bar runs across the top, above the sidebar and the tabs alike.
TEST(ContentView, RecoveryBarSitsAboveTheSidebarAndTheTabsAndStartsHidden)
{
    ContentFixture f;
    EXPECT_TRUE(f.view->recoveryBar()->isHidden());
    // The sidebar's parent also holds the tab bar. With the recovery bar a sibling of that body,
    // it spans both and not just one column.
    QWidget* body = f.view->sidebar()->parentWidget();
    EXPECT_EQ(f.view->recoveryBar()->parentWidget(), body->parentWidget());
    EXPECT_TRUE(body->isAncestorOf(f.view->tabBar()));
}

TEST(ContentView, RecoveryCopyTabsCarryTheirBadge)
{
    ContentFixture f;
    DocumentSession plain(QStringLiteral("new"));
    DocumentSession copy(QStringLiteral("recovered"));
    // The recovery name is what makes this session a recovery copy. It is set before the tabs are
    // handed over, since the list takes copies of the sessions.
    copy.recoveryDisplayName = QStringLiteral("notes.md");
    f.w.tabs().setSessions({plain, copy});
    f.w.tabs().setActiveSessionID(copy.id);
    // Finds the label by an object name built from the tab's identifier, so each badge is tied to
    // its own tab; null means that the tab has none.
    const auto badge = [&](const DocumentSession& tab) {
        return f.view->tabBar()->findChild<QLabel*>(QStringLiteral("document-tab.recoveryBadge.") +
                                                    DocumentTabBar::tabIdentifier(tab));
    };
    EXPECT_EQ(badge(plain), nullptr);
    ASSERT_NE(badge(copy), nullptr);
    EXPECT_EQ(badge(copy)->text(), f.w.history().tabRecoveryCopyLabel(copy).badge);
}

// The palette lies over everything while the workspace asks for it, and each showing is a new palette.
TEST(ContentView, CommandPaletteOverlayFollowsTheWorkspace)
{
    ContentFixture f;
    f.w.sheets().setIsCommandPaletteVisible(true);
    EXPECT_EQ(f.view->commandPalette(), nullptr) << "without a maker there is nothing to show";
    // The request is withdrawn before the maker is installed, so that installing it must not bring
    // up a palette by itself.
    f.w.sheets().setIsCommandPaletteVisible(false);

    int made = 0;
    ContentView::Presenters presenters;
    // The maker creates the palette as a child of the given widget and numbers it, which lets the
    // end of the test tell a new palette from a reused one.
    presenters.commandPalette = [&made](QWidget* parent) {
        ++made;
        auto* palette = new QWidget(parent);
        palette->setObjectName("palette" + QString::number(made));
        return palette;
    };
    f.view->setPresenters(presenters);
    EXPECT_EQ(f.view->commandPalette(), nullptr);

    f.w.sheets().setIsCommandPaletteVisible(true);
    // A guarded pointer, so that the later deletion can be observed without touching freed memory.
    QPointer<QWidget> palette = f.view->commandPalette();
    ASSERT_TRUE(palette);
    EXPECT_TRUE(palette->isVisible());
    EXPECT_EQ(palette->geometry(), f.view->rect());
    // Qt stacks sibling widgets in the order of the child list, so the last child is the topmost.
    EXPECT_EQ(f.view->children().last(), palette.data()) << "the palette lies above every other view";
    f.view->resize(1100, 650);
    EXPECT_EQ(palette->geometry(), f.view->rect());

    // Other changes of the sheet state keep the same palette.
    f.w.sheets().setIsVersionHistoryVisible(false);
    EXPECT_EQ(f.view->commandPalette(), palette.data());

    f.w.sheets().setIsCommandPaletteVisible(false);
    // The view lets go of the palette at once, while the widget itself is only hidden and is
    // deleted later.
    EXPECT_EQ(f.view->commandPalette(), nullptr);
    EXPECT_TRUE(palette->isHidden());
    // Pending deletions are delivered explicitly, since the test does not return to an event loop
    // that would do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(palette);

    f.w.sheets().setIsCommandPaletteVisible(true);
    ASSERT_NE(f.view->commandPalette(), nullptr);
    // The second name and the count of two show that exactly one palette was made per showing,
    // none for the resize or the other sheet change.
    EXPECT_EQ(f.view->commandPalette()->objectName(), "palette2");
    EXPECT_EQ(made, 2);
}

// The whole road of a keystroke: typed into the source editor, handed to the workspace, rendered after the
// pause and shown by the real page beside the editor.
TEST(ContentView, TypedTextReachesThePreviewPage)
{
    ContentFixture f;
    DocumentSession session(QStringLiteral("# Start\n\n"));
    f.w.tabs().setSessions({session});
    f.w.tabs().setActiveSessionID(session.id);
    // Only the regular layout has the editor and the preview side by side, which the rest of the
    // test relies on.
    ASSERT_FALSE(f.view->isCompactLayout());
    ASSERT_TRUE(f.visible(f.view->previewPane()));
    MarkdownTextView* editor = f.view->editorPane()->sourceEditor();
    ASSERT_NE(editor, nullptr);

    editor->textView().setFocus();
    // Moves past the blank line after the heading, so the typed words form a paragraph of their
    // own.
    editor->textView().moveCursor(QTextCursor::End);
    QTest::keyClicks(&editor->textView(), QStringLiteral("Words from the keyboard"));
    // Typing is committed to the workspace with a delay; flushing hands it over now, so the next
    // check need not wait.
    editor->coordinator()->flushPendingTextCommit();
    // Checked before the page, so that a failure tells whether the text was lost on the way to the
    // workspace or in the preview.
    ASSERT_EQ(f.w.editorContent().documentText(session.id), QStringLiteral("# Start\n\nWords from the keyboard"));

    QWebEnginePage& page = *f.view->previewPane()->webView()->page();
    // The script first tests that the page has a body, as it may run while the page is still
    // loading. It searches the displayed text, so finding the words proves that they were
    // rendered.
    const QString shown =
        QStringLiteral("!!document.body && document.body.innerText.indexOf('Words from the keyboard') >= 0");
    EXPECT_TRUE(test::waitFor(
        [&] {
            // Time passes for the derived state's pause; the page shows the text once rendered.
            f.w.runner.advance(0.5);
            // Asked again in every round, because loading and rendering take real time that
            // advancing the runner does not shorten.
            return test::evaluate(page, shown, 5000).toBool();
        },
        120000));
}

} // namespace lumaroo
