/*
 * Puts a text view through what a derived editor may do with it: run format-only passes, install
 * documents it built itself, keep its own paragraph formats and hold the viewport still. The
 * fixture shows a StyledView whose delegate writes down each call; load() sets a text and then
 * clears those notes, so a test sees just the reports of its own steps. Changes come in as keys
 * and input method events, through the view's methods, or straight through a QTextCursor. The
 * tests then compare text, generation, reports, formats and scroll offset.
 */
#include "editor/common/MarkdownPlatformTextView.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace lumaroo {
namespace {

using View = MarkdownPlatformTextView;
using O = TextChangeOrigin;

// An editor that builds its own styled documents, as the visual editor does: it may keep a format per
// paragraph and may hold the viewport still.
class StyledView final : public View {
public:
    // Read anew on each call of applyBlockFormats, so a test can switch it between two installs.
    // While it is true, a document made by makeEmptyDocument starts with a line height of 0
    // instead of the typography's.
    bool keepsOwnBlockFormats = false;
    bool suppressesReveal = false;

    using View::blockFormat;
    using View::installStyledDocument;
    using View::makeEmptyDocument;
    using View::withFormatChangesOnly;

protected:
    void applyBlockFormats(QTextDocument* target) const override
    {
        // Leaving the target untouched is the whole difference between the two modes; the rest of
        // the view's handling stays as in the base class.
        if (!keepsOwnBlockFormats)
            View::applyBlockFormats(target);
    }
    bool isRevealSuppressed() const override { return suppressesReveal; }
};

// Notes every call in order of arrival, so a test can check how many reports came as well as what
// they held. The question before a change is counted in `asked` even when the answer is no.
class RecordingDelegate final : public View::Delegate {
public:
    // The answer to every question until a test changes it. forget() does not reset it, so a test
    // that sets it to false has to set it back.
    bool accepts = true;
    int asked = 0;
    QList<TextChange> changed;
    QList<TextRange> selections;
    QList<std::optional<View::MarkedText>> markedTexts;

    bool shouldChangeText(View&, const TextChange&) override
    {
        ++asked;
        return accepts;
    }
    void didChangeText(View&, const TextChange& change) override { changed.append(change); }
    void didChangeSelection(View&, TextRange selection) override { selections.append(selection); }
    void didChangeMarkedText(View&, const std::optional<View::MarkedText>& marked) override
    {
        markedTexts.append(marked);
    }

    void forget()
    {
        asked = 0;
        changed.clear();
        selections.clear();
        markedTexts.clear();
    }
};

// The tests find these numbers again in the document: lineHeight as the line height of a block,
// the top inset as the top margin of the root frame.
View::Typography typography(qreal lineHeight, qreal spacing, QMarginsF insets)
{
    View::Typography result;
    result.font = QFont(QStringLiteral("DejaVu Sans"), 12);
    result.lineHeight = lineHeight;
    result.paragraphSpacing = spacing;
    result.insets = insets;
    return result;
}

// The lines are joined without a closing newline, so `count` lines make exactly `count`
// paragraphs: 400 lines end with block 399.
QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines.join(u'\n');
}

// Sets no line height, so lineHeight() of such a block reads 0. That tells it apart from a block
// carrying the typography's format, which reads 20 here.
QTextBlockFormat indented(qreal leftMargin)
{
    QTextBlockFormat format;
    format.setLeftMargin(leftMargin);
    return format;
}

class MarkdownPlatformTextViewHooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(600, 400);
        view.setTypography(typography(20, 6, QMarginsF(10, 30, 10, 30)));
        view.setDelegate(&delegate);
        view.show();
    }

    // Forgetting comes after the text is set, because setting it may itself be reported to the
    // delegate.
    void load(const QString& text, TextRange selection = {})
    {
        ASSERT_TRUE(view.setRawText(text, selection));
        delegate.forget();
    }

    // A document of `lines` built as an editor builds one: each line a paragraph, the second one indented and
    // its text bold.
    std::unique_ptr<QTextDocument> styledDocument(const QStringList& lines) const
    {
        const QString text = lines.join(u'\n');
        std::unique_ptr<QTextDocument> document = view.makeEmptyDocument(text);
        QTextCursor cursor(document.get());
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        for (qsizetype index = 0; index < lines.size(); ++index) {
            // The new document already has one paragraph, which takes the first line. Inserting a
            // block for index 0 as well would leave an empty paragraph in front.
            if (index > 0)
                cursor.insertBlock(index == 1 ? indented(24) : view.blockFormat());
            // The plain format is passed explicitly: without a format, insertText would go on with
            // the cursor's current one, and the line after the bold one would turn bold too.
            cursor.insertText(lines[index], index == 1 ? bold : QTextCharFormat());
        }
        return document;
    }

    // Blocks count from 0. A number past the last block also gives 0, as an invalid block has a
    // default format, so a result of 0 alone does not prove that the block exists.
    qreal leftMarginOfBlock(int number) const
    {
        return view.document()->findBlockByNumber(number).blockFormat().leftMargin();
    }

    // Declared before the view so that it is destroyed after it: the view holds a pointer to this
    // delegate until its own end.
    RecordingDelegate delegate;
    StyledView view;
};

