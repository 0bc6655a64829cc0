/*
 * Checks that three places where a writer can start an assistant action (the editor's context
 * menu, the floating toolbar's panel and the review menu of the Markdown bar) lead to the same
 * end: a draft in the assistant's controller and the request sheet over the window.
 * PaneWithAssistant joins pane, sheets and workspace. Each test opens a document, triggers an
 * entry, moves the runner's time forward by hand and lets events settle before it looks for the
 * result.
 */
#include "ui/pane/EditorPane.h"

#include "PaneFixture.h"
#include "ai/controller/AIController.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextView.h"
#include "platform/localization/Localization.h"
#include "ui/ai/AIRequestSheet.h"
#include "ui/content/MainWindowSheets.h"
#include "ui/pane/FloatingFormatToolbar.h"
#include "ui/shortcuts/MarkdownShortcutBar.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "ui/support/AIWorkspaceFixture.h"

#include <QCoreApplication>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace lumaroo {
namespace {

struct KeysStandForThemselvesAfterwards {
    // Empties the string table when the test ends, so that texts installed during it do not reach
    // the next test in the same process.
    ~KeysStandForThemselvesAfterwards() { installLocalizedStringTable({}); }
};

// The pane over a workspace with an assistant, beside the window's sheets with the real request-sheet maker:
// what an entry point starts ends in the sheet the window presents.
struct PaneWithAssistant {
    // Members are destroyed in reverse order, so this one, declared first, empties the table only
    // after the window and the workspace are gone.
    KeysStandForThemselvesAfterwards keys;
    test::AIWorkspaceFixture a;
    // Owns the pane and the sheets as their parent, hence the raw pointers. It is declared after
    // the workspace so that it goes first: the pane uses the workspace's clock, runner and
    // settings.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    EditorPane* pane = nullptr;
    MainWindowSheets* sheets = nullptr;
    int settingsWindows = 0;

    PaneWithAssistant()
    {
        MarkdownTextView::Services editor;
        editor.clock = &a.f.clock;
        editor.runner = &a.f.runner;
        editor.defaults = &a.f.defaults;
        pane = new EditorPane(test::editorPaneComponents(a.f), editor, window.get());
        pane->setShowAISettingsWindow([this] { ++settingsWindows; });
        MainWindowSheetMakers makers;
        makers.aiRequest =
            AIRequestSheet::maker(a.f.assistant(), a.f.defaults, a.f.announcements());
        test::CommandFixture& w = a.f;
        sheets = new MainWindowSheets({w.sheets(), w.writingPreferences(), w.assistant(), w.editorInputRecovery(),
                                       w.history(), w.announcements()},
                                      window.get(), makers, window.get());
        window->resize(900, 560);
        pane->setGeometry(0, 0, 900, 560);
        window->show();
        settle();
    }

    void settle()
    {
        // Events can queue tasks and tasks can post events, so the two take turns. Advancing by 0
        // runs what is due without moving time, so a pause such as the toolbar's does not end
        // here.
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
            a.f.runner.advance(0);
        }
    }

    MarkdownNSTextView& text() { return pane->sourceEditor()->textView(); }

    AIRequestSheet* requestSheet() const
    {
        // Null when no sheet is up, which the tests rely on to see that it has closed.
        return qobject_cast<AIRequestSheet*>(sheets->presentedSheet(&MainWindowSheetMakers::aiRequest));
    }

    // Collects depth first, in menu order: an entry with a submenu gives that submenu's items in
    // its place, and an entry without data, such as a separator, is left out.
    QList<QAction*> aiItems(QMenu& menu)
    {
        QList<QAction*> items;
        for (QAction* action : menu.actions()) {
            if (action->menu())
                items += aiItems(*action->menu());
            else if (action->data().isValid())
                items.append(action);
        }
        return items;
    }
};

