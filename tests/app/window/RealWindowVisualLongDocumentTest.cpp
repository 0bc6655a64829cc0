// A document too long for the visual editor to style at once, switched to the visual editor in the real window:
// keys typed at once, while the rest of the display still waits for its styles, land where they were typed, in the
// editor, in the workspace and in the saved file.

#include "editor/source/MarkdownNSTextView.h"
#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "support/AppFixture.h"
#include "support/VisualWindowSteps.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;
using Route = MacExperimentalEditorRoute;

QString longSource()
{
    QString source;
    for (int k = 0; source.size() < MacVisualNativeSurface::styledAtOnceLimit * 2; ++k) {
        source += QStringLiteral("# Heading %1\n\nSome **bold** text and *slanted* words, paragraph %1 ends.\n\n"
                                 "- item one\n- item two\n\n> a quote %1\n\n")
                      .arg(k);
    }
    return source;
}

} // namespace

TEST(RealWindowVisualLongDocument, KeysTypedRightAfterTheSwitchLandWhereTyped)
{
    AppFixture f;
    const QString source = longSource();
    const QString path = f.openFile(QStringLiteral("long.md"), source.toUtf8());
    const qsizetype caret = source.indexOf(QStringLiteral("paragraph 400 ends")) + 10;
    f.editorView()->setFocus();
    f.editorView()->setSelectedRange(TextRange{caret, 0});
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().selectedTextRange.location == caret; }));

    test::chooseEditorMode(f, Route::visual);
    MacVisualWorkspaceTextView* view = test::activeVisualView(f);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->surface);
    ASSERT_FALSE(view->surface->styleBacklog().isEmpty()) << "the document was styled whole at once";

    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("xyz"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Top "));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);

    QString expected = source;
    expected.insert(caret, QStringLiteral("xyz"));
    expected.insert(2, QStringLiteral("Top "));
    EXPECT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == expected.toUtf8(); }))
        << "the saved file differs from what was typed";
    EXPECT_EQ(f.tabs().activeSession().text(), expected);
    EXPECT_TRUE(view->rawText().startsWith(QStringLiteral("Top Heading 0")));
    EXPECT_TRUE(view->rawText().contains(QStringLiteral("paragraph xyz400 ends")));
    EXPECT_TRUE(AppFixture::waitFor([&] { return view->surface && view->surface->styleBacklog().isEmpty(); }, 60'000))
        << "the rest of the display never got its styles";
}

} // namespace lumaroo
