// The source editor's layout places text exactly where Qt's own layout places it once a block is laid out, lays
// out only what is asked for, estimates the rest, and keeps the text in view still while it learns real heights.

#include "editor/source/MarkdownSourceTextLayout.h"
#include "editor/source/BlockHeightIndex.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace lumaroo {
namespace {

struct Look {
    qreal lineHeight = 0; // 0: the font's own
    qreal paragraphSpacing = 0;
    qreal topMargin = 0;
    QMarginsF frame{4, 4, 4, 4};
    qreal width = 300;
};

void applyLook(QTextDocument& document, const Look& look)
{
    QFont font;
    font.setPixelSize(17);
    document.setDefaultFont(font);
    QTextFrameFormat frame = document.rootFrame()->frameFormat();
    frame.setLeftMargin(look.frame.left());
    frame.setTopMargin(look.frame.top());
    frame.setRightMargin(look.frame.right());
    frame.setBottomMargin(look.frame.bottom());
    document.rootFrame()->setFrameFormat(frame);
    QTextBlockFormat block;
    if (look.lineHeight > 0)
        block.setLineHeight(look.lineHeight, QTextBlockFormat::FixedHeight);
    block.setBottomMargin(look.paragraphSpacing);
    block.setTopMargin(look.topMargin);
    QTextCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    cursor.setBlockFormat(block);
    document.setPageSize(QSizeF(look.width, -1));
}

// A document on the layout under test, or on Qt's own when `own` is false.
std::unique_ptr<QTextDocument> makeDocument(const QString& text, const Look& look, bool own)
{
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    if (own)
        document->setDocumentLayout(new MarkdownSourceTextLayout(document.get()));
    QTextCursor(document.get()).insertText(text);
    applyLook(*document, look);
    return document;
}

MarkdownSourceTextLayout& ownLayout(QTextDocument& document)
{
    return *qobject_cast<MarkdownSourceTextLayout*>(document.documentLayout());
}

void layOutEverything(QTextDocument& document)
{
    MarkdownSourceTextLayout& layout = ownLayout(document);
    for (int slice = 0; slice < 100'000 && !layout.isLaidOutCompletely(); ++slice)
        layout.layOutNextSlice();
    ASSERT_TRUE(layout.isLaidOutCompletely());
}

QString sampleText()
{
    return QStringLiteral("# A heading\n\nA paragraph long enough to wrap over several lines of a narrow column, with "
                          "words of different lengths and some punctuation: commas, colons; and a full stop.\n\n"
                          "- a list item\n- another item that also runs on far enough to wrap at least once here\n"
                          "\tindented with a tab\n\n\nlast line");
}

// Every block's box, every line's place and the text's size agree with Qt's layout, for a fixed line height and
// the font's own, with paragraph spacing, margins on top of the spacing and a wide or narrow column.
TEST(MarkdownSourceTextLayout, PlacesBlocksAndLinesWhereQtsLayoutDoes)
{
    const Look looks[] = {
        {29.25, 8, 0, {4, 30, 4, 40}, 300},
        {0, 0, 0, {4, 4, 4, 4}, 300},
        {24, 12, 20, {10, 0, 2, 0}, 180},
        {29.25, 8, 0, {4, 30, 4, 40}, 2000},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.width);
        SCOPED_TRACE(look.lineHeight);
        const auto expected = makeDocument(sampleText(), look, false);
        const auto actual = makeDocument(sampleText(), look, true);
        layOutEverything(*actual);
        QAbstractTextDocumentLayout* qt = expected->documentLayout();
        QAbstractTextDocumentLayout* own = actual->documentLayout();
        EXPECT_EQ(own->documentSize().height(), qt->documentSize().height());
        for (QTextBlock a = expected->begin(), b = actual->begin(); a.isValid() && b.isValid();
             a = a.next(), b = b.next()) {
            SCOPED_TRACE(a.blockNumber());
            EXPECT_EQ(own->blockBoundingRect(b), qt->blockBoundingRect(a));
            ASSERT_EQ(b.layout()->lineCount(), a.layout()->lineCount());
            for (int i = 0; i < a.layout()->lineCount(); ++i) {
                EXPECT_EQ(b.layout()->lineAt(i).position(), a.layout()->lineAt(i).position());
                EXPECT_EQ(b.layout()->lineAt(i).textStart(), a.layout()->lineAt(i).textStart());
            }
        }
    }
}

// A hit test lands on the character Qt's hit test finds: on every line at any x, above the text, in a
// paragraph's spacing (the next paragraph's first line) and below the text.
TEST(MarkdownSourceTextLayout, HitTestsFindTheCharactersQtsLayoutFinds)
{
    const Look look{29.25, 8, 0, {4, 30, 4, 40}, 300};
    const auto expected = makeDocument(sampleText(), look, false);
    const auto actual = makeDocument(sampleText(), look, true);
    QAbstractTextDocumentLayout* qt = expected->documentLayout();
    QList<qreal> heights{-10, 3, 32, 30 + 29.25 + 3, qt->documentSize().height() + 20};
    for (QTextBlock block = expected->begin(); block.isValid(); block = block.next()) {
        const QPointF origin = qt->blockBoundingRect(block).topLeft();
        for (int i = 0; i < block.layout()->lineCount(); ++i)
            heights.append(origin.y() + block.layout()->lineAt(i).naturalTextRect().center().y());
    }
    for (const qreal y : heights) {
        for (const qreal x : {-5.0, 0.0, 4.0, 37.3, 150.0, 299.0, 400.0}) {
            SCOPED_TRACE(QStringLiteral("%1,%2").arg(x).arg(y).toStdString());
            // Estimated blocks get laid out by the hit test itself.
            EXPECT_EQ(actual->documentLayout()->hitTest(QPointF(x, y), Qt::FuzzyHit),
                      qt->hitTest(QPointF(x, y), Qt::FuzzyHit));
        }
    }
}

// What QTextEdit paints through the layout, the selection and the caret included, is what Qt's layout paints.
TEST(MarkdownSourceTextLayout, PaintsTextSelectionAndCaretAsQtsLayoutDoes)
{
    const Look look{29.25, 8, 0, {4, 30, 4, 40}, 300};
    const auto expected = makeDocument(sampleText(), look, false);
    const auto actual = makeDocument(sampleText(), look, true);
    const auto paint = [](QTextDocument& document, QRectF clip) {
        QImage image(300, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = clip;
        context.cursorPosition = 30;
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(&document);
        selection.cursor.setPosition(20);
        selection.cursor.setPosition(70, QTextCursor::KeepAnchor);
        selection.format.setBackground(Qt::blue);
        selection.format.setForeground(Qt::white);
        context.selections.append(selection);
        QAbstractTextDocumentLayout::Selection line;
        line.cursor = QTextCursor(&document);
        line.cursor.setPosition(140);
        line.format.setBackground(Qt::yellow);
        line.format.setProperty(QTextFormat::FullWidthSelection, true);
        context.selections.append(line);
        painter.setClipRect(clip);
        document.documentLayout()->draw(&painter, context);
        return image;
    };
    for (const QRectF clip : {QRectF(0, 0, 300, 400), QRectF(0, 120, 300, 90)}) {
        SCOPED_TRACE(clip.top());
        EXPECT_TRUE(paint(*actual, clip) == paint(*expected, clip));
    }
}

QString numberedLines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("Line %1 of a long text, with words enough to wrap in a narrow column %2\n")
                    .arg(i)
                    .arg(QString(i % 7 * 9, u'x'));
    return text;
}

// Showing a part of a long text lays out that part and nothing else; the rest follows in the background in
// slices, and the text's height is known, estimated, from the start.
TEST(MarkdownSourceTextLayout, LaysOutOnlyWhatIsAskedForAndTheRestInSlices)
{
    constexpr int lines = 20'000;
    const Look look{29.25, 8, 0, {4, 30, 4, 40}, 400};
    const auto document = makeDocument(numberedLines(lines), look, true);
    MarkdownSourceTextLayout& layout = ownLayout(*document);
    const qreal estimated = layout.documentSize().height();
    EXPECT_GT(estimated, lines * 37.0);
    EXPECT_EQ(layout.laidOutLength(), 0);

    const int middle = layout.blockNumberAt(estimated / 2);
    EXPECT_GT(middle, lines / 4);
    EXPECT_LT(middle, lines * 3 / 4);
    QImage image(400, 600, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, estimated / 2, 400, 600);
    layout.draw(&painter, context);
    const QTextBlock shown = document->findBlockByNumber(middle);
    EXPECT_GT(shown.layout()->lineCount(), 0);
    EXPECT_LT(layout.laidOutLength(), 40 * shown.length());
    EXPECT_EQ(document->findBlockByNumber(middle - 100).layout()->lineCount(), 0);
    EXPECT_EQ(document->findBlockByNumber(middle + 100).layout()->lineCount(), 0);

    // A box far away lays out that block only.
    const qsizetype before = layout.laidOutLength();
    const QTextBlock far = document->findBlockByNumber(lines - 5);
    layout.blockBoundingRect(far);
    EXPECT_EQ(layout.laidOutLength(), before + far.length());

    layout.layOutNextSlice();
    EXPECT_GT(layout.laidOutLength(), before + far.length());
    EXPECT_FALSE(layout.isLaidOutCompletely());
    layOutEverything(*document);
    const auto qt = makeDocument(numberedLines(lines), look, false);
    EXPECT_EQ(layout.documentSize().height(), qt->documentLayout()->documentSize().height());
}

// Typing, Return, joining lines, a paste of many lines and a deletion across blocks leave every block where Qt's
// layout has it for the same text.
TEST(MarkdownSourceTextLayout, EditsKeepPositionsExact)
{
    struct Edit {
        const char* name;
        int position;
        int removed;
        QString inserted;
    };
    const Edit edits[] = {
        {"typing", 5, 0, QStringLiteral("typed text that makes the first line wrap onto another line")},
        {"return", 40, 0, QStringLiteral("\n")},
        {"join", 120, 1, QString()},
        {"paste", 200, 0, numberedLines(150)},
        {"deletion across blocks", 300, 2000, QString()},
        {"whole text", 0, -1, QStringLiteral("short\ntext")},
    };
    const Look look{29.25, 8, 0, {4, 30, 4, 40}, 300};
    const auto expected = makeDocument(numberedLines(300), look, false);
    const auto actual = makeDocument(numberedLines(300), look, true);
    QSignalSpy sizes(actual->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged);
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        for (QTextDocument* document : {expected.get(), actual.get()}) {
            QTextCursor cursor(document);
            cursor.setPosition(edit.position);
            const int end = edit.removed < 0 ? document->characterCount() - 1 : edit.position + edit.removed;
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            cursor.insertText(edit.inserted);
        }
        layOutEverything(*actual);
        ASSERT_EQ(actual->blockCount(), expected->blockCount());
        EXPECT_EQ(actual->documentLayout()->documentSize(), expected->documentLayout()->documentSize());
        EXPECT_EQ(sizes.isEmpty() ? QSizeF() : sizes.last().first().toSizeF(),
                  expected->documentLayout()->documentSize());
        for (QTextBlock a = expected->begin(), b = actual->begin(); a.isValid() && b.isValid();
             a = a.next(), b = b.next())
            ASSERT_EQ(actual->documentLayout()->blockBoundingRect(b), expected->documentLayout()->blockBoundingRect(a))
                << a.blockNumber();
    }
}

