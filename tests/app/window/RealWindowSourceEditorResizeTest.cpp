// The window made taller and shorter with a long document open in the source editor: the text moves to the
// new top inset without its layout starting over, and typing and saving afterwards reach the document, the
// editor and the file alike.

#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "support/AppFixture.h"
#include "support/VisualWindowSteps.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::AppFixture;

QByteArray longDocument(int sections)
{
    QByteArray text;
    for (int i = 0; i < sections; ++i) {
        text += "## Section " + QByteArray::number(i) + "\n\n";
        for (int line = 0; line < 8; ++line)
            text += "Line " + QByteArray::number(line) + " of section " + QByteArray::number(i) +
                    ", a paragraph long enough to take a line of its own.\n";
        text += "\n- an item with *emphasis*\n- and one with `code`\n\n";
    }
    return text;
}

TEST(RealWindowSourceEditorResize, ATallerWindowMovesTheTextWithoutLayingItOutAgainAndTypingStillLands)
{
    AppFixture f;
    const QByteArray bytes = longDocument(2000);
    const QString path = f.openFile(QStringLiteral("long.md"), bytes);
    MarkdownNSTextView* view = f.editorView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(AppFixture::waitFor([&] { return view->rawText() == QString::fromUtf8(bytes); }));
    f.window().resize(1200, 560);
    QCoreApplication::processEvents();
    // The background layout runs to the end of the text.
    ASSERT_TRUE(AppFixture::waitFor([&] { return view->isLaidOutCompletely(); }));
    test::keepPicture(&f.window(), QStringLiteral("source-editor-before-resize.png"));
    const qreal topBefore = view->typography().insets.top();
    const QTextFrameFormat frame = view->document()->rootFrame()->frameFormat();
    const QTextLayout* far = view->document()->lastBlock().previous().layout();
    const QPointF farPosition = far->position();

    f.window().resize(1200, 900);
    ASSERT_TRUE(AppFixture::waitFor([&] { return view->typography().insets.top() != topBefore; }));
    const qreal top = view->typography().insets.top();
    EXPECT_GT(top, topBefore);
    // The layout kept its margins and its lines; the first line sits at the new inset.
    EXPECT_EQ(view->document()->rootFrame()->frameFormat(), frame);
    EXPECT_EQ(far->position(), farPosition);
    EXPECT_TRUE(view->isLaidOutCompletely());
    view->setVerticalScrollOffset(0);
    QCoreApplication::processEvents();
    EXPECT_NEAR(view->blockBoundingRect(0).top(), top, 0.5);
    test::keepPicture(&f.window(), QStringLiteral("source-editor-after-resize.png"));

    // A click on the first line's start and typing: the keys land there, in the editor, the document and the file.
    QTextCursor start(view->document());
    const QRect caret = view->cursorRect(start);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(caret.left() + 1, caret.center().y()));
    ASSERT_EQ(view->selectedRange(), (TextRange{0, 0}));
    f.typeKeys(QStringLiteral("New "));
    const QString expected = QStringLiteral("New ") + QString::fromUtf8(bytes);
    EXPECT_EQ(view->rawText(), expected);
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() == expected; }));
    QAction* save = f.menuAction(QStringLiteral("save:"));
    ASSERT_NE(save, nullptr);
    save->trigger();
    EXPECT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == expected.toUtf8(); }));
}

} // namespace
} // namespace lumaroo
