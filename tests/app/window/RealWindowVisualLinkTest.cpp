// The link button with the visual editor in front: the link-target dialog opens over the window, and the address
// typed there reaches the document and, once saved, the file.

#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/MacWorkspaceVisualHost.h"
#include "editor/visual/links/MacLinkAddressField.h"
#include "editor/visual/links/MacLinkTargetEditorController.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/VisualWindowSteps.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorPane.h"
#include "ui/pane/MacExperimentalEditorRouteHost.h"
#include "ui/shortcuts/MarkdownShortcutBar.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTextDocument>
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

// Searches all descendants of the window and skips hidden ones, so a dialog that has closed but
// not yet been deleted counts as gone. The test relies on that twice: it waits for a result to
// learn that the dialog opened, and for null to learn that it closed.
MacLinkTargetEditorController* shownLinkDialog(AppFixture& f)
{
    for (MacLinkTargetEditorController* dialog : f.window().findChildren<MacLinkTargetEditorController*>()) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

TEST(RealWindowVisualLink, TheLinkButtonOpensTheDialogAndTheNewAddressReachesTheFile)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("note.md"), "See [the docs](a.md) here.\n");
    chooseEditorMode(f, Route::visual);
    // Puts the caret inside the label "the docs" with nothing selected, so the button has to find
    // the link around the caret; the field showing a.md below proves that it did.
    clickAfterInVisualEditor(f, QStringLiteral("the d"));

    auto* linkButton =
        f.content().editorPane()->markdownShortcutBar()->findChild<QToolButton*>(QStringLiteral("format.link"));
    ASSERT_NE(linkButton, nullptr);
    // A click on a hidden or disabled button would do nothing, and the failure would then look
    // like a dialog that never opened.
    ASSERT_TRUE(linkButton->isVisible() && linkButton->isEnabled());
    QTest::mouseClick(linkButton, Qt::LeftButton);

    ASSERT_TRUE(AppFixture::waitFor([&] { return shownLinkDialog(f) != nullptr; })) << "no link dialog opened";
    MacLinkTargetEditorController* dialog = shownLinkDialog(f);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->windowTitle(), localizedString(QStringLiteral("visual.link.title")));
    EXPECT_EQ(dialog->addressField()->text(), QStringLiteral("a.md"));
    test::keepPicture(dialog, QStringLiteral("visual-link-dialog.png"));

    MacLinkAddressField* field = dialog->addressField();
    // Selects the address already in the field, so that the typing replaces a.md instead of adding
    // to it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("https://example.com/guide"));
    QTest::keyClick(field, Qt::Key_Return);

    ASSERT_TRUE(AppFixture::waitFor([&] { return shownLinkDialog(f) == nullptr; })) << "the dialog stayed open";
    // Only the destination changes; the label and the words around the link stay. The visual
    // editor's own text, checked below, holds the label without brackets or address.
    EXPECT_EQ(f.tabs().activeSession().text(), QStringLiteral("See [the docs](https://example.com/guide) here.\n"));
    EXPECT_EQ(f.status().statusMessage(), localizedString(QStringLiteral("visual.link.updated")));
    EXPECT_EQ(activeVisualView(f)->rawText(), QStringLiteral("See the docs here.\n"));

    // The focus may not be back in a widget right after the dialog closes, and keyClick() needs
    // one, so the visual editor stands in when there is none.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : activeVisualView(f);
    QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(AppFixture::waitFor([&] {
        return test::readFileBytes(path) == "See [the docs](https://example.com/guide) here.\n";
    })) << test::readFileBytes(path).toStdString();
}

} // namespace lumaroo
