/*
 * Drives lists, quotes and a task box in a mounted visual editor with real key presses, a mouse
 * click and context menu items, and compares the Markdown source after each step. The small
 * fixture places the caret by displayed text, triggers menu items and checks document, display,
 * route and errors together. The steps of the first test build on one another: each starts from
 * the document and caret the step before left behind. The second test covers the opposite outcome,
 * a list edit that is refused and hands the tab to the source editor.
 */
#include "editor/visual/MacWorkspaceVisualHost.h"

#include "editor/source/MarkdownTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/VisualHostFixture.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/visual/MacEditorRouteController.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace lumaroo {
namespace {

using Route = MacExperimentalEditorRoute;

// Adds caret, menu and checking helpers to the shared fixture. They all go through the host's text
// view, so switchToVisual() has to run before any of them is called.
struct StructureFixture : VisualHostFixture {
    explicit StructureFixture(const QString& text) : VisualHostFixture(text) {}

    MacVisualWorkspaceTextView& view() const { return *host->textView(); }

    // Searches the displayed text, not the Markdown source, and takes the first match, so the text
    // passed in must be unique up to the intended place. The ASSERT leaves only this helper when
    // it fails, which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    void caretAfter(const QString& text)
    {
        const qsizetype at = view().rawText().indexOf(text);
        ASSERT_GE(at, 0) << text.toStdString();
        view().setSelectedRange(TextRange{at + text.size(), 0});
    }

    // The document holds `expected`, the editor shows its projection, and the tab stays in the visual editor.
    void expectDocument(const QString& expected, const char* step)
    {
        // Queued work runs first, so a route change or error that arrives one event turn late is
        // still caught by the checks below.
        QApplication::processEvents();
        EXPECT_EQ(documentText(), expected) << step;
        EXPECT_EQ(view().rawText(), MarkdownVisualProjection(expected).displayText.flat()) << step;
        EXPECT_EQ(route->effectiveRoute(), Route::visual) << step;
        EXPECT_TRUE(hostErrors.isEmpty()) << step << ": " << hostErrors.join(u'|').toStdString();
    }

