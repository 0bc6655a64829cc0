#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/MacWorkspaceVisualHost.h"
#include "editor/visual/VisualHostFixture.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/visual/MacEditorRouteController.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Route = MacExperimentalEditorRoute;

// Left from the start of a task item's text steps into its marker "• ☐ ", whose inside has no place in the source.
// The caret may rest there: that is no error (the window would show it as unconfirmed input), and the document
// keeps the selection it had.
TEST(VisualTaskMarkerCaret, ArrowKeysIntoATaskMarkerAreNoErrorAndTheDocumentKeepsItsSelection)
{
    VisualHostFixture f(QStringLiteral("alpha\n\n- [x] kappa\n- plain\n"));
    MacVisualWorkspaceTextView& view = *f.switchToVisual().textView();
    view.setFocus();
    const qsizetype text = view.rawText().indexOf(QStringLiteral("kappa"));
    ASSERT_GT(text, 0);
    view.setSelectedRange(TextRange{text, 0});
    QApplication::processEvents();
    const DocumentTextRange atText = f.tab().selectedTextRange;
    EXPECT_EQ(atText, (DocumentTextRange{13, 0}));
    f.workspace.setStatusMessage(QString());
    for (int step = 1; step <= 3; ++step) {
        QTest::keyClick(&view, Qt::Key_Left);
        QApplication::processEvents();
        EXPECT_EQ(view.selectedRange(), (TextRange{text - step, 0}));
        EXPECT_TRUE(f.hostErrors.isEmpty()) << step << ": " << f.hostErrors.join(u'|').toStdString();
        EXPECT_EQ(f.tab().selectedTextRange, atText) << step;
    }
    // Return there is a list command that does not apply: nothing changes and nothing is said.
    QTest::keyClick(&view, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(f.documentText(), QStringLiteral("alpha\n\n- [x] kappa\n- plain\n"));
    EXPECT_TRUE(f.hostErrors.isEmpty()) << f.hostErrors.join(u'|').toStdString();
    EXPECT_TRUE(f.workspace.statusMessage().isEmpty()) << f.workspace.statusMessage().toStdString();
    EXPECT_EQ(f.route->effectiveRoute(), Route::visual);
    // Leaving the marker reports the selection again.
    QTest::keyClick(&view, Qt::Key_Left);
    QApplication::processEvents();
    EXPECT_TRUE(f.hostErrors.isEmpty());
    EXPECT_EQ(f.tab().selectedTextRange, (DocumentTextRange{7, 0}));
}

} // namespace
} // namespace lumaroo
