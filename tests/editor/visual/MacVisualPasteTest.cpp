/*
 * Checks how pasted, dropped, copied and cut content passes between the visual editor and the
 * Markdown source of a saved note. A test builds PasteFixture with the note's text, calls show()
 * to create the host, places the selection in display offsets, and then sends a paste, key press
 * or drag. Results are read back from the document text, the display text, the note.assets folder
 * and the clipboard. The clipboard belongs to the whole process, so the fixture clears it on
 * construction. Display and source offsets differ wherever Markdown markers are hidden, so the two
 * must not be mixed.
 */
#include "editor/visual/MacWorkspaceVisualHost.h"

#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/MacWorkspaceVisualHostCoordinator.h"
#include "editor/visual/VisualHostFixture.h"
#include "editor/visual/images/MacVisualImagePresentation.h"
#include "images/ImageTestFiles.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"
#include "workspace/visual/MarkdownVisualParticipantError.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Route = MacExperimentalEditorRoute;
using ParticipantError = MarkdownVisualParticipantError;

// A saved document "note.md" in a temporary folder, beside a picture and a few files to drop, shown in the
// visual editor of a real workspace.
struct PasteFixture : VisualHostFixture {
    explicit PasteFixture(const QString& text) : VisualHostFixture(text, Options{QStringLiteral("note.md"), false})
    {
        // All three files get the same PNG bytes, so clip.mov and paper.pdf differ from the
        // picture in name only.
        for (const char* name : {"picture.png", "clip.mov", "paper.pdf"}) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            if (file.open(QIODevice::WriteOnly))
                file.write(ImageTestFiles::pngBytes(6, 4));
        }
        QApplication::clipboard()->clear();
    }

    void show()
    {
        MacWorkspaceVisualHost& made = buildHost();
        QApplication::processEvents();
        // Waiting for image jobs and delivering events alternate, because an event handled in one
        // round may start a job that the next round has to wait for.
        for (int round = 0; round < 3; ++round) {
            made.coordinator().surface()->imagePresentation().waitForJobs();
            QApplication::processEvents();
        }
    }

    MacVisualWorkspaceTextView& view() const { return *host->textView(); }
    MacVisualNativeSurface& surface() const { return *host->coordinator().surface(); }
    MarkdownVisualEditorContentParticipant& participant() const { return *host->coordinator().participant(); }

    // The display offset of the first occurrence of `needle`, plus `offset`.
    qsizetype displayOffset(const QString& needle, qsizetype offset = 0) const
    {
        // A missing needle gives -1. EXPECT_GE records that and carries on, since ASSERT_GE cannot
        // be used in a function that returns a value.
        const qsizetype at = view().rawText().indexOf(needle);
        EXPECT_GE(at, 0) << needle.toStdString();
        return at + offset;
    }

    QStringList assetFiles() const
    {
        return QDir(folder.filePath(QStringLiteral("note.assets"))).entryList(QDir::Files);
    }

    QUrl fileURL(const char* name) const { return QUrl::fromLocalFile(folder.filePath(QString::fromLatin1(name))); }
};

void setClipboardText(const QString& text)
{
    // The clipboard takes ownership of the object, so it is made on the heap and not deleted here.
    auto* data = new QMimeData;
    data->setText(text);
    QApplication::clipboard()->setMimeData(data);
}

TEST(MacVisualPaste, PastedTextGoesInAsMarkdownSourceWithLineFeedsOnly)
{
    PasteFixture f(QStringLiteral("Hello world\n"));
    f.show();
    ASSERT_EQ(f.route->effectiveRoute(), Route::visual);
    f.view().setSelectedRange({5, 0});

    setClipboardText(QStringLiteral(" **bold**\r\nnext\rline"));
    f.view().paste();
    EXPECT_EQ(f.documentText(), QStringLiteral("Hello **bold**\nnext\nline world\n"));
    // The display shows the formatted text with the caret right after what was inserted.
    EXPECT_EQ(f.view().rawText(), QStringLiteral("Hello bold\nnext\nline world\n"));
    // The display caret is at 20 and the source caret at 24, because the four asterisks around
    // "bold" exist only in the source.
    EXPECT_EQ(f.view().selectedRange(), TextRange(f.displayOffset(QStringLiteral(" world")), 0));
    EXPECT_EQ(f.tab().editingState.session.selection, DocumentTextRange(f.documentText().indexOf(" world"), 0));

    // A paste that is nothing once its line ends are made LF does nothing, says nothing and stays here.
    const QString before = f.documentText();
    f.w.status().setStatusMessage(QString());
    // A null and an empty QString can be told apart in Qt, so both are tried, this time by key
    // press instead of paste().
    for (const QString& empty : {QString(), QStringLiteral("")}) {
        setClipboardText(empty);
        QTest::keyClick(&f.view(), Qt::Key_V, Qt::ControlModifier);
    }
    EXPECT_EQ(f.documentText(), before);
    EXPECT_EQ(f.route->effectiveRoute(), Route::visual);
    EXPECT_TRUE(f.w.status().statusMessage().isEmpty()) << f.w.status().statusMessage().toStdString();
    EXPECT_TRUE(f.hostErrors.isEmpty());
}

