// Pictures brought into a document through the real window: dropped on the editor or the window, or pasted
// into the source editor. The editor, the workspace and the files on disk must agree afterwards.

#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;

// Encodes a small picture in memory. The tests call it again for the expected bytes, which relies
// on the same image encoding to the same bytes each time.
QByteArray pngBytes()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Creates missing parent folders and returns the full path. The file object closes on return, so
// callers find the bytes on disk. EXPECT is used because the function returns a value.
QString writeFile(AppFixture& f, const QString& name, const QByteArray& bytes)
{
    const QString path = f.folder.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A zero-length range is a bare caret: location 2 in "abcd" stands between "b" and "c". Pending
// events are run so that focus and selection have settled before the test goes on.
void putCaret(AppFixture& f, qsizetype location)
{
    MarkdownNSTextView* view = f.editorView();
    ASSERT_NE(view, nullptr);
    view->setFocus();
    view->setSelectedRange(TextRange{location, 0}, true);
    QCoreApplication::processEvents();
}

// Enter, move and drop, as a drag from the file manager delivers them.
bool dropFiles(QWidget* target, const QList<QUrl>& urls)
{
    // The three events only point at this object, so it has to outlive them; sendEvent delivers
    // synchronously, which makes a local enough.
    QMimeData data;
    data.setUrls(urls);
    const QPoint point = target->rect().center();
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Tells whether the target took the drop, not that the insertion is finished. Callers wait for
    // the text separately.
    return drop.isAccepted();
}

// Searches all sessions by file URL, so a tab that is not active is found too. The marker text for
// a missing tab makes a failed comparison readable.
QString documentText(AppFixture& f, const QString& path)
{
    for (const DocumentSession& session : f.tabs().sessions()) {
        if (session.fileURL == QUrl::fromLocalFile(path))
            return session.text();
    }
    return QStringLiteral("<no tab>");
}

} // namespace

TEST(RealWindowImageDropPaste, AnImageDroppedOnTheEditorIsCopiedBesideTheDocumentAndReferencedAtTheCaret)
{
    AppFixture f;
    const QString notes = f.openFile("Notes.md", "abcd");
    putCaret(f, 2);
    const QString photo = writeFile(f, "Downloads/photo.png", pngBytes());

    ASSERT_TRUE(dropFiles(f.editorView()->viewport(), {QUrl::fromLocalFile(photo)}));

    // The reference gets a line of its own: with the caret at 2, "abcd" is split into "ab" and
    // "cd" around it.
    const QString expected = "ab\n![photo](Notes.assets/photo.png)\ncd";
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.editorView()->rawText() == expected; }))
        << f.editorView()->rawText().toStdString();
    // The session's text is checked besides the editor's, since the two must not drift apart.
    EXPECT_EQ(documentText(f, notes), expected);
    EXPECT_EQ(test::readFileBytes(f.folder.filePath("Notes.assets/photo.png")), pngBytes());
    EXPECT_EQ(f.status().statusMessage(), f.localization().localizedFormat("status.insertedImage", {"photo.png"}));
    // Optional picture for looking at; no check depends on it.
    if (qEnvironmentVariableIsSet("LUMAROO_SHOTS_DIR"))
        f.window().grab().save(qEnvironmentVariable("LUMAROO_SHOTS_DIR") + "/image-drop.png");
}

TEST(RealWindowImageDropPaste, AnImageDroppedOnTheWindowWithADocumentGoesToTheTabItLandedOn)
{
    AppFixture f;
    const QString notes = f.openFile("Notes.md", "n");
    putCaret(f, 1);
    const QString other = writeFile(f, "Other.md", "o");
    const QString photo = writeFile(f, "Downloads/photo.png", pngBytes());

    // The document comes first in the list, yet the picture must go to Notes.md, the tab open when
    // the drop happened, and not to the one the drop opens.
    ASSERT_TRUE(dropFiles(&f.content(), {QUrl::fromLocalFile(other), QUrl::fromLocalFile(photo)}));

    EXPECT_TRUE(AppFixture::waitFor([&] { return documentText(f, notes) == "n\n![photo](Notes.assets/photo.png)"; }))
        << documentText(f, notes).toStdString();
    // Until its tab exists the lookup gives "<no tab>", so this waits for Other.md to open and
    // also shows that its text stayed as it was.
    EXPECT_TRUE(AppFixture::waitFor([&] { return documentText(f, other) == "o"; }));
    EXPECT_EQ(test::readFileBytes(f.folder.filePath("Notes.assets/photo.png")), pngBytes());
    EXPECT_FALSE(QFileInfo::exists(f.folder.filePath("Other.assets")));
}

TEST(RealWindowImageDropPaste, AnImagePastedIntoTheSourceEditorBecomesAFileAndAReference)
{
    AppFixture f;
    const QString notes = f.openFile("Notes.md", "ab");
    putCaret(f, 2);
    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    // Not deleted here, because the clipboard takes ownership in setMimeData.
    auto* data = new QMimeData;
    data->setImageData(image);
    QApplication::clipboard()->setMimeData(data);

    QTest::keyClick(f.editorView(), Qt::Key_V, Qt::ControlModifier);

    // The rest of the file name is chosen during the paste, so only the part up to "image-" can be
    // stated in advance.
    const QString prefix = "ab\n![" + localizedString("image.alt") + "](Notes.assets/image-";
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.editorView()->rawText().startsWith(prefix); }))
        << f.editorView()->rawText().toStdString();
    const QString text = documentText(f, notes);
    EXPECT_EQ(text, f.editorView()->rawText());
    const QStringList written = QDir(f.folder.filePath("Notes.assets")).entryList(QDir::Files);
    // Fatal, because first() below needs an entry; it also shows that one paste writes one file.
    ASSERT_EQ(written.size(), 1);
    // mid(6) cuts the six characters of "image-", which prefix already ends with. A file
    // "image-7.png" would give prefix, then "7.png", then the closing bracket.
    EXPECT_EQ(text, prefix + written.first().mid(6) + ")");
    // Compares the decoded size, 5 by 4, which shows that the file holds the pasted picture
    // without fixing its encoded bytes.
    EXPECT_EQ(QImage(f.folder.filePath("Notes.assets/" + written.first())).size(), QSize(5, 4));
    EXPECT_EQ(f.status().statusMessage(), localizedString("status.pastedImageInserted"));
    // The clipboard is shared by the whole process, so the picture is removed before another test
    // can paste it.
    QApplication::clipboard()->clear();
}

} // namespace lumaroo
