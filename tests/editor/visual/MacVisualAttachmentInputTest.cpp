/*
 * Tests how the visual editor treats tables and images, each of which is a single character in the
 * displayed text. AttachmentFixture shows a small document, gives the objects fixed sizes and
 * finds their positions by scanning the text. The tests then send arrow keys and clicks, or call
 * the surface's scanners directly, and check the selection and the opened object. All positions
 * are relative to the found table or image, so they do not depend on how the text before it is
 * displayed.
 */
#include "VisualSurfaceHarness.h"

#include "editor/visual/VisualDisplayAttributes.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextObjectInterface>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Stands in for the image and table drawing: a box of a fixed size per kind.
class BoxObject final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    // Owned by the parent, here the document, so the handler lives as long as the layout that uses
    // it.
    BoxObject(QSizeF size, QObject* parent) : QObject(parent), m_size(size) {}
    // The format is ignored, which makes the click positions independent of real images and table
    // contents.
    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat&) override { return m_size; }
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat&) override
    {
        painter->fillRect(rect, Qt::gray);
    }

private:
    QSizeF m_size;
};

void registerBoxes(QTextDocument& document)
{
    // The layout finds a handler by the object type in the character format, so the numbers must
    // be the ones the surface writes.
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    layout->registerHandler(VisualDisplayAttributes::imageObject, new BoxObject(QSizeF(40, 30), &document));
    layout->registerHandler(VisualDisplayAttributes::tableObject, new BoxObject(QSizeF(300, 120), &document));
    // The text is already in the document, so its layout has to be redone for the new box sizes to
    // count.
    document.markContentsDirty(0, document.characterCount());
}

const QString tableDocument =
    QStringLiteral("Para above\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nPara below ![pic](img.png) end\n");

struct AttachmentFixture {
    std::shared_ptr<VisualSurfaceHarness> harness = VisualSurfaceHarness::make(tableDocument);
    MacVisualWorkspaceTextView& view = harness->view();
    MacVisualNativeSurface& surface = harness->surface();
    // Stays -1 when the scan finds nothing, so a test that builds on it should assert first.
    qsizetype table = -1;
    qsizetype image = -1;

    AttachmentFixture()
    {
        // The handlers go in before the view is shown and its events run, so the first visible
        // layout already has the boxes.
        registerBoxes(*view.document());
        view.resize(600, 400);
        view.show();
        view.setFocus();
        QApplication::processEvents();
        const QString& text = view.rawText();
        // The last match wins, which is enough because the document holds one table and one image.
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (surface.isTableAttachment(i))
                table = i;
            if (surface.isImageAttachment(i))
                image = i;
        }
    }

    QPoint viewportPointOf(qsizetype index) const
    {
        // The rectangle is in document coordinates, and mouse events need viewport ones, so the
        // scroll offsets are taken off. Without a rectangle the point falls back to the document's
        // origin.
        const QRectF box = surface.attachmentRect(index).value_or(QRectF());
        return (box.center() - QPointF(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value()))
            .toPoint();
    }
};

TEST(MacVisualAttachmentInput, UpAndDownStopOnATableAsAWholeAndStepPastIt)
{
    AttachmentFixture f;
    ASSERT_GE(f.table, 0);
    // A plain caret inside "Para above", so that Down has to reach the table from above.
    f.view.setSelectedRange(TextRange{3, 0});
    // The number of presses depends on the lines in between; the loop stops at the first non-empty
    // selection and gives up after four.
    for (int press = 0; press < 4 && f.view.selectedRange().length == 0; ++press)
        QTest::keyClick(&f.view, Qt::Key_Down);
    EXPECT_EQ(f.view.selectedRange(), (TextRange{f.table, 1}));
    ASSERT_TRUE(f.surface.tableEntrySide.has_value());
    // The true records that the table was entered from above.
    EXPECT_EQ(*f.surface.tableEntrySide, (MacVisualNativeSurface::TableEntrySide{f.table, true}));

    QTest::keyClick(&f.view, Qt::Key_Down);
    // Past the table's own character and the line break after it, so the caret lands on the blank
    // line below.
    EXPECT_EQ(f.view.selectedRange(), (TextRange{f.table + 2, 0}));
    EXPECT_FALSE(f.surface.tableEntrySide.has_value());

    for (int press = 0; press < 4 && f.view.selectedRange().length == 0; ++press)
        QTest::keyClick(&f.view, Qt::Key_Up);
    EXPECT_EQ(f.view.selectedRange(), (TextRange{f.table, 1}));
    // The same table, now entered from below, so the flag is false.
    EXPECT_EQ(*f.surface.tableEntrySide, (MacVisualNativeSurface::TableEntrySide{f.table, false}));
    // Reached from below, the caret leaves on the side it came from.
    EXPECT_EQ(f.surface.stepOffSelectedTable(), f.table + 1);

    QTest::keyClick(&f.view, Qt::Key_Up);
    QTest::keyClick(&f.view, Qt::Key_Up);
    // The selection is set by code and not by an arrow key, so Up has to work on a table that was
    // not reached by stepping.
    f.view.setSelectedRange(TextRange{f.table, 1});
    QTest::keyClick(&f.view, Qt::Key_Up);
    // One position before the table, on the blank line above it.
    EXPECT_EQ(f.view.selectedRange(), (TextRange{f.table - 1, 0}));
    EXPECT_EQ(f.view.rawText(), f.surface.displayBaseline()) << "moves never change the text";
}

