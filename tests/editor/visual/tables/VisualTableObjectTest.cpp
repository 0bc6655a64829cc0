/*
 * Tests tables that sit in a text document as a single object character. The character's format
 * carries the table record and the font, and the document layout asks the registered handler for a
 * size that fits the line; the handler keeps the latest size per table. The first tests check
 * these sizes without a window. The later ones show a text edit in a palette of distinct colours
 * and read pixels from a grab of it, which works only after the handler is registered, the table
 * inserted and the pending events processed.
 */
#include "editor/visual/tables/VisualTableObject.h"

#include "editor/visual/VisualDisplayAttributes.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Table = MarkdownVisualProjection::Table;

// The rows repeat the cells of the raw Markdown exactly, since a different shape would make the
// cells fall back to their typed text. The long note gives narrow widths something to wrap.
Table sampleTable()
{
    Table table;
    table.rawMarkdown =
        QStringLiteral("| Name | Kind | Notes |\n|---|:-:|--:|\n| **alpha** | `a` | first &amp; best |\n"
                       "| beta | b | a longer note that may have to wrap |");
    table.rows = {{"Name", "Kind", "Notes"},
                  {"**alpha**", "`a`", "first &amp; best"},
                  {"beta", "b", "a longer note that may have to wrap"}};
    table.alignments = {Table::Alignment::left, Table::Alignment::center, Table::Alignment::right};
    return table;
}

// Holds what the handler needs to draw the table: the object type leads the layout to the handler,
// the record holds the cells, and the font sets the scale of the grid.
QTextCharFormat tableFormat(const Table& table, qreal fontSize = 16)
{
    QTextCharFormat format;
    format.setObjectType(VisualDisplayAttributes::tableObject);
    format.setProperty(VisualDisplayAttributes::tableRecord, QVariant::fromValue(table));
    format.setProperty(VisualDisplayAttributes::objectSource, table.rawMarkdown);
    VisualFormats::setStyledFont(format, VisualFonts::system(fontSize));
    format.setToolTip(VisualTableObject::toolTip());
    return format;
}

// "before", the table's character on a line of its own, "after"; answers the character's position.
int insertTable(QTextDocument* document, const Table& table, qreal fontSize = 16)
{
    // In an empty document "before" and its line break take positions 0 to 6, so the table's
    // character lands at 7.
    QTextCursor cursor(document);
    cursor.insertText(QStringLiteral("before\n"));
    const int position = cursor.position();
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), tableFormat(table, fontSize));
    // The explicit empty format keeps this text from inheriting the table's object type and
    // record.
    cursor.insertText(QStringLiteral("\nafter"), QTextCharFormat());
    return position;
}

// Where the object at `position` is drawn in the document's coordinates.
QPointF objectOrigin(QTextDocument* document, int position)
{
    // The document has to be laid out already, because a block has no lines before that. Positions
    // within a layout count from the start of the block, hence the subtraction.
    const QTextBlock block = document->findBlock(position);
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    const QPointF blockOrigin = document->documentLayout()->blockBoundingRect(block).topLeft();
    return blockOrigin + QPointF(line.cursorToX(position - block.position()), line.y());
}

// Gives the roles different colours so that a pixel tells what painted it: blue is the grid, red
// the selection frame.
QPalette distinctPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Mid, Qt::blue);
    // Setting a role without a group sets it for all groups, so the yellow for the inactive group
    // has to come after this line.
    palette.setColor(QPalette::Highlight, Qt::red);
    // Qt fills a selected object with the highlight of an unfocused view: another colour than the frame's, so
    // that the frame shows apart from it.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, Qt::yellow);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, Qt::darkGreen);
    return palette;
}

TEST(VisualTableObject, TheLayoutAsksTheHandlerForTheWidthALineOffers)
{
    QTextDocument document;
    VisualTableObject* handler = VisualTableObject::registerOn(&document);
    // The document is the handler's parent and deletes it, so the tests never do.
    EXPECT_EQ(handler->parent(), &document);
    document.setTextWidth(600);
    const Table table = sampleTable();
    // A table that was not laid out yet answers with the placeholder size of 160 x 40.
    EXPECT_EQ(handler->cachedSize(table), QSizeF(160, 40));
    const int position = insertTable(&document, table);
    // Qt lays out lazily; asking for the size forces the layout that calls the handler.
    document.documentLayout()->documentSize(); // lays the document out

    const qreal margin = document.documentMargin();
    EXPECT_EQ(VisualTableObject::availableWidth(&document, position), 600 - 2 * margin);
    // Read before the direct call to layout() below, which updates the cache itself and would make
    // the comparison prove nothing.
    const QSizeF size = handler->cachedSize(table);
    EXPECT_EQ(size, handler->layout(table, VisualFonts::system(16), 600 - 2 * margin).size);
    const QTextBlock block = document.findBlock(position);
    // The line grows to hold the object, so the text below does not overlap the table.
    EXPECT_GE(block.layout()->lineAt(0).height(), size.height());
    EXPECT_LE(size.width(), 600 - 2 * margin);

    // A block's indents narrow what its line offers.
    QTextCursor cursor(block);
    QTextBlockFormat indented;
    indented.setLeftMargin(40);
    indented.setRightMargin(10);
    indented.setTextIndent(5);
    cursor.mergeBlockFormat(indented);
    // The margins of 40 and 10 and the first line's indent of 5 make 55.
    EXPECT_EQ(VisualTableObject::availableWidth(&document, position), 600 - 2 * margin - 55);

    // A document that does not wrap lets the table take its natural width.
    QTextDocument unwrapped;
    // No text width is set here, which for Qt means that lines do not wrap.
    VisualTableObject::registerOn(&unwrapped);
    const int unwrappedPosition = insertTable(&unwrapped, table);
    EXPECT_GT(VisualTableObject::availableWidth(&unwrapped, unwrappedPosition), 10000);
}