// A new width or font only re-estimates: the lines laid out for the old one are dropped, so nothing reads them,
// and the text is laid out again for the new one as it is shown.
TEST(MarkdownSourceTextLayout, ANewWidthOrFontReEstimatesAndDropsOldLines)
{
    const Look look{29.25, 8, 0, {4, 30, 4, 40}, 400};
    const auto document = makeDocument(numberedLines(2'000), look, true);
    MarkdownSourceTextLayout& layout = ownLayout(*document);
    layOutEverything(*document);
    const QTextBlock far = document->findBlockByNumber(1'500);
    ASSERT_GT(far.layout()->lineCount(), 0);

    const auto changes = {
        std::function<void(QTextDocument&)>([](QTextDocument& d) { d.setPageSize(QSizeF(250, -1)); }),
        std::function<void(QTextDocument&)>([](QTextDocument& d) {
            QFont font = d.defaultFont();
            font.setPixelSize(21);
            d.setDefaultFont(font);
        }),
    };
    for (const auto& change : changes) {
        change(*document);
        EXPECT_FALSE(layout.isLaidOutCompletely());
        EXPECT_EQ(far.layout()->lineCount(), 0);
        EXPECT_EQ(layout.laidOutLength(), 0);
        // Qt's layout at the same width and font.
        Look now = look;
        now.width = document->pageSize().width();
        const auto qt = makeDocument(numberedLines(2'000), now, false);
        qt->setDefaultFont(document->defaultFont());
        // Where it lies depends on the estimates above it; its own lines are exact.
        EXPECT_EQ(layout.blockBoundingRect(far).size(),
                  qt->documentLayout()->blockBoundingRect(qt->findBlockByNumber(1'500)).size());
        layOutEverything(*document);
        EXPECT_EQ(layout.documentSize(), qt->documentLayout()->documentSize());
    }
    // The page size given again, as QTextEdit does, drops nothing.
    document->setPageSize(document->pageSize());
    EXPECT_TRUE(layout.isLaidOutCompletely());
}

// While the background lays out blocks above the view, the view's text would move by the difference between
// their estimates and their real heights; the layout reports exactly that much, so the first line in view stays.
TEST(MarkdownSourceTextLayout, ReportsTheShiftOfTheTextInViewWhileLayingOutAbove)
{
    const Look look{29.25, 8, 0, {4, 30, 4, 40}, 300};
    const auto document = makeDocument(numberedLines(3'000), look, true);
    MarkdownSourceTextLayout& layout = ownLayout(*document);
    const qreal viewTop = layout.documentSize().height() * 0.6;
    const int shownBlock = layout.blockNumberAt(viewTop);
    const QTextBlock shown = document->findBlockByNumber(shownBlock);
    const qreal offsetInBlock = viewTop - layout.blockBoundingRect(shown).top();
    layout.setViewTop(viewTop);
    qreal shifted = 0;
    QObject::connect(&layout, &MarkdownSourceTextLayout::contentShifted, [&](qreal delta) { shifted += delta; });
    layOutEverything(*document);
    EXPECT_NE(shifted, 0);
    EXPECT_DOUBLE_EQ(viewTop + shifted - layout.blockBoundingRect(shown).top(), offsetInBlock);
}

// The index of heights answers tops and the block at a height like a plain running sum, through replacements.
TEST(BlockHeightIndex, AnswersLikeARunningSum)
{
    std::mt19937 random(7);
    std::vector<double> heights;
    for (int i = 0; i < 500; ++i)
        heights.push_back(double(random() % 5) * 0.5);
    BlockHeightIndex index;
    index.assign(heights);
    const auto check = [&] {
        ASSERT_EQ(index.count(), int(heights.size()));
        double top = 0;
        for (int i = 0; i < int(heights.size()); ++i) {
            ASSERT_EQ(index.top(i), top) << i;
            if (heights[size_t(i)] > 0) {
                EXPECT_EQ(index.indexAt(top), i);
                EXPECT_EQ(index.indexAt(top + heights[size_t(i)] / 2), i);
            }
            top += heights[size_t(i)];
        }
        EXPECT_EQ(index.total(), top);
        EXPECT_EQ(index.indexAt(-1), 0);
        EXPECT_EQ(index.indexAt(top + 10), int(heights.size()) - 1);
    };
    check();
    index.set(17, 9.5);
    heights[17] = 9.5;
    check();
    const std::vector<double> inserted{1, 2, 3};
    index.replace(40, 10, inserted);
    heights.erase(heights.begin() + 40, heights.begin() + 50);
    heights.insert(heights.begin() + 40, inserted.begin(), inserted.end());
    check();
    index.replace(int(heights.size()), 0, inserted);
    heights.insert(heights.end(), inserted.begin(), inserted.end());
    check();
}

} // namespace
} // namespace lumaroo
