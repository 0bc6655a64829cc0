// An image pasted or dropped into the visual editor shows at once, in the real window: the view does not scroll,
// and the image is asked for as soon as it is installed, as those present when the document opened are.

#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/VisualDisplayAttributes.h"
#include "editor/visual/images/MacVisualImagePresentation.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/Keyboard.h"
#include "support/VisualWindowSteps.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {

namespace {

using test::activeVisualView;
using test::AppFixture;
using Route = MacExperimentalEditorRoute;

// picture() fills with this color and pixelsOfPicture() looks for exact matches of it, so both
// must go through this one constant.
const QColor pictureColor(200, 40, 30);

// RGB32 has no alpha and PNG is lossless, so the color survives both the clipboard and the saved
// file unchanged. The test's pixel threshold repeats the size: 48 * 30 = 1440.
QImage picture()
{
    QImage image(48, 30, QImage::Format_RGB32);
    image.fill(pictureColor);
    return image;
}

// The destination of the first image the visual editor shows, or nothing.
std::optional<QString> shownImageDestination(MacVisualWorkspaceTextView& view)
{
    const QString& text = view.rawText();
    // Walks the blocks and, within each, the runs of equal character format. A fragment's position
    // counts from the start of the document, so it also serves as an index into the raw text. A
    // run counts as an image only when its format says so and the text holds the object
    // replacement character there.
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.objectType() == VisualDisplayAttributes::imageObject &&
                text.at(it.fragment().position()) == QChar::ObjectReplacementCharacter)
                return format.property(VisualDisplayAttributes::imageRecord)
                    .value<MarkdownVisualProjection::Image>()
                    .destination;
        }
    }
    return std::nullopt;
}

// False while there is no surface, while nothing is cached for the destination, and while the
// cached value is something other than a thumbnail, so it can be polled from before the read until
// it has succeeded.
bool hasThumbnail(MacVisualWorkspaceTextView& view, const QString& destination)
{
    if (!view.surface)
        return false;
    const auto cached = view.surface->imagePresentation().cachedImage(destination);
    return cached && std::holds_alternative<MacVisualImageThumbnail>(cached->value);
}

// Renders the viewport into an image and counts in device pixels. At a device pixel ratio above 1
// the same picture covers more of them, which is why the test asks for at least 1440 and not
// exactly that many.
int pixelsOfPicture(MacVisualWorkspaceTextView& view)
{
    const QImage shot = view.viewport()->grab().toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixelColor(x, y) == pictureColor)
                ++count;
        }
    }
    return count;
}

// Neither parameter is needed here; they keep the signature that Case::bringIn shares with
// dropFile.
void pasteWithKeys(AppFixture&, MacVisualWorkspaceTextView&)
{
    // Allocated on the heap because the clipboard takes ownership of the data.
    auto* data = new QMimeData;
    data->setImageData(picture());
    QApplication::clipboard()->setMimeData(data);
    test::pressKey(Qt::Key_V, Qt::ControlModifier);
}

// The ASSERT macros return from this helper only; the calling test runs on and then fails at its
// own wait for the stored file.
void dropFile(AppFixture& f, MacVisualWorkspaceTextView& view)
{
    const QString file = f.folder.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(picture().save(file));
    QTextCursor at = view.document()->find(QStringLiteral("After"));
    ASSERT_FALSE(at.isNull());
    // find() returns a cursor with "After" selected. Collapsing it to the start of the match makes
    // cursorRect() give the spot in front of the word, which is where the image has to land.
    at.setPosition(at.selectionStart());
    const QPointF point = view.cursorRect(at).center();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    // A drop is preceded by an enter and a move, as in a real drag. The events only point at the
    // data, which may live on the stack because sendEvent() returns after delivery.
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted()) << "the editor refused an image file";
    QDragMoveEvent move(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
}

} // namespace

TEST(RealWindowVisualImageLoading, APastedOrDroppedImageShowsWithoutScrolling)
{
    struct Case {
        const char* name;
        std::function<void(AppFixture&, MacVisualWorkspaceTextView&)> bringIn;
        // Takes the stored file's name because a pasted picture has none the test could know
        // beforehand, while the dropped file keeps shot.png.
        std::function<QString(const QString& stored)> expected;
    };
    const Case cases[] = {
        {"ctrl+v of an image", pasteWithKeys,
         [](const QString& stored) {
             // The caret stands after "Before", so the image starts a new line there and the blank
             // line before "After" stays as it was.
             return QStringLiteral("Before\n![") + localizedString(QStringLiteral("image.alt")) +
                    QStringLiteral("](note.assets/") + stored + QStringLiteral(")\n\nAfter\n");
         }},
        {"an image file dropped", dropFile,
         [](const QString&) { return QStringLiteral("Before\n\n![shot](note.assets/shot.png)\nAfter\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case starts with no asset folder, so the wait for exactly one
        // file cannot be met by the case before.
        AppFixture f;
        const QString path = f.openFile(QStringLiteral("note.md"), "Before\n\nAfter\n");
        test::chooseEditorMode(f, Route::visual);
        MacVisualWorkspaceTextView* view = activeVisualView(f);
        ASSERT_NE(view, nullptr);
        // The paste names no widget to receive its keys, so the visual editor must hold the focus
        // first.
        ASSERT_TRUE(AppFixture::waitFor([&] { return QApplication::focusWidget() == view; }));
        test::clickAfterInVisualEditor(f, QStringLiteral("Before"));
        // Read after the click, so that any scrolling the click causes is not blamed on the image.
        const int scrolled = view->verticalScrollBar()->value();

        c.bringIn(f, *view);
        const QDir assets(f.folder.filePath(QStringLiteral("note.assets")));
        // The list of a folder that does not exist yet is empty, so this may be polled before the
        // folder is made.
        ASSERT_TRUE(AppFixture::waitFor([&] { return assets.entryList(QDir::Files).size() == 1; }));
        ASSERT_TRUE(AppFixture::waitFor([&] { return shownImageDestination(*view).has_value(); }))
            << "the image never reached the visual editor";
        const QString destination = *shownImageDestination(*view);

        // Without a scroll or a resize the image is asked for, read and drawn in place of the loading box.
        EXPECT_TRUE(AppFixture::waitFor([&] { return hasThumbnail(*view, destination); }))
            << "the image stayed loading; requests made " << view->surface->imagePresentation().scheduledReadCount();
        // A cached thumbnail is not yet a drawn one, so the pixels get a wait of their own.
        EXPECT_TRUE(AppFixture::waitFor([&] { return pixelsOfPicture(*view) >= 48 * 30; }))
            << "pixels of the picture in view: " << pixelsOfPicture(*view);
        // Compared only after the waits for the drawing, so a scroll that comes with the arriving
        // image is caught too.
        EXPECT_EQ(view->verticalScrollBar()->value(), scrolled) << "the view scrolled";

        const QString expected = c.expected(assets.entryList(QDir::Files).first());
        test::pressKey(Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == expected.toUtf8(); }))
            << "disk: " << test::readFileBytes(path).toStdString();
        EXPECT_EQ(f.tabs().activeSession().text(), expected);
    }
}

} // namespace lumaroo