    // Builds a fresh context menu for each call, so the enabled states belong to the current
    // caret. Items are found by object name, which does not depend on the interface language. A
    // missing or disabled item is a fatal failure.
    void pick(const char* name)
    {
        // The menu owns its actions here and has to live until trigger() has returned; the early
        // return then destroys it.
        std::unique_ptr<QMenu> menu(view().createContextMenu());
        for (QAction* action : menu->actions()) {
            if (action->objectName() == QLatin1String(name)) {
                ASSERT_TRUE(action->isEnabled()) << name;
                action->trigger();
                return;
            }
        }
        FAIL() << "no item " << name;
    }
};

TEST(MacWorkspaceVisualHostStructure, KeysClicksAndMenuItemsEditListsAndQuotesAsOneFormattingEditEach)
{
    StructureFixture f(QStringLiteral("Intro\n\n- one\n- two\n- [ ] task\n\n> quoted\n"));
    f.switchToVisual();
    ASSERT_EQ(f.route->effectiveRoute(), Route::visual);
    f.view().setFocus();

    ASSERT_NO_FATAL_FAILURE(f.caretAfter(QStringLiteral("one")));
    QTest::keyClick(&f.view(), Qt::Key_Return);
    f.expectDocument(QStringLiteral("Intro\n\n- one\n- \n- two\n- [ ] task\n\n> quoted\n"), "Return");
    // No caret is set here: the text lands in the new item only if Return left the caret there.
    QTest::keyClicks(&f.view(), QStringLiteral("half"));
    f.expectDocument(QStringLiteral("Intro\n\n- one\n- half\n- two\n- [ ] task\n\n> quoted\n"), "typing");
    QTest::keyClick(&f.view(), Qt::Key_Tab);
    f.expectDocument(QStringLiteral("Intro\n\n- one\n  - half\n- two\n- [ ] task\n\n> quoted\n"), "Tab");
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so a plain Key_Tab with Shift
    // would not imitate the real key.
    QTest::keyClick(&f.view(), Qt::Key_Backtab, Qt::ShiftModifier);
    f.expectDocument(QStringLiteral("Intro\n\n- one\n- half\n- two\n- [ ] task\n\n> quoted\n"), "Shift+Tab");
    // And in again, for the refusal below.
    QTest::keyClick(&f.view(), Qt::Key_Tab);
    f.expectDocument(QStringLiteral("Intro\n\n- one\n  - half\n- two\n- [ ] task\n\n> quoted\n"), "Tab again");

    // The first item has nothing to nest under: the key does nothing and says nothing.
    ASSERT_NO_FATAL_FAILURE(f.caretAfter(QStringLiteral("one")));
    QTest::keyClick(&f.view(), Qt::Key_Tab);
    f.expectDocument(QStringLiteral("Intro\n\n- one\n  - half\n- two\n- [ ] task\n\n> quoted\n"), "Tab on the first");

    // A click on the task box.
    const qsizetype box = f.view().rawText().indexOf(QChar(0x2610));
    ASSERT_GE(box, 0);
    // A caret rectangle marks an edge between characters, so the middle of the box lies halfway
    // between the carets before and after it. Those rectangles are in viewport coordinates, and
    // the click therefore goes to the viewport.
    QTextCursor left(f.view().document());
    left.setPosition(int(box));
    QTextCursor right(f.view().document());
    right.setPosition(int(box + 1));
    QTest::mouseClick(f.view().viewport(), Qt::LeftButton, {},
                      QPoint((f.view().cursorRect(left).center().x() + f.view().cursorRect(right).center().x()) / 2,
                             f.view().cursorRect(left).center().y()));
    f.expectDocument(QStringLiteral("Intro\n\n- one\n  - half\n- two\n- [x] task\n\n> quoted\n"), "task click");

    // The quote through the context menu, then Return at its end.
    ASSERT_NO_FATAL_FAILURE(f.caretAfter(QStringLiteral("quoted")));
    ASSERT_NO_FATAL_FAILURE(f.pick("indentQuote"));
    f.expectDocument(QStringLiteral("Intro\n\n- one\n  - half\n- two\n- [x] task\n\n> > quoted\n"), "Indent Quote");
    // The caret is not set again, so this also needs the indent to have left it inside the quote.
    ASSERT_NO_FATAL_FAILURE(f.pick("outdentQuote"));
    f.expectDocument(QStringLiteral("Intro\n\n- one\n  - half\n- two\n- [x] task\n\n> quoted\n"), "Outdent Quote");
    ASSERT_NO_FATAL_FAILURE(f.caretAfter(QStringLiteral("quoted")));
    QTest::keyClick(&f.view(), Qt::Key_Return);
    f.expectDocument(QStringLiteral("Intro\n\n- one\n  - half\n- two\n- [x] task\n\n> quoted\n> \n"),
                     "Return in the quote");
}

TEST(MacWorkspaceVisualHostStructure, AListOnlyTheSourceCanChangeSendsTheTabToTheSourceEditor)
{
    // Splitting an item above its children would move them: only the source editor can say where to.
    StructureFixture f(QStringLiteral("- onetwo\n  - child\n"));
    f.switchToVisual();
    ASSERT_EQ(f.route->effectiveRoute(), Route::visual);
    // The caret stands between "one" and "two". A split would leave "- one" childless and put
    // "child" under "- two".
    ASSERT_NO_FATAL_FAILURE(f.caretAfter(QStringLiteral("one")));
    QTest::keyClick(&f.view(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(f.route->effectiveRoute(), Route::source);
    EXPECT_EQ(f.w.status().statusMessage(), localizedString(QStringLiteral("visual.list.useSource")));
    // The refusal is complete: no part of the split has reached the document when the source
    // editor takes over.
    EXPECT_EQ(f.documentText(), QStringLiteral("- onetwo\n  - child\n"));
}

} // namespace
} // namespace lumaroo
