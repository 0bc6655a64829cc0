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
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/tabs/WorkspaceTabs.h"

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
#include <QPointer>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::activeRouteHost;
using test::activeVisualView;
using test::AppFixture;
using test::chooseEditorMode;
using test::clickAfterInVisualEditor;
using Route = MacExperimentalEditorRoute;

// Adds a wait for the focus to the mode change, because the tests below send their keys to
// whichever widget has it.
void chooseVisualMode(AppFixture& f)
{
    chooseEditorMode(f, Route::visual);
    ASSERT_TRUE(AppFixture::waitFor([&] { return QApplication::focusWidget() == activeVisualView(f); }))
        << "the visual editor never took the focus";
}

// Clicks the tab whose title holds `title`, as the user does.
void clickTab(AppFixture& f, const QString& title)
{
    // Clicks the first button whose text contains the title, so the titles a test uses must not
    // contain one another. Without a match the failure is recorded, but the test goes on.
    for (QToolButton* button : f.tabSelectButtons()) {
        if (button->text().contains(title)) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    ADD_FAILURE() << "no tab titled " << title.toStdString();
}

// Compares the whole file, polling because the bytes may reach the disk after the key press has
// returned.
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
    // Holds both Markdown and a Windows line ending: the editor must show "bold" without its
    // asterisks, the file must keep them, and \r\n must become \n in both.
    data->setText(QStringLiteral(", **bold**\r\nnew line"));
    QApplication::clipboard()->setMimeData(data);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    // Checked without a wait: the paste has to be done by the time keyClick() returns.
    EXPECT_EQ(activeVisualView(f)->rawText(), QStringLiteral("Hello, bold\nnew line world.\n"));
    saveAndExpect(path, "Hello, **bold**\nnew line world.\n");
    // The paste must not have handed the tab over to the source editor.
    EXPECT_EQ(activeRouteHost(f).route()->effectiveRoute(), Route::visual);
}

TEST(RealWindowVisualPaste, CtrlVOfAnImageStoresItInTheAssetFolderAndReferencesIt)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("note.md"), "Before\n\nAfter\n");
    chooseVisualMode(f);
    clickAfterInVisualEditor(f, QStringLiteral("Before"));

    // An unusual size, so that reading the stored file back shows it is this image and that it was
    // not scaled.
    QImage image(7, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    auto* data = new QMimeData;
    data->setImageData(image);
    QApplication::clipboard()->setMimeData(data);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);

    const QDir assets(f.folder.filePath(QStringLiteral("note.assets")));
    ASSERT_TRUE(AppFixture::waitFor([&] { return assets.entryList(QDir::Files).size() == 1; }));
    // The name is picked while storing, so it is read from the folder and then used to build the
    // expected reference.
    const QString written = assets.entryList(QDir::Files).first();
    EXPECT_EQ(QImage(assets.filePath(written)).size(), QSize(7, 3));
    const QString expected = QStringLiteral("Before\n![") + localizedString(QStringLiteral("image.alt")) +
                             QStringLiteral("](note.assets/") + written + QStringLiteral(")\n\nAfter\n");
    saveAndExpect(path, expected.toUtf8());
}

