// Where undo and redo of the prototype's page go: to the view's journal undo manager and from there to the
// controller's history step, never to the engine's own editing history.

#include "editor/alternate/web/WebProbeHarness.h"

#include "editor/alternate/WebVisualProbePage.h"
#include "editor/alternate/WebVisualProbeUndoManager.h"
#include "editor/alternate/WebVisualProbeWebView.h"
#include "support/WebEngineTestSupport.h"

#include <QSignalSpy>
#include <QUuid>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::WebProbeHarness;

TEST(WebVisualUndoRouting, AManagerWithoutOwnerCanDoNothing)
{
    WebVisualProbeUndoManager manager;
    EXPECT_EQ(manager.owner(), nullptr);
    EXPECT_FALSE(manager.canUndo());
    EXPECT_FALSE(manager.canRedo());
    manager.undo();
    manager.redo();

    // An owner that goes away leaves the manager as if it never had one.
    auto* controller =
        new WebVisualEditingController(MarkdownEditingSession::untitled(QUuid::createUuid(), QStringLiteral("x")),
                                       QUrl(QStringLiteral("lumaroo-visual:/")));
    manager.setOwner(controller);
    EXPECT_EQ(manager.owner(), controller);
    EXPECT_FALSE(manager.canUndo()); // never loaded: not ready
    delete controller;
    EXPECT_EQ(manager.owner(), nullptr);
    manager.undo();
    EXPECT_FALSE(manager.canRedo());
}

// Types into an editable element of the page's own world and triggers Undo; Select All after it shows that the
// page has handled the command before its text is read.
QString textAfterTypingAndUndo(QWebEnginePage& page)
{
    test::evaluate(page, QStringLiteral("document.body.innerHTML = '<div id=\"box\" contenteditable>start</div>'; "
                                        "const box = document.getElementById('box'); box.focus(); "
                                        "getSelection().collapse(box, 1); document.execCommand('insertText', false, "
                                        "' typed'); true"));
    EXPECT_EQ(test::evaluate(page, QStringLiteral("document.getElementById('box').textContent")).toString(),
              QStringLiteral("start typed"));
    page.triggerAction(QWebEnginePage::Undo);
    page.triggerAction(QWebEnginePage::SelectAll);
    EXPECT_TRUE(test::waitUntil(page, QStringLiteral("getSelection().toString() === "
                                                     "document.getElementById('box').textContent")));
    return test::evaluate(page, QStringLiteral("document.getElementById('box').textContent")).toString();
}

TEST(WebVisualUndoRouting, TheEnginesOwnUndoNeverRuns)
{
    // What the engine's undo would do to the same page: take the typing back.
    {
        QWebEngineView plain;
        QWebEnginePage& page = *plain.page();
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        plain.setHtml(QStringLiteral("<html><body></body></html>"));
        ASSERT_TRUE(loaded.wait(30000));
        ASSERT_EQ(loaded.first().value(0), QVariant(true));
        plain.show();
        ASSERT_EQ(textAfterTypingAndUndo(page), QStringLiteral("start"));
    }
    WebProbeHarness harness(QStringLiteral("text\n"));
    ASSERT_TRUE(harness.waitUntilReady());
    WebVisualProbeWebView& view = *harness.probe().webView();
    view.setJournalUndoManager(nullptr);
    harness.probe().show();
    EXPECT_EQ(view.journalUndoManager(), nullptr);
    EXPECT_EQ(textAfterTypingAndUndo(*harness.probe().page()), QStringLiteral("start typed"));
    EXPECT_EQ(harness.calledMethods(), QStringList({QStringLiteral("load")}));
}

TEST(WebVisualUndoRouting, TheProbeWiresItsManagerToItsController)
{
    WebProbeHarness harness(QStringLiteral("text\n"));
    WebVisualProbe& probe = harness.probe();
    ASSERT_NE(probe.undoManager(), nullptr);
    EXPECT_EQ(probe.undoManager()->owner(), probe.controller());
    EXPECT_EQ(probe.webView()->journalUndoManager(), probe.undoManager());
    EXPECT_EQ(probe.controller()->undoProxy(), probe.undoManager());
    EXPECT_EQ(probe.controller()->webView(), probe.webView());
    EXPECT_EQ(probe.webView()->page(), probe.page());
}

} // namespace
} // namespace lumaroo