TEST(EditorPaneAI, EveryItemOfTheEditorsAISubmenuOpensTheRequestSheetForItsAction)
{
    PaneWithAssistant p;
    p.a.open(QStringLiteral("First line.\nSecond line.\n"));
    p.settle();
    p.text().setFocus();
    p.text().setSelectedRange(TextRange{0, 11});
    p.settle();

    std::unique_ptr<QMenu> menu(p.text().createContextMenu());
    QMenu* ai = menu->findChild<QAction*>(QStringLiteral("ai"))->menu();
    ASSERT_TRUE(ai);
    const QList<QAction*> items = p.aiItems(*ai);
    const QList<AITextAction> actions = AITextAction::allActions();
    // A wrong count stops the test here, since an empty list would pass the loop below without
    // checking anything.
    ASSERT_EQ(items.size(), 29);
    for (QAction* item : items) {
        // The data is the action's place in allActions(), so the range is checked before the list
        // is indexed.
        const int tag = item->data().toInt();
        SCOPED_TRACE(tag);
        ASSERT_TRUE(tag >= 0 && tag < actions.size());
        if (actions.at(tag) != AITextAction::customInstruction()) {
            EXPECT_EQ(item->text(), actions.at(tag).title());
        }
        item->trigger();
        p.a.f.runner.advance(0.2);
        p.settle();
        ASSERT_TRUE(p.a.ai().draft());
        EXPECT_EQ(p.a.ai().draft()->action, actions.at(tag));
        // The tab's own selection is what the request works on.
        EXPECT_EQ(p.a.ai().draft()->selectionRange, (DocumentTextRange{0, 11}));
        ASSERT_TRUE(p.requestSheet());
        EXPECT_EQ(p.requestSheet()->draft(), p.a.ai().draft());
        // The next item must start without a draft or a sheet, or it could pass on what this one
        // left behind.
        p.a.ai().cancelDraft();
        p.settle();
        EXPECT_FALSE(p.requestSheet());
    }

    menu->findChild<QAction*>(QStringLiteral("aiSettings"))->trigger();
    EXPECT_EQ(p.settingsWindows, 1);
}

TEST(EditorPaneAI, TheToolbarPanelStartsItsActionAMomentLaterOnTheRangeItWasGiven)
{
    PaneWithAssistant p;
    p.a.open(QStringLiteral("Alpha beta gamma.\n"));
    p.settle();
    // The toolbar is made when a selection first shows it.
    p.text().setFocus();
    p.text().setSelectedRange(TextRange{6, 4});
    p.settle();
    FloatingFormatToolbar* toolbar = p.pane->floatingToolbar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_TRUE(toolbar->button(QStringLiteral("ai.menu.title"))->isEnabled()) << "the workspace has an assistant";
    toolbar->setSelection({6, 4});
    toolbar->setAIActionPanelVisible(true);
    toolbar->actionButton(QStringLiteral("polish"))->click();
    // The start is held to a narrow window: nothing at 0.11, and the next 0.01 brings the time to
    // 0.12, where the pause is over. The extra 0.18 leaves room for what follows.
    p.a.f.runner.advance(0.11);
    EXPECT_FALSE(p.a.ai().draft());
    p.a.f.runner.advance(0.01 + 0.18);
    p.settle();
    ASSERT_TRUE(p.a.ai().draft());
    EXPECT_EQ(p.a.ai().draft()->action, AITextAction::polish());
    EXPECT_EQ(p.a.ai().draft()->selectionInput, QStringLiteral("beta"));
    EXPECT_TRUE(p.requestSheet());
}

TEST(EditorPaneAI, TheReviewMenuWaitsForATabAndStartsWholeDocumentActions)
{
    PaneWithAssistant p;
    auto* review = qobject_cast<ShortcutMenuButton*>(
        p.pane->markdownShortcutBar()->button(QStringLiteral("ai.action.reviewTools")));
    ASSERT_TRUE(review);
    EXPECT_FALSE(review->isEnabled());

    p.a.open(QStringLiteral("# Notes\n\nBody text.\n"));
    p.settle();
    EXPECT_TRUE(review->isEnabled());
    QStringList names;
    // Separators are recorded as "-", so the comparison covers the grouping as well as the order.
    for (QAction* item : review->menu()->actions())
        names.append(item->isSeparator() ? QStringLiteral("-") : item->objectName());
    QStringList expected;
    for (const AITextAction& action : AITextAction::reviewActions())
        expected.append(action.id());
    expected.append(QStringLiteral("-"));
    for (const AITextAction& action : AITextAction::documentActions())
        expected.append(action.id());
    expected += {QStringLiteral("-"), QStringLiteral("ai.settings.open")};
    EXPECT_EQ(names, expected);

    const AITextAction summarize = AITextAction::document(AIDocumentCommand::summarize);
    review->menu()->findChild<QAction*>(summarize.id())->trigger();
    p.a.f.runner.advance(0.2);
    p.settle();
    ASSERT_TRUE(p.a.ai().draft());
    EXPECT_EQ(p.a.ai().draft()->action, summarize);
    EXPECT_EQ(p.a.ai().draft()->scope(), AIRequestScope::fullDocument);
    EXPECT_TRUE(p.requestSheet());

    review->menu()->findChild<QAction*>(QStringLiteral("ai.settings.open"))->trigger();
    EXPECT_EQ(p.settingsWindows, 1);
}

} // namespace
} // namespace lumaroo