TEST(RealWindowVisualPaste, AnImagePasteOverlappedByATabSwitchNeverLandsInTheOtherTab)
{
    struct Case {
        // Opened second, so note.md is the active tab when the paste begins, and other.md is the
        // one that must stay untouched.
        const char* name;
        // Whether the user picks the other tab before the image is stored, or between storing and inserting it.
        bool switchesBeforeStaging;
    };
    const Case cases[] = {{"switch before the image is stored", true}, {"switch between storing and inserting", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        const QString otherPath = f.openFile(QStringLiteral("other.md"), "Other tab\n");
        const QUuid otherID = *f.tabs().activeSessionID();
        const QString path = f.openFile(QStringLiteral("note.md"), "Before\n\nAfter\n");
        const QUuid noteID = *f.tabs().activeSessionID();
        chooseVisualMode(f);
        clickAfterInVisualEditor(f, QStringLiteral("Before"));
        // Becomes null instead of dangling should the view be destroyed when the tabs change.
        const QPointer<MacVisualWorkspaceTextView> view = activeVisualView(f);
        ASSERT_TRUE(view && view->surface);

        // The image is stored synchronously inside the paste: the switch comes from inside its storing.
        const auto staging = view->surface->stageVisualPastedImages;
        // The wrapper below calls this saved function, so the real storing still takes place and
        // only the moment of the tab switch is added.
        ASSERT_TRUE(staging);
        bool switched = false;
        // Clicks the other tab either before or after the real storing and passes its result on
        // unchanged. It captures locals of this loop pass by reference, so it may be called only
        // while they live.
        view->surface->stageVisualPastedImages = [&](const QList<QImage>& images) {
            if (c.switchesBeforeStaging) {
                clickTab(f, QStringLiteral("other"));
                switched = true;
            }
            // Called in both cases, even when the tab has already changed. In that case it has to
            // store nothing, as the empty folder below shows.
            const QStringList staged = staging(images);
            if (!c.switchesBeforeStaging) {
                clickTab(f, QStringLiteral("other"));
                switched = true;
            }
            return staged;
        };
        QImage image(5, 5, QImage::Format_RGB32);
        image.fill(Qt::green);
        auto* data = new QMimeData;
        data->setImageData(image);
        QApplication::clipboard()->setMimeData(data);
        QTest::keyClick(view.data(), Qt::Key_V, Qt::ControlModifier);
        // Without this check a paste that never got as far as storing would pass the first case,
        // where nothing is expected to change.
        ASSERT_TRUE(switched) << "the paste never stored an image";
        ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSessionID() == otherID; }));
        // A wait for a condition cannot show that something does not happen, so a fixed pause
        // gives a late insertion time to appear before the checks.
        QTest::qWait(300);

        // The other tab never hears of the paste.
        EXPECT_EQ(f.editorContent().documentText(otherID), QStringLiteral("Other tab\n"));
        EXPECT_EQ(test::readFileBytes(otherPath), "Other tab\n");
        EXPECT_FALSE(QDir(f.folder.filePath(QStringLiteral("other.assets"))).exists());
        const QStringList stored = QDir(f.folder.filePath(QStringLiteral("note.assets"))).entryList(QDir::Files);
        // Must be fatal: in the second case the expected text uses stored.first(), which is not
        // allowed on an empty list.
        ASSERT_EQ(stored.size(), c.switchesBeforeStaging ? 0 : 1);
        // Refused before storing, nothing changes; once stored, the reference goes into the document it was pasted
        // into (and whose asset folder holds the image), exactly once, though that tab is in the background now.
        const QString expected = c.switchesBeforeStaging
                                     ? QStringLiteral("Before\n\nAfter\n")
                                     : QStringLiteral("Before\n![") + localizedString(QStringLiteral("image.alt")) +
                                           QStringLiteral("](note.assets/") + stored.first() +
                                           QStringLiteral(")\n\nAfter\n");
        // Read by the tab's ID, because the note is in the background at this point and the active
        // session is the other tab.
        EXPECT_EQ(f.editorContent().documentText(noteID), expected);
        // Ctrl+S goes to the focused widget, so the note has to be in front again before its file
        // can be checked.
        clickTab(f, QStringLiteral("note"));
        ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSessionID() == noteID; }));
        saveAndExpect(path, expected.toUtf8());
        // Repeated after the save, which must write the note's file and leave this one alone.
        EXPECT_EQ(test::readFileBytes(otherPath), "Other tab\n");
    }
}

TEST(RealWindowVisualPaste, AnImageFileDroppedOnTheVisualEditorIsStoredAndReferencedWhereItLands)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("note.md"), "Before\n\nAfter\n");
    chooseVisualMode(f);
    // Lies beside the note, outside its asset folder, so a shot.png found in note.assets can only
    // be a copy made by the drop.
    const QString picture = f.folder.filePath(QStringLiteral("shot.png"));
    QImage image(6, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(picture));

    MacVisualWorkspaceTextView* view = activeVisualView(f);
    ASSERT_NE(view, nullptr);
    QTextCursor at = view->document()->find(QStringLiteral("After"));
    ASSERT_FALSE(at.isNull());
    // Collapses the found selection to its start, so the drop point is in front of "After" and not
    // behind it.
    at.setPosition(at.selectionStart());
    const QPointF point = view->cursorRect(at).center();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(picture)});
    // Enter, move and drop go to the viewport in the order of a real drag. The enter has to be
    // accepted, or the editor would not take the file at all.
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
    // The image goes onto a line of its own where it was dropped, ahead of "After", with the file
    // name without its extension as the alternative text.
    saveAndExpect(path, "Before\n\n![shot](note.assets/shot.png)\nAfter\n");
}

TEST(RealWindowVisualPaste, CtrlCAndCtrlXOfASelectionWithAnImageWriteItsMarkdown)
{
    AppFixture f;
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // Saved before the note is opened, so the reference in the note points to an existing file
    // from the start.
    picture.save(f.folder.filePath(QStringLiteral("pic.png")));
    const QString path = f.openFile(QStringLiteral("note.md"), "One ![pic](pic.png) two\n");
    chooseVisualMode(f);
    MacVisualWorkspaceTextView* view = activeVisualView(f);
    ASSERT_NE(view, nullptr);
    MacVisualNativeSurface* surface = view->surface.data();
    ASSERT_NE(surface, nullptr);
    // An image takes up one character of the visual text. "One " fills positions 0 to 3, so the
    // search stops at 4; without an image it would run to the end, which the assertion catches.
    qsizetype image = 0;
    while (image < view->textLength() && !surface->isImageAttachment(image))
        ++image;
    ASSERT_LT(image, view->textLength());

    // From the space before the image to the space after it.
    view->setSelectedRange({image - 1, 3});
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral(" ![pic](pic.png) "));
    // Plain text must be the only format offered, so that another program pastes the Markdown and
    // not some richer form.
    EXPECT_EQ(QApplication::clipboard()->mimeData()->formats(), QStringList{QStringLiteral("text/plain")});

    // Copying leaves the selection in place, so the cut takes the same three characters.
    QTest::keyClick(view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral(" ![pic](pic.png) "));
    // Both spaces go with the image, which is why the two words end up joined.
    saveAndExpect(path, "Onetwo\n");
}

} // namespace lumaroo