TEST(VisualTableObject, TheGridFollowsTheFontAndTheWidth)
{
    QTextDocument document;
    VisualTableObject* handler = VisualTableObject::registerOn(&document);
    const Table table = sampleTable();
    // Held by value, so the later calls for the same table cannot change what is compared.
    const MacVisualTableCellLayout wide = handler->layout(table, VisualFonts::system(16), 900);
    const MacVisualTableCellLayout narrow = handler->layout(table, VisualFonts::system(16), 150);
    EXPECT_LT(narrow.size.width(), wide.size.width());
    EXPECT_GT(narrow.size.height(), wide.size.height());
    // The cache keeps the latest layout, the narrow one, and not the first.
    EXPECT_EQ(handler->cachedSize(table), narrow.size);

    const MacVisualTableCellLayout larger = handler->layout(table, VisualFonts::system(24), 900);
    // The padding of 8 x 5 at size 16 grows by 24 / 16 = 1.5 to 12 x 7.5, and 7.5 rounds up to 8.
    EXPECT_EQ(larger.padding, QSizeF(12, 8));
    EXPECT_GT(larger.size.height(), wide.size.height());
    // The width used is held to at least 40.
    EXPECT_EQ(handler->layout(table, VisualFonts::system(16), 3), handler->layout(table, VisualFonts::system(16), 40));
}

// A text edit on screen with one table in it. The constructor returns after the first layout and
// paint events, so positions and pixels can be read at once.
struct ShownTable {
    QTextEdit edit;
    int position = 0;
    VisualTableObject* handler = nullptr;

    explicit ShownTable(const Table& table)
    {
        edit.setPalette(distinctPalette());
        // Without a frame no border takes space from the viewport.
        edit.setFrameStyle(0);
        // Keeps the view unfocused, so that Qt uses the inactive highlight and no blinking caret
        // disturbs the pixels.
        edit.setFocusPolicy(Qt::NoFocus);
        handler = VisualTableObject::registerOn(edit.document(), &edit);
        position = insertTable(edit.document(), table);
        edit.resize(640, 360);
        edit.show();
        QApplication::processEvents();
    }

    QImage viewport() { return edit.viewport()->grab().toImage(); }
    // Document coordinates serve as image pixels only while the view is not scrolled and one pixel
    // of the image is one unit of the widget.
    QPoint origin() { return objectOrigin(edit.document(), position).toPoint(); }
    // Equal positions give a bare caret; an anchor behind the end selects backwards.
    void select(int anchor, int end)
    {
        QTextCursor cursor(edit.document());
        cursor.setPosition(anchor);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
        QApplication::processEvents();
    }
};

TEST(VisualTableObject, AShownTableDrawsItsGridAndText)
{
    ShownTable shown(sampleTable());
    const QImage image = shown.viewport();
    const QSizeF size = shown.handler->cachedSize(sampleTable());
    // Still having the placeholder size would mean that the view never asked the handler for a
    // layout.
    ASSERT_NE(size, QSizeF(160, 40));
    const QPoint origin = shown.origin();
    // The same font and width as in the view give the same grid as the one on screen.
    const MacVisualTableCellLayout& layout =
        shown.handler->layout(sampleTable(), VisualFonts::system(16),
                              VisualTableObject::availableWidth(shown.edit.document(), shown.position));

    const int middleOfFirstRow = origin.y() + int(layout.rowHeights[0] / 2);
    qreal x = origin.x();
    EXPECT_EQ(image.pixelColor(int(x), middleOfFirstRow), QColor(Qt::blue));
    // The column widths add up to the x of the next vertical line, so three columns have four
    // lines.
    for (const qreal width : layout.columnWidths) {
        x += width;
        EXPECT_EQ(image.pixelColor(int(x), middleOfFirstRow), QColor(Qt::blue)) << x;
    }
    const int middleOfTable = origin.x() + int(size.width() / 2);
    for (qsizetype r = 0; r < layout.rowOffsets.size(); ++r)
        EXPECT_EQ(image.pixelColor(middleOfTable, origin.y() + int(layout.rowOffsets[r])), QColor(Qt::blue)) << r;
    // The size includes one pixel for the closing line, which therefore lies at the height minus
    // 1.
    EXPECT_EQ(image.pixelColor(middleOfTable, origin.y() + int(size.height()) - 1), QColor(Qt::blue));

    // Text is drawn inside the cells: some dark pixels within the first body row's first cell.
    int dark = 0;
    // Inset by 2 pixels on each side to keep the grid lines out of the count.
    const QRect firstCell(origin.x() + 2, origin.y() + int(layout.rowOffsets[1]) + 2, int(layout.columnWidths[0]) - 4,
                          int(layout.rowHeights[1]) - 4);
    for (int py = firstCell.top(); py <= firstCell.bottom(); ++py) {
        for (int px = firstCell.left(); px <= firstCell.right(); ++px)
            dark += image.pixelColor(px, py).lightness() < 100 ? 1 : 0;
    }
    // A low threshold, because the number of dark pixels depends on the font and its smoothing.
    EXPECT_GT(dark, 10);
}

