// The visual editor's clipboard in the real window: Ctrl+V of text and of an image reaching the file and the
// asset folder, and Ctrl+C and Ctrl+X of a selection holding an image writing its Markdown.

#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/MacWorkspaceVisualHost.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorPane.h"
#include "ui/pane/MacExperimentalEditorRouteHost.h"
#include "workspace/core/MarkdownWorkspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;
using Route = MacExperimentalEditorRoute;

MacExperimentalEditorRouteHost& activeHost(AppFixture& f)
{
    MacExperimentalEditorRouteHost* host = f.content().editorPane()->routeHost(*f.workspace().activeSessionID());
    EXPECT_NE(host, nullptr);
    return *host;
}

MacVisualWorkspaceTextView* visualView(AppFixture& f)
{
    auto* host = qobject_cast<MacWorkspaceVisualHost*>(activeHost(f).visualEditor());
    return host ? host->textView() : nullptr;
}

// Clicks the visual mode button as a writer does and waits until the visual editor is in front with the focus.
void chooseVisualMode(AppFixture& f)
{
    MacExperimentalEditorRouteHost& host = activeHost(f);
    QTest::mouseClick(host.visualModeButton(), Qt::LeftButton);
    ASSERT_TRUE(AppFixture::waitFor([&] {
        QWidget* shown = host.visualEditor();
        return host.route()->effectiveRoute() == Route::visual && shown && shown->isVisible() && visualView(f) &&
               QApplication::focusWidget() == visualView(f);
    })) << "the visual editor never took the tab";
}

// Puts the caret right after the first occurrence of `text` with a click.
void clickAfter(AppFixture& f, const QString& text)
{
    MacVisualWorkspaceTextView* view = visualView(f);
    ASSERT_NE(view, nullptr);
    QTextCursor found = view->document()->find(text);
    ASSERT_FALSE(found.isNull()) << text.toStdString();
    found.clearSelection();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(found).center());
    ASSERT_TRUE(AppFixture::waitFor([&] { return view->textCursor().position() == found.position(); }));
}

void saveAndExpect(const QString& path, const QByteArray& expected)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == expected; }))
        << test::readFileBytes(path).toStdString();
}

} // namespace

TEST(RealWindowVisualPaste, CtrlVOfTextReachesTheFileAsMarkdown)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("note.md"), "Hello world.\n");
    chooseVisualMode(f);
    clickAfter(f, QStringLiteral("Hello"));

    auto* data = new QMimeData;
    data->setText(QStringLiteral(", **bold**\r\nnew line"));
    QApplication::clipboard()->setMimeData(data);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(visualView(f)->rawText(), QStringLiteral("Hello, bold\nnew line world.\n"));
    saveAndExpect(path, "Hello, **bold**\nnew line world.\n");
    EXPECT_EQ(activeHost(f).route()->effectiveRoute(), Route::visual);
}

TEST(RealWindowVisualPaste, CtrlVOfAnImageStoresItInTheAssetFolderAndReferencesIt)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("note.md"), "Before\n\nAfter\n");
    chooseVisualMode(f);
    clickAfter(f, QStringLiteral("Before"));

    QImage image(7, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    auto* data = new QMimeData;
    data->setImageData(image);
    QApplication::clipboard()->setMimeData(data);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);

    const QDir assets(f.folder.filePath(QStringLiteral("note.assets")));
    ASSERT_TRUE(AppFixture::waitFor([&] { return assets.entryList(QDir::Files).size() == 1; }));
    const QString written = assets.entryList(QDir::Files).first();
    EXPECT_EQ(QImage(assets.filePath(written)).size(), QSize(7, 3));
    const QString expected = QStringLiteral("Before\n![") + localizedString(QStringLiteral("image.alt")) +
                             QStringLiteral("](note.assets/") + written + QStringLiteral(")\n\nAfter\n");
    saveAndExpect(path, expected.toUtf8());
}

TEST(RealWindowVisualPaste, CtrlCAndCtrlXOfASelectionWithAnImageWriteItsMarkdown)
{
    AppFixture f;
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    picture.save(f.folder.filePath(QStringLiteral("pic.png")));
    const QString path = f.openFile(QStringLiteral("note.md"), "One ![pic](pic.png) two\n");
    chooseVisualMode(f);
    MacVisualWorkspaceTextView* view = visualView(f);
    ASSERT_NE(view, nullptr);
    MacVisualNativeSurface* surface = view->surface.data();
    ASSERT_NE(surface, nullptr);
    qsizetype image = 0;
    while (image < view->textLength() && !surface->isImageAttachment(image))
        ++image;
    ASSERT_LT(image, view->textLength());

    // From the space before the image to the space after it.
    view->setSelectedRange({image - 1, 3});
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral(" ![pic](pic.png) "));
    EXPECT_EQ(QApplication::clipboard()->mimeData()->formats(), QStringList{QStringLiteral("text/plain")});

    QTest::keyClick(view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral(" ![pic](pic.png) "));
    saveAndExpect(path, "Onetwo\n");
}

} // namespace lumaroo
