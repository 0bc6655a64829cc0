// The visual editor's clipboard in the real window: Ctrl+V of text and of an image reaching the file and the
// asset folder, and Ctrl+C and Ctrl+X of a selection holding an image writing its Markdown.

#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/MacWorkspaceVisualHost.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/VisualWindowSteps.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorPane.h"
#include "ui/pane/MacExperimentalEditorRouteHost.h"
#include "workspace/core/MarkdownWorkspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;
using test::activeRouteHost;
using test::activeVisualView;
using test::chooseEditorMode;
using test::clickAfterInVisualEditor;
using Route = MacExperimentalEditorRoute;

void chooseVisualMode(AppFixture& f)
{
    chooseEditorMode(f, Route::visual);
    ASSERT_TRUE(AppFixture::waitFor([&] { return QApplication::focusWidget() == activeVisualView(f); }))
        << "the visual editor never took the focus";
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
    clickAfterInVisualEditor(f, QStringLiteral("Hello"));

    auto* data = new QMimeData;
    data->setText(QStringLiteral(", **bold**\r\nnew line"));
    QApplication::clipboard()->setMimeData(data);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(activeVisualView(f)->rawText(), QStringLiteral("Hello, bold\nnew line world.\n"));
    saveAndExpect(path, "Hello, **bold**\nnew line world.\n");
    EXPECT_EQ(activeRouteHost(f).route()->effectiveRoute(), Route::visual);
}

TEST(RealWindowVisualPaste, CtrlVOfAnImageStoresItInTheAssetFolderAndReferencesIt)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("note.md"), "Before\n\nAfter\n");
    chooseVisualMode(f);
    clickAfterInVisualEditor(f, QStringLiteral("Before"));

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

TEST(RealWindowVisualPaste, AnImageFileDroppedOnTheVisualEditorIsStoredAndReferencedWhereItLands)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("note.md"), "Before\n\nAfter\n");
    chooseVisualMode(f);
    const QString picture = f.folder.filePath(QStringLiteral("shot.png"));
    QImage image(6, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(picture));

    MacVisualWorkspaceTextView* view = activeVisualView(f);
    ASSERT_NE(view, nullptr);
    QTextCursor at = view->document()->find(QStringLiteral("After"));
    ASSERT_FALSE(at.isNull());
    at.setPosition(at.selectionStart());
    const QPointF point = view->cursorRect(at).center();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(picture)});
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted()) << "the editor refused an image file";
    QDragMoveEvent move(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());

    const QDir assets(f.folder.filePath(QStringLiteral("note.assets")));
    ASSERT_TRUE(AppFixture::waitFor([&] { return assets.exists(QStringLiteral("shot.png")); }));
    EXPECT_EQ(QImage(assets.filePath(QStringLiteral("shot.png"))).size(), QSize(6, 2));
    saveAndExpect(path, "Before\n\n![shot](note.assets/shot.png)\nAfter\n");
}

TEST(RealWindowVisualPaste, CtrlCAndCtrlXOfASelectionWithAnImageWriteItsMarkdown)
{
    AppFixture f;
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    picture.save(f.folder.filePath(QStringLiteral("pic.png")));
    const QString path = f.openFile(QStringLiteral("note.md"), "One ![pic](pic.png) two\n");
    chooseVisualMode(f);
    MacVisualWorkspaceTextView* view = activeVisualView(f);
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
