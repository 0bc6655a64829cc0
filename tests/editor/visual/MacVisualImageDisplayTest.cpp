#include "VisualSurfaceHarness.h"

#include "editor/visual/images/MacVisualImagePresentation.h"
#include "editor/visual/images/MacVisualImageQuickLook.h"
#include "editor/visual/images/MacVisualRemoteImageLoader.h"
#include "editor/visual/images/VisualImageObject.h"
#include "images/ImageTestFiles.h"
#include "images/ScriptedHttpServer.h"
#include "support/TemporaryDirectory.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Lets the thumbnail queue finish and the refreshes it asks for run.
void settle(MacVisualNativeSurface& surface)
{
    for (int round = 0; round < 4; ++round) {
        surface.imagePresentation().waitForJobs();
        QApplication::processEvents();
    }
}

qsizetype objectIndex(const MacVisualNativeSurface& surface, const QString& text, int occurrence)
{
    int seen = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (surface.isImageAttachment(i) && seen++ == occurrence)
            return i;
    }
    return -1;
}

// "pic.png" in the folder: 60 × 40 red pixels.
bool writeRedPicture(const test::TemporaryDirectory& folder)
{
    QFile file(folder.filePath(QStringLiteral("pic.png")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImage red(60, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    return file.write(ImageTestFiles::encoded(red, "png")) > 0;
}

// The text's visual editor, reading images relative to the folder, shown at 600 × 400.
std::shared_ptr<VisualSurfaceHarness> shownOver(const test::TemporaryDirectory& folder, const QString& text)
{
    auto harness = VisualSurfaceHarness::make(text);
    harness->surface().setImageResourceContext({QUrl::fromLocalFile(folder.path() + u'/'), {}, 0});
    harness->view().resize(600, 400);
    harness->view().show();
    QApplication::processEvents();
    return harness;
}

TEST(MacVisualImageDisplay, ImagesInViewShowTheirThumbnailOrAPlaceholderWithoutChangingTheText)
{
    test::TemporaryDirectory folder;
    ASSERT_TRUE(writeRedPicture(folder));
    auto harness = shownOver(folder, QStringLiteral("Text ![alt](pic.png) and\n\n![](missing.png)\n"));
    MacVisualNativeSurface& surface = harness->surface();
    MacVisualWorkspaceTextView& view = harness->view();
    const quint64 generation = surface.generation();
    settle(surface);

    const QString text = view.rawText();
    const qsizetype picture = objectIndex(surface, text, 0);
    const qsizetype missing = objectIndex(surface, text, 1);
    ASSERT_GE(missing, 0);
    // A busy machine may take more than a few turns to decode the thumbnail; until then the placeholder stands.
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired() && surface.attachmentRect(picture)->height() >= 60;)
        settle(surface);
    // The rectangle is the object's line: as wide as the object and at least as high.
    EXPECT_EQ(surface.attachmentRect(picture)->width(), 60);
    EXPECT_GE(surface.attachmentRect(picture)->height(), 40);
    EXPECT_LT(surface.attachmentRect(picture)->height(), 60);
    EXPECT_EQ(surface.attachmentRect(missing)->width(), 480);
    EXPECT_GE(surface.attachmentRect(missing)->height(), 64);
    EXPECT_EQ(surface.generation(), generation) << "a thumbnail's arrival changes no character";
    EXPECT_TRUE(surface.makeSurfaceContentSnapshot().isSettled());
    EXPECT_EQ(view.rawText(), surface.displayBaseline());

    const QImage shot = view.viewport()->grab().toImage();
    if (qEnvironmentVariableIsSet("LUMAROO_VISUAL_SCREENSHOT"))
        shot.save(qEnvironmentVariable("LUMAROO_VISUAL_SCREENSHOT") + QStringLiteral("images.png"));
    const QPointF centre = surface.attachmentRect(picture)->center() - QPointF(0, view.verticalScrollBar()->value());
    EXPECT_EQ(shot.pixelColor(centre.toPoint()), QColor(Qt::red));

    // At a larger font size the placeholder's box grows with it.
    surface.setRequestedFontSize(24);
    settle(surface);
    EXPECT_GE(surface.attachmentRect(missing)->height(), 96);
    EXPECT_GT(surface.attachmentRect(missing)->width(), 480);
    EXPECT_EQ(surface.attachmentRect(picture)->width(), 60);
}

// The text engine may ask an image for its size again without breaking its line anew (it shapes text again that
// it had let go of). A thumbnail measured that way, before the refresh that follows its arrival, must still give
// its line the thumbnail's height.
TEST(MacVisualImageDisplay, AThumbnailMeasuredOutsideALayoutStillResizesItsLine)
{
    test::TemporaryDirectory folder;
    ASSERT_TRUE(writeRedPicture(folder));
    auto harness = shownOver(folder, QStringLiteral("Text ![alt](pic.png) and\n"));
    MacVisualNativeSurface& surface = harness->surface();
    MacVisualWorkspaceTextView& view = harness->view();
    const qsizetype picture = objectIndex(surface, view.rawText(), 0);
    ASSERT_GE(picture, 0);
    ASSERT_GE(surface.attachmentRect(picture)->height(), 60) << "the placeholder stands until the thumbnail comes";

    // The thumbnail arrives; before the refresh it asks for runs, the engine measures the image on its own.
    surface.imagePresentation().waitForJobs();
    ASSERT_NE(surface.imagePresentation().cachedImage(QStringLiteral("pic.png")), nullptr);
    QTextCursor at(view.document());
    at.setPosition(int(picture) + 1);
    const QTextCharFormat format = at.charFormat();
    auto* handler =
        dynamic_cast<VisualImageObject*>(view.document()->documentLayout()->handlerForObject(format.objectType()));
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->intrinsicSize(view.document(), int(picture), format), QSizeF(60, 40));

    settle(surface);
    EXPECT_EQ(surface.attachmentRect(picture)->width(), 60);
    EXPECT_LT(surface.attachmentRect(picture)->height(), 60);
}

TEST(MacVisualImageDisplay, AWebImageArrivesFromTheNetworkAndOneThatFailsSaysWhy)
{
    test::ScriptedHttpServer server;
    server.route(QStringLiteral("/picture.png"), test::ScriptedHttpServer::image());
    server.route(QStringLiteral("/gone.png"), test::ScriptedHttpServer::Route{404, {}, QByteArray("gone")});
    const QString source = QStringLiteral("![web](%1) and ![gone](%2)\n")
                               .arg(server.url(QStringLiteral("/picture.png")).toString(),
                                    server.url(QStringLiteral("/gone.png")).toString());
    auto harness = VisualSurfaceHarness::make(source);
    MacVisualNativeSurface& surface = harness->surface();
    MacVisualWorkspaceTextView& view = harness->view();
    view.resize(600, 300);
    view.show();
    QApplication::processEvents();
    const QString text = view.rawText();
    const qsizetype picture = objectIndex(surface, text, 0);
    const qsizetype gone = objectIndex(surface, text, 1);
    // The downloads are answered from this thread's event loop.
    QTRY_VERIFY_WITH_TIMEOUT(
        surface.imagePresentation().pendingCount() == 0 && surface.attachmentRect(picture)->width() < 100, 10000);
    settle(surface);
    EXPECT_EQ(surface.attachmentRect(picture)->width(), 6);
    EXPECT_EQ(surface.attachmentRect(gone)->width(), 480);
    const auto failed = surface.imagePresentation().cachedImage(server.url(QStringLiteral("/gone.png")).toString());
    ASSERT_TRUE(failed);
    EXPECT_EQ(std::get<MacVisualImagePlaceholder>(failed->value), MacVisualImagePlaceholder::remote);
    // The process's loader stops with its thread before the application object goes, as the application's exit does.
    MacVisualRemoteImageLoader::shared().shutDown();
}

// As the editor's host wires it: a double click on an image opens it in its own window, and another replaces it.
TEST(MacVisualImageDisplay, ADoubleClickOpensAnImageWindowAndASecondReplacesIt)
{
    test::TemporaryDirectory folder;
    for (const QString& name : {QStringLiteral("one.png"), QStringLiteral("two.png")}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ImageTestFiles::pngBytes(60, 40));
    }
    auto harness = VisualSurfaceHarness::make(QStringLiteral("![first](one.png)\n\n![second](two.png)\n"));
    MacVisualNativeSurface& surface = harness->surface();
    MacVisualWorkspaceTextView& view = harness->view();
    surface.setImageResourceContext({QUrl::fromLocalFile(folder.path() + u'/'), {}, 0});
    MacVisualImageQuickLook quickLook;
    surface.onOpenImage = [&](const MarkdownVisualProjection::Image& image,
                              const MacVisualImageResourceContext& context) {
        quickLook.presentImageQuickLook(image, context, &view);
    };
    view.resize(600, 400);
    view.show();
    QApplication::processEvents();
    settle(surface);
    const QString text = view.rawText();
    const auto pointOf = [&](qsizetype index) {
        return (surface.attachmentRect(index)->center() - QPointF(0, view.verticalScrollBar()->value())).toPoint();
    };

    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(objectIndex(surface, text, 0)));
    ASSERT_NE(quickLook.activeSession(), nullptr);
    QPointer<MacVisualImageWindow> first = quickLook.activeSession()->window();
    EXPECT_EQ(first->windowTitle(), QStringLiteral("first"));

    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(objectIndex(surface, text, 1)));
    QApplication::processEvents();
    ASSERT_NE(quickLook.activeSession(), nullptr);
    EXPECT_EQ(quickLook.activeSession()->window()->windowTitle(), QStringLiteral("second"));
    EXPECT_FALSE(first && first->isVisible());
    EXPECT_EQ(view.rawText(), surface.displayBaseline());
}

} // namespace
} // namespace lumaroo