TEST(MacVisualPaste, AReviewIsRefusedOnceTheStateItRecordedHasMoved)
{
    PasteFixture f(QStringLiteral("one two\n"));
    f.show();
    MarkdownVisualEditorContentParticipant& participant = f.participant();
    f.view().setSelectedRange({3, 0});
    // The review is taken with the caret at 3, and the move to 1 below is enough to make it stale
    // although the text stays the same.
    const auto review = participant.makeSourceInsertionReview();

    // The caret moved since the review: refused before anything changes.
    f.view().setSelectedRange({1, 0});
    // Runs the insertion and turns a thrown participant error into its case. An empty result means
    // nothing was thrown, so it fails a comparison with a case.
    const auto refusal = [&](const std::function<void()>& insert) -> std::optional<ParticipantError::Case> {
        try {
            insert();
        } catch (const ParticipantError& error) {
            return error.errorCase();
        }
        return std::nullopt;
    };
    EXPECT_EQ(refusal([&] { f.surface().insertMarkdownSource(review, QStringLiteral("X"), {}); }),
              ParticipantError::Case::unconfirmedInput);
    EXPECT_EQ(f.documentText(), QStringLiteral("one two\n"));
    EXPECT_FALSE(participant.hasPendingEdit());

    // Text that is empty, or a range one past the end of the source, is no insertion.
    const auto fresh = participant.makeSourceInsertionReview();
    EXPECT_EQ(refusal([&] { f.surface().insertMarkdownSource(fresh, QString(), {}); }),
              ParticipantError::Case::unsupportedDisplayChange);
    // "one two\n" has 8 characters at offsets 0 to 7, so the range {8, 1} asks for a character
    // after the last one.
    EXPECT_EQ(refusal([&] { f.surface().insertMarkdownSource(fresh, QStringLiteral("x"), {}, DocumentTextRange{8, 1}); }),
              ParticipantError::Case::unsupportedDisplayChange);

    // A commit guard that refuses at commit time leaves the document as it was.
    int runs = 0;
    // The first three calls pass and the fourth throws. The number is tied to how often
    // insertMarkdownSource runs its guard, so a change to that count has to be followed here; with
    // fewer than four runs the guard would never refuse.
    const auto guard = [&runs] {
        if (++runs == 4)
            throw ParticipantError(ParticipantError::Case::unconfirmedInput);
    };
    // Here the refusal comes back as false, whereas the refusals above reach the caller as
    // exceptions.
    EXPECT_FALSE(f.surface().insertMarkdownSource(participant.makeSourceInsertionReview(), QStringLiteral("Z"), guard));
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(f.documentText(), QStringLiteral("one two\n"));
}

TEST(MacVisualPaste, ImageReferencesGoBesideMarkersAndOutsideInlineSpans)
{
    struct Case {
        const char* name;
        QString text;
        QString caretBefore; // the caret goes right before this display text
        QString expected;
    };
    // The reference gets a line of its own in all four cases. Next to a list marker it goes above
    // the item, inside code or link text it goes below the whole line so that the span stays in
    // one piece, and in plain text it splits the line at the caret: "ab cd" becomes "ab", the
    // reference and " cd".
    const QList<Case> cases{
        {"after a list marker", QStringLiteral("- item\n"), QStringLiteral("item"),
         QStringLiteral("![picture](note.assets/picture.png)\n- item\n")},
        {"inside inline code", QStringLiteral("a `code` b\nnext\n"), QStringLiteral("de"),
         QStringLiteral("a `code` b\n![picture](note.assets/picture.png)\nnext\n")},
        {"inside a link's text", QStringLiteral("see [the link](https://x.test) now\n"), QStringLiteral("link"),
         QStringLiteral("see [the link](https://x.test) now\n![picture](note.assets/picture.png)\n")},
        {"in plain text", QStringLiteral("ab cd\n"), QStringLiteral(" cd"),
         QStringLiteral("ab\n![picture](note.assets/picture.png)\n cd\n")},
    };
    for (const Case& c : cases) {
        PasteFixture f(c.text);
        f.show();
        f.view().setSelectedRange({f.displayOffset(c.caretBefore), 0});
        QMimeData data;
        data.setUrls({f.fileURL("picture.png")});
        f.surface().handlePaste(data);
        EXPECT_EQ(f.documentText(), c.expected) << c.name;
        EXPECT_EQ(f.assetFiles(), QStringList{QStringLiteral("picture.png")}) << c.name;
        EXPECT_TRUE(f.hostErrors.isEmpty()) << c.name;
    }
}