TEST(MacVisualAttachmentInput, AClickSelectsAnImageOrTableAndADoubleClickOpensIt)
{
    AttachmentFixture f;
    ASSERT_GE(f.image, 0);
    std::optional<MarkdownVisualProjection::Image> opened;
    std::optional<DocumentTextRange> openedTable;
    f.surface.onOpenImage = [&](const MarkdownVisualProjection::Image& image, const MacVisualImageResourceContext&) {
        opened = image;
    };
    f.surface.onOpenTable = [&](DocumentTextRange range) { openedTable = range; };

    // One click may only select; opening is kept for the double click.
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, f.viewportPointOf(f.image));
    EXPECT_EQ(f.view.selectedRange(), (TextRange{f.image, 1}));
    EXPECT_FALSE(opened.has_value());

    QTest::mouseDClick(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, f.viewportPointOf(f.image));
    ASSERT_TRUE(opened.has_value());
    // The callback gets the parsed image, with alt text and destination taken from
    // "![pic](img.png)".
    EXPECT_EQ(opened->altText, QStringLiteral("pic"));
    EXPECT_EQ(opened->destination, QStringLiteral("img.png"));

    // The table has not been clicked before, so this also shows that a double click selects what
    // it opens.
    QTest::mouseDClick(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, f.viewportPointOf(f.table));
    EXPECT_EQ(f.view.selectedRange(), (TextRange{f.table, 1}));
    ASSERT_TRUE(openedTable.has_value());
    // The range counts in the Markdown source, not in the displayed text where the table is one
    // character. It covers all three rows without the break after the last one.
    EXPECT_EQ(tableDocument.mid(openedTable->location, openedTable->length),
              QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |"));

    // Beside an object, a click is an ordinary click.
    const QRectF box = f.surface.attachmentRect(f.image).value();
    // Thirty pixels to the right of the box at half its height: still on the image's line, but
    // clear of the object.
    const QPoint beside =
        (QPointF(box.right() + 30, box.center().y()) - QPointF(0, f.view.verticalScrollBar()->value())).toPoint();
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, beside);
    EXPECT_EQ(f.view.selectedRange().length, 0);

    // With route input off, objects take no clicks.
    opened.reset();
    // Switched off on the surface itself. The earlier result was cleared first, so a value now
    // could only come from this double click.
    f.surface.routeInputEnabled = false;
    QTest::mouseDClick(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, f.viewportPointOf(f.image));
    EXPECT_FALSE(opened.has_value());
}

TEST(MacVisualAttachmentInput, TheScannersFindTablesBesideBlankLinesAndLineBreaks)
{
    AttachmentFixture f;
    ASSERT_GE(f.table, 0);
    const QString& text = f.view.rawText();
    // The offsets below rely on this: table + 1 is the table's own line break and table + 2 the
    // position after it.
    ASSERT_EQ(text.at(f.table + 1), u'\n');
    EXPECT_EQ(f.surface.firstTableAttachment(TextRange{0, text.size()}), f.table);
    // The range ends just before the table, so its end is not included in the search.
    EXPECT_FALSE(f.surface.firstTableAttachment(TextRange{0, f.table}).has_value());
    // The image is an object character too, so the scanners must tell the kinds apart and not just
    // look for an object.
    EXPECT_FALSE(f.surface.isTableAttachment(f.image));
    EXPECT_TRUE(f.surface.isImageAttachment(f.image));

    // The blank line after the table's own line break.
    EXPECT_EQ(f.surface.blankLineBelowTable(f.table + 2), f.table);
    // Neither the table's own line break nor the table itself counts as the blank line.
    EXPECT_FALSE(f.surface.blankLineBelowTable(f.table + 1).has_value());
    EXPECT_FALSE(f.surface.blankLineBelowTable(f.table).has_value());

    // A backspace over the line break after the table, the caret just after it.
    f.view.setSelectedRange(TextRange{f.table + 2, 0});
    EXPECT_EQ(f.surface.tableBesideDeletedLineBreak(TextRange{f.table + 1, 1}, QString()), f.table);
    // With replacement text the change is no longer a pure deletion, so no table is reported.
    EXPECT_FALSE(f.surface.tableBesideDeletedLineBreak(TextRange{f.table + 1, 1}, QStringLiteral("x")).has_value());
    // The other side: the caret stands before the line break above the table, as for a forward
    // delete, and the table after it is reported.
    f.view.setSelectedRange(TextRange{f.table - 1, 0});
    EXPECT_EQ(f.surface.tableBesideDeletedLineBreak(TextRange{f.table - 1, 1}, QString()), f.table);
}

} // namespace
} // namespace lumaroo

#include "MacVisualAttachmentInputTest.moc"