TEST(VisualTableObject, OnlyASelectionOverTheCharacterFramesTheTable)
{
    ShownTable shown(sampleTable());
    const QPoint origin = shown.origin();
    const QSizeF size = shown.handler->cachedSize(sampleTable());
    // The frame is a solid red line over the table's two outermost pixels. Qt lays half its (yellow) selection
    // highlight over a selected object after drawing it: red under it turns orange, white cell background yellow.
    auto framed = [&] {
        const QImage image = shown.viewport();
        const int y = origin.y() + int(size.height() / 2);
        // Red under half yellow is about (255, 127, 0) and passes. A white cell becomes (255, 255,
        // 127) and fails on green; a blue grid line fails on red.
        auto reddish = [](QColor color) { return color.red() > 200 && color.green() < 170 && color.blue() < 80; };
        // Two pixels side by side show that the frame is two wide, and the one below that it runs
        // on downwards.
        return reddish(image.pixelColor(origin.x(), y)) && reddish(image.pixelColor(origin.x() + 1, y)) &&
               reddish(image.pixelColor(origin.x() + 1, y + 1));
    };
    struct Case {
        const char* name;
        int anchor;
        int end;
        bool framed;
    };
    // The character fills the range from p to p + 1. A selection that ends at p or starts at p + 1
    // touches the table without containing it, so no frame is drawn.
    const int p = shown.position;
    const QList<Case> cases = {
        {"caret before", p, p, false},           {"caret after", p + 1, p + 1, false},
        {"the character", p, p + 1, true},       {"across it", 2, p + 3, true},
        {"backwards across it", p + 3, 2, true}, {"up to it", 0, p, false},
        {"from after it", p + 1, p + 4, false},
    };
    for (const Case& c : cases) {
        shown.select(c.anchor, c.end);
        EXPECT_EQ(framed(), c.framed) << c.name;
    }
}

// A picture of tables as the editor shows them, in the application's palette, for a person to look at: an unselected
// table, a selected one and one in a narrow indented block whose columns had to shrink.
TEST(VisualTableObject, Screenshot)
{
    // The picture is made only on request: without the variable the test is skipped and does not
    // fail.
    const QString path = QString::fromLocal8Bit(qgetenv("LUMAROO_TABLE_SCREENSHOT"));
    if (path.isEmpty())
        GTEST_SKIP() << "LUMAROO_TABLE_SCREENSHOT names no file";
    QTextEdit edit;
    edit.setFocusPolicy(Qt::NoFocus);
    VisualTableObject::registerOn(edit.document(), &edit);
    // Replaces the text and the rows but keeps the left, centre and right alignments of the
    // sample.
    Table media = sampleTable();
    media.rawMarkdown =
        QStringLiteral("| Picture | Emphasis | Link |\n|---|---|---|\n| ![A cat](cat.png) | **bold** *it* "
                       "| [site](https://example.com) ~~old~~ |");
    media.rows = {{"Picture", "Emphasis", "Link"},
                  {"![A cat](cat.png)", "**bold** *it*", "[site](https://example.com) ~~old~~"}};
    const int first = insertTable(edit.document(), sampleTable());
    QTextCursor cursor(edit.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\n"));
    // Kept as the position of the second table's character, which the selection at the end covers.
    const int second = cursor.position();
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), tableFormat(media, 18));
    // Ends the line in an empty format, so that the table's format does not carry over to the text
    // that follows.
    cursor.insertText(QStringLiteral("\n"), QTextCharFormat());
    QTextBlockFormat indented;
    // Takes half of the 720 pixel wide window, which leaves the last table too little room for its
    // natural width.
    indented.setLeftMargin(360);
    cursor.insertBlock(indented);
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), tableFormat(sampleTable(), 14));
    Q_UNUSED(first);
    edit.resize(720, 560);
    edit.show();
    QTextCursor selection(edit.document());
    selection.setPosition(second);
    selection.setPosition(second + 1, QTextCursor::KeepAnchor);
    edit.setTextCursor(selection);
    QApplication::processEvents();
    // Qt picks the image format from the file name's ending; an unknown ending or a path that
    // cannot be written fails the test.
    EXPECT_TRUE(edit.grab().save(path));
}

} // namespace
} // namespace lumaroo