TEST(MacVisualPaste, APastedImageIsStoredAndAFileManagerDropIsImported)
{
    PasteFixture f(QStringLiteral("ab\n"));
    f.show();
    f.view().setSelectedRange({2, 0});
    auto* image = new QMimeData;
    image->setImageData(ImageTestFiles::twoColourImage(5, 4));
    QApplication::clipboard()->setMimeData(image);
    QTest::keyClick(&f.view(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(f.assetFiles().size(), 1);
    // The full name is read from the folder, as the test fixes only its prefix; the expected
    // reference is then built from that same name.
    const QString written = f.assetFiles().first();
    EXPECT_TRUE(written.startsWith(QStringLiteral("image-"))) << written.toStdString();
    EXPECT_EQ(QImage(f.folder.filePath(QStringLiteral("note.assets/") + written)).size(), QSize(5, 4));
    EXPECT_EQ(f.documentText(), QStringLiteral("ab\n![") + localizedString(QStringLiteral("image.alt")) +
                                    QStringLiteral("](note.assets/") + written + QStringLiteral(")\n"));

    // The clipboard of a file manager: the files, and their paths as text. The files go in, not the text.
    auto* files = new QMimeData;
    files->setUrls({f.fileURL("clip.mov")});
    files->setText(f.fileURL("clip.mov").toLocalFile());
    QApplication::clipboard()->setMimeData(files);
    // With the caret at 0 the new reference comes before "ab". The image pasted earlier still
    // follows, hence startsWith below.
    f.view().setSelectedRange({0, 0});
    f.view().paste();
    EXPECT_TRUE(f.documentText().startsWith(QStringLiteral("![clip](note.assets/clip.mov)\nab\n")))
        << f.documentText().toStdString();
    EXPECT_TRUE(f.hostErrors.isEmpty());
}

TEST(MacVisualPaste, OnlyImageAndMediaFilesMayBeDropped)
{
    PasteFixture f(QStringLiteral("ab\n"));
    f.show();
    QWidget* viewport = f.view().viewport();
    // A new QTextCursor stands at position 0, so the drop lands before "ab".
    const QPoint point = f.view().cursorRect(QTextCursor(f.view().document())).center();
    // Plays one drag and tells whether it ended in an accepted copy. A refused enter event ends
    // it, and no drop is sent.
    const auto drag = [&](QMimeData& data) {
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        // Move is offered as well, but the result has to be a copy, since a move would let the
        // source remove its own file.
        return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
    };

    QMimeData pdf;
    pdf.setUrls({f.fileURL("paper.pdf")});
    EXPECT_FALSE(drag(pdf));
    QMimeData text;
    text.setText(QStringLiteral("dragged"));
    EXPECT_FALSE(drag(text));
    EXPECT_EQ(f.documentText(), QStringLiteral("ab\n"));

    QMimeData movie;
    // One importable file is enough for the drop to be taken, and the PDF beside it is left out.
    movie.setUrls({f.fileURL("clip.mov"), f.fileURL("paper.pdf")});
    EXPECT_TRUE(drag(movie));
    EXPECT_EQ(f.documentText(), QStringLiteral("![clip](note.assets/clip.mov)\nab\n"));
    EXPECT_EQ(f.assetFiles(), QStringList{QStringLiteral("clip.mov")});
}

TEST(MacVisualPaste, CopyAndCutOfAnImageWriteItsMarkdownSource)
{
    PasteFixture f(QStringLiteral("a ![pic](picture.png) b\n"));
    f.show();
    // An image is one character of the display. The search gives its offset, or -1 when there is
    // none, which the assertion below catches before the offset is used.
    const qsizetype image = [&] {
        for (qsizetype i = 0; i < f.view().textLength(); ++i) {
            if (f.surface().isImageAttachment(i))
                return i;
        }
        return qsizetype(-1);
    }();
    ASSERT_GE(image, 0);
    f.view().setSelectedRange({image, 1});
    QTest::keyClick(&f.view(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("![pic](picture.png)"));
    EXPECT_EQ(QApplication::clipboard()->mimeData()->formats(), QStringList{QStringLiteral("text/plain")});

    // A view whose text changed behind the editor's back cannot vouch for the Markdown: nothing is copied or cut.
    {
        PasteFixture g(QStringLiteral("x ![pic](picture.png) y\n"));
        g.show();
        setClipboardText(QStringLiteral("kept"));
        qsizetype at = 0;
        while (at < g.view().textLength() && !g.surface().isImageAttachment(at))
            ++at;
        g.view().setSelectedRange({at, 1});
        QTextCursor(g.view().document()).insertText(QStringLiteral("z"));
        // The "z" went in at position 0 of the document and pushed the image one place on, so the
        // selection follows it from at to at + 1.
        g.view().setSelectedRange({at + 1, 1});
        QTest::keyClick(&g.view(), Qt::Key_X, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
        EXPECT_EQ(g.documentText(), QStringLiteral("x ![pic](picture.png) y\n"));
    }

    // Cut writes the Markdown and removes the image through a source edit.
    f.view().setSelectedRange({image, 1});
    QTest::keyClick(&f.view(), Qt::Key_X, Qt::ControlModifier);
    // The clipboard held "kept" before this, so the Markdown must come from the cut and not from
    // the earlier copy.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("![pic](picture.png)"));
    EXPECT_EQ(f.documentText(), QStringLiteral("a  b\n"));
}

} // namespace
} // namespace lumaroo