// Delivers the event before returning, so the result can be checked on the next line. With both
// strings empty it ends a composition without inserting anything.
void sendInputMethod(View& view, const QString& preedit, const QString& commit)
{
    QInputMethodEvent event(preedit, {});
    event.setCommitString(commit);
    QApplication::sendEvent(&view, &event);
}

// ---------------------------------------------------------------------------------------------------------
// The text generation

TEST_F(MarkdownPlatformTextViewHooksTest, TheGenerationCountsEveryCharacterChangeOnceAndNoFormatChange)
{
    load("abc\ndef", {1, 0});
    struct Step {
        const char* name;
        std::function<void()> act;
        // The exact rise expected of the generation: 0 fails on a needless count, 1 fails on a
        // missed or doubled one.
        quint64 moves;
    };
    // Changes both character and paragraph formats. After the typed key the text is "axbc\ndef"
    // with its newline at 4, so the ranges 0 to 6 and 2 to 7 each reach into both paragraphs.
    const auto boldOver = [this](int from, int to) {
        QTextCursor cursor(view.document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cursor.setCharFormat(bold);
        cursor.mergeBlockFormat(indented(12));
    };
    // The steps run in this order on one view, each on the text the one before left behind, so
    // moving a step can put the positions of another out of range.
    const QList<Step> steps = {
        {"typed key", [this] { QTest::keyClick(&view, Qt::Key_X); }, 1},
        {"refused key",
         [this] {
             // Only this key is refused; the answer goes back to yes for the steps that follow.
             delegate.accepts = false;
             QTest::keyClick(&view, Qt::Key_Y);
             delegate.accepts = true;
         },
         0},
        {"formats inside the bracket", [&] { view.withFormatChangesOnly([&] { boldOver(0, 6); }); }, 0},
        {"formats outside the bracket", [&] { boldOver(2, 7); }, 0},
        {"caret move", [this] { QTest::keyClick(&view, Qt::Key_Right); }, 0},
        {"owner's replacement",
         [this] {
             view.installReplacement({0, 1}, "Z");
         },
         1},
        {"change behind the funnel", [this] { QTextCursor(view.document()).insertText("q"); }, 1},
        {"whole text", [this] { view.setRawText("new"); }, 1},
        {"styled document",
         [this] {
             view.installStyledDocument(styledDocument({"one", "two"}), {});
         },
         1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const quint64 before = view.textGeneration();
        step.act();
        EXPECT_EQ(view.textGeneration(), before + step.moves);
        EXPECT_EQ(view.rawText(), view.documentRawText());
    }
}

// ---------------------------------------------------------------------------------------------------------
// The bracket for format-only passes

TEST_F(MarkdownPlatformTextViewHooksTest, AFormatOnlyPassAnnouncesNothingAndHoldsSelectionReportsUntilItEnds)
{
    load("alpha\nbeta", {0, 0});
    QSignalSpy announced(&view, &View::documentTextChanged);
    const auto moveCaretTo = [this](int position) {
        QTextCursor cursor(view.document());
        cursor.setPosition(position);
        // setTextCursor is not virtual in QTextEdit, so the cast makes this Qt's own caret move,
        // whatever the view declares under the same name.
        static_cast<QTextEdit&>(view).setTextCursor(cursor);
    };
    // Starts at a value no list size can have, so the check for 0 also fails if the pass never ran
    // its function.
    qsizetype reportsInside = -1;
    view.withFormatChangesOnly([&] {
        QTextCursor cursor(view.document());
        cursor.select(QTextCursor::Document);
        QTextCharFormat italic;
        italic.setFontItalic(true);
        cursor.mergeCharFormat(italic);
        moveCaretTo(3);
        // The inner pass ends while the outer one is still open. If its end let the held reports
        // go, reportsInside would no longer be 0.
        view.withFormatChangesOnly([&] { moveCaretTo(7); });
        reportsInside = delegate.selections.size();
    });
    EXPECT_EQ(reportsInside, 0);
    // The caret went from 0 to 3 and on to 7, yet there is one report, with the final place; the
    // stop at 3 is never told.
    EXPECT_EQ(delegate.selections, (QList<TextRange>{{7, 0}}));
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(delegate.changed.isEmpty());
    // A cursor's character format is that of the character before it, so position 1 reads the "a".
    QTextCursor afterFirst(view.document());
    afterFirst.setPosition(1);
    EXPECT_TRUE(afterFirst.charFormat().fontItalic());

    // The checks are back on once the pass is over.
    QTextCursor(view.document()).insertText("x");
    // A fresh cursor stands at position 0, not at the view's caret at 7, hence the range {0, 0} in
    // the reported change.
    ASSERT_EQ(delegate.changed.size(), 1);
    EXPECT_EQ(delegate.changed.first(), (TextChange{{0, 0}, "", "x", O::Unfunnelled}));
}

TEST_F(MarkdownPlatformTextViewHooksTest, AFormatOnlyPassThatThrowsTurnsTheChecksBackOn)
{
    load("abc");
    // The exception has to reach the caller and the bracket has to close on the way. Were it left
    // open, the insertion below would go unreported and `changed` would stay empty.
    EXPECT_THROW(view.withFormatChangesOnly([] { throw std::runtime_error("failed"); }), std::runtime_error);
    QTextCursor(view.document()).insertText("x");
    EXPECT_EQ(view.rawText(), "xabc");
    EXPECT_EQ(delegate.changed.size(), 1);
}

// ---------------------------------------------------------------------------------------------------------
// Styled documents

TEST_F(MarkdownPlatformTextViewHooksTest, AnEmptyDocumentIsSetUpAsTheViewsOwn)
{
    struct Case {
        const char* name;
        // Never inserted: the document must come back empty. The text serves only to choose the
        // direction, fixed left-to-right or, with right-to-left letters in it, automatic.
        QString textToCome;
        bool keepsOwnBlockFormats;
        Qt::LayoutDirection direction;
        qreal lineHeight;
    };
    const QList<Case> cases = {
        {"plain text, typography's block format", QStringLiteral("plain é中😀"), false, Qt::LeftToRight, 20},
        {"right-to-left text", QString::fromUtf8("a שלום"), false, Qt::LayoutDirectionAuto, 20},
        {"editor's own block formats", QStringLiteral("plain"), true, Qt::LeftToRight, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.keepsOwnBlockFormats = c.keepsOwnBlockFormats;
        const std::unique_ptr<QTextDocument> document = view.makeEmptyDocument(c.textToCome);
        EXPECT_TRUE(document->isEmpty());
        // No parent, because the unique_ptr is the owner until the document is installed; a parent
        // would be a second one and could delete it first.
        EXPECT_EQ(document->parent(), nullptr);
        EXPECT_FALSE(document->isUndoRedoEnabled());
        EXPECT_EQ(document->defaultFont(), view.typography().font);
        EXPECT_EQ(document->rootFrame()->frameFormat().topMargin(), 30);
        EXPECT_EQ(document->defaultTextOption().textDirection(), c.direction);
        EXPECT_EQ(document->firstBlock().blockFormat().lineHeight(), c.lineHeight);
        EXPECT_NE(document.get(), view.document());
    }
}

TEST_F(MarkdownPlatformTextViewHooksTest, AStyledDocumentIsShownWithItsFormatsAndTheBookkeepingOfAWholeText)
{
    load("old text", {2, 3});
    // Set before styledDocument() runs, since makeEmptyDocument already asks applyBlockFormats for
    // the first paragraph's format.
    view.keepsOwnBlockFormats = true;
    QSignalSpy announced(&view, &View::documentTextChanged);
    const quint64 generation = view.textGeneration();
    // The no-break space shows whether the text is read back unchanged, as
    // QTextDocument::toPlainText would turn it into a plain space. The emoji counts as two UTF-16
    // units, which makes 19 in all.
    const QString text = QString::fromUtf8("alpha\nbéta\u00a0😀\ngamma");

    ASSERT_TRUE(view.installStyledDocument(styledDocument(text.split(u'\n')), {7, 100}));

    EXPECT_EQ(view.rawText(), text);
    EXPECT_EQ(view.documentRawText(), text);
    EXPECT_EQ(view.textGeneration(), generation + 1);
    ASSERT_EQ(announced.size(), 1);
    // The whole text counts as one change: all 8 characters of "old text" give way to the new
    // text. It goes out by the signal alone; the delegate is neither asked nor told of a text
    // change, but does hear of the selection.
    EXPECT_EQ(announced.first().first().value<TextChange>(), (TextChange{{0, 8}, "old text", text, O::Command}));
    EXPECT_EQ(delegate.asked, 0);
    EXPECT_TRUE(delegate.changed.isEmpty());
    // The requested length of 100 is cut at the end of the text: from 7 in a text of 19 units, 12
    // remain.
    const TextRange clamped{7, text.size() - 7};
    EXPECT_EQ(view.selectedRange(), clamped);
    EXPECT_EQ(delegate.selections, (QList<TextRange>{clamped}));

    // The formats are the ones the editor built.
    EXPECT_EQ(leftMarginOfBlock(0), 0);
    EXPECT_EQ(leftMarginOfBlock(1), 24);
    // Its 20 does not come from the view's pass, which is off here, but from styledDocument(),
    // which gives the third line view.blockFormat().
    EXPECT_EQ(view.document()->findBlockByNumber(2).blockFormat().lineHeight(), 20);
    EXPECT_EQ(view.document()->findBlockByNumber(1).begin().fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_FALSE(view.document()->isUndoRedoEnabled());
    // Installing hands the document over: from here the view owns it as its parent.
    EXPECT_EQ(view.document()->parent(), &view);

    // The funnel and the check behind it watch the new document.
    view.setSelectedRange({5, 0});
    QTest::keyClick(&view, Qt::Key_X);
    EXPECT_EQ(view.rawText().left(7), "alphax\n");
    QTextCursor(view.document()).insertText("q");
    // Two changes: the typed key first, then the cursor's insertion, which has the origin
    // Unfunnelled because it went past the view.
    ASSERT_EQ(delegate.changed.size(), 2);
    EXPECT_EQ(delegate.changed.last(), (TextChange{{0, 0}, "", "q", O::Unfunnelled}));
}

TEST_F(MarkdownPlatformTextViewHooksTest, ADocumentWithCharactersNoTextCanHoldIsRefusedAndChangesNothing)
{
    struct Case {
        const char* name;
        std::function<void(QTextCursor&)> build;
    };
    // Qt marks the edges of frames and table cells with special characters inside the document's
    // text, so neither content can be expressed as plain lines.
    const QList<Case> cases = {
        {"table", [](QTextCursor& cursor) { cursor.insertTable(1, 2); }},
        {"frame", [](QTextCursor& cursor) { cursor.insertFrame(QTextFrameFormat()); }},
    };
    load("kept", {1, 2});
    QSignalSpy announced(&view, &View::documentTextChanged);
    const QTextDocument* shown = view.document();
    const quint64 generation = view.textGeneration();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case, since the move gives it away even when it is refused.
        std::unique_ptr<QTextDocument> document = view.makeEmptyDocument(u"text");
        QTextCursor cursor(document.get());
        cursor.insertText("text");
        c.build(cursor);
        EXPECT_FALSE(view.installStyledDocument(std::move(document), {}));
    }
    // Null counts as a refusal too. The checks below come after all three refusals and so cover
    // them together, the pointer comparison showing that the old document was not swapped out.
    EXPECT_FALSE(view.installStyledDocument(nullptr, {}));
    EXPECT_EQ(view.document(), shown);
    EXPECT_EQ(view.rawText(), "kept");
    EXPECT_EQ(view.documentRawText(), "kept");
    EXPECT_EQ(view.selectedRange(), (TextRange{1, 2}));
    EXPECT_EQ(view.textGeneration(), generation);
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(delegate.selections.isEmpty());
}

TEST_F(MarkdownPlatformTextViewHooksTest, InstallingEndsACompositionAndTheOwnerHearsOfIt)
{
    load("ab", {1, 0});
    sendInputMethod(view, "ni", "");
    ASSERT_TRUE(view.hasMarkedText());
    // Drops the report of the composition's start, so the single nullopt below can only come from
    // the install.
    delegate.forget();

    ASSERT_TRUE(view.installStyledDocument(styledDocument({"new"}), {3, 0}));
    EXPECT_FALSE(view.hasMarkedText());
    EXPECT_EQ(delegate.markedTexts, (QList<std::optional<View::MarkedText>>{std::nullopt}));
    EXPECT_EQ(view.rawText(), "new");
    EXPECT_TRUE(view.document()->lastBlock().layout()->preeditAreaText().isEmpty());
}

// A caller that said no right-to-left text would come and then put some in still gets paragraphs that find
// their own direction.
TEST_F(MarkdownPlatformTextViewHooksTest, RightToLeftTextInAStyledDocumentIsLaidOutRightToLeft)
{
    const QString hebrew = QString::fromUtf8("שלום");
    std::unique_ptr<QTextDocument> document = view.makeEmptyDocument(u"");
    QTextCursor(document.get()).insertText(hebrew);
    ASSERT_TRUE(view.installStyledDocument(std::move(document), {}));
    // With the automatic direction each paragraph takes its direction from its own letters; a
    // fixed left-to-right option would force the Hebrew paragraph to the left.
    EXPECT_EQ(view.document()->defaultTextOption().textDirection(), Qt::LayoutDirectionAuto);
    EXPECT_EQ(view.document()->firstBlock().textDirection(), Qt::RightToLeft);
}

// ---------------------------------------------------------------------------------------------------------
// Block formats left to the editor

TEST_F(MarkdownPlatformTextViewHooksTest, AnEditorsOwnBlockFormatsSurviveChangesBehindTheFunnelAndNewTypography)
{
    for (const bool keepsOwn : {false, true}) {
        SCOPED_TRACE(keepsOwn ? "editor's own block formats" : "typography's block format");
        view.keepsOwnBlockFormats = keepsOwn;
        // The previous pass ended with a line height of 30; without this reset the second pass
        // would build its third paragraph with 30 and miss the expected 20.
        view.setTypography(typography(20, 6, QMarginsF(10, 30, 10, 30)));
        ASSERT_TRUE(view.installStyledDocument(styledDocument({"a", "b", "c"}), {}));
        // The indent survives the install in both modes. It is the later change that runs the
        // block formats again and, in the typography's mode, wipes it out.
        ASSERT_EQ(leftMarginOfBlock(1), 24);
        delegate.forget();

        QTextCursor(view.document()).insertText("x");
        ASSERT_EQ(delegate.changed.size(), 1);
        EXPECT_EQ(delegate.changed.first().origin, O::Unfunnelled);
        EXPECT_EQ(view.rawText(), "xa\nb\nc");
        EXPECT_EQ(leftMarginOfBlock(1), keepsOwn ? 24 : 0);
        // The indented block was built without a line height, so it reads 0 when left alone and 20
        // once the typography's format has replaced its own.
        EXPECT_EQ(view.document()->findBlockByNumber(1).blockFormat().lineHeight(), keepsOwn ? 0 : 20);

        view.setTypography(typography(30, 4, QMarginsF(10, 30, 10, 30)));
        EXPECT_EQ(leftMarginOfBlock(1), keepsOwn ? 24 : 0);
        // The third paragraph keeps the 20 it was built with if the editor owns the formats, and
        // otherwise follows the new typography to 30.
        EXPECT_EQ(view.document()->findBlockByNumber(2).blockFormat().lineHeight(), keepsOwn ? 20 : 30);
        EXPECT_EQ(view.document()->defaultFont(), view.typography().font);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Scroll suppression around Qt's own caret moves

TEST_F(MarkdownPlatformTextViewHooksTest, AnEditorThatSuppressesRevealingKeepsTheViewportThroughQtsOwnMoves)
{
    struct Move {
        const char* name;
        std::function<void(StyledView&)> act;
    };
    const QList<Move> moves = {
        {"movement key", [](StyledView& v) { QTest::keyClick(&v, Qt::Key_End, Qt::ControlModifier); }},
        {"pre-edit at a caret out of sight",
         [](StyledView& v) {
             v.setSelectedRange({v.textLength(), 0}, true);
             sendInputMethod(v, "ni", "");
         }},
    };
    for (const Move& move : moves) {
        for (const bool suppressed : {false, true}) {
            SCOPED_TRACE(std::string(move.name) + (suppressed ? ", suppressed" : ", revealed"));
            // 400 lines are far taller than the view's 400 pixels, so with the offset at 0 the end
            // of the text is out of sight and showing the caret there needs a scroll.
            load(numberedLines(400), {0, 0});
            view.blockBoundingRect(399);
            view.setVerticalScrollOffset(0);
            // Set right before the move. The load above still runs under the last pass's setting,
            // and the explicit offset of 0 gives every pass the same start.
            view.suppressesReveal = suppressed;
            move.act(view);
            // Holds in both modes: suppression keeps the viewport still, not the caret, which must
            // still arrive at the end.
            EXPECT_EQ(view.selectedRange().location, view.textLength());
            if (suppressed) {
                EXPECT_EQ(view.verticalScrollOffset(), 0);
            } else {
                EXPECT_GT(view.verticalScrollOffset(), 0);
            }
            // Ends the pre-edit of the second move, so that the next pass does not load its text
            // into an open composition.
            sendInputMethod(view, "", "");
        }
    }
}

} // namespace
} // namespace lumaroo
