/*
 * Runs the surface and its text view inside a harness and checks them from outside: text,
 * selection, formats, generation count, scroll position and painted pixels. Most checks rest on
 * two references, the projection's display text for characters and a display built afresh for
 * formats, so an incremental update has to end where a whole build would. Installs and selection
 * restores take a snapshot of the surface as proof that the caller knows its present state, so a
 * test takes one right before the call, or keeps an old one on purpose to see it refused. Typing
 * goes through real key and input method events, which the harness turns into source edits and
 * counts.
 */
#include "VisualSurfaceHarness.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "editor/source/MacSourceEditorContentParticipant.h"
#include "editor/visual/VisualDisplayAttributes.h"
#include "workspace/visual/MacEditorRouteError.h"
#include "workspace/visual/MarkdownVisualParticipantError.h"

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumaroo {
namespace {

using ParticipantError = MarkdownVisualParticipantError;
using BoundaryError = MarkdownEditorContentBoundaryError;

// Runs the action and gives the case of the Error it throws, or nothing when it returns normally,
// so a missing throw shows up as a failed comparison. An exception of another type is not caught
// and fails the test by itself.
template <typename Error> std::optional<typename Error::Case> caseOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

// The reference for formats: the whole display built from the current projection with the view's
// present palette and applied font size. Because those are read at the time of the call, a
// comparison after a palette or size change expects the new look.
VisualAttributedString freshDisplay(const VisualSurfaceHarness& harness)
{
    VisualDisplayBuilder builder;
    return builder.buildWhole(harness.projection(), VisualDisplayPalette::fromPalette(harness.view().palette()),
                              harness.surface().appliedFontSize());
}

// The sources hold characters that a text widget tends to alter. QTextDocument's plain text, for
// one, turns a no-break space into a space and U+2028 into a line feed, which would make the view
// differ from the projection and shift no offset to give it away. The last source is empty and
// must work as well.
TEST(MacVisualNativeSurface, TheViewShowsTheDisplayTextExactly)
{
    const QStringList sources = {
        QString::fromUtf8("no\u00a0break and line\u2028separator\n"),
        QString::fromUtf8("next\u0085line, tab\u000bvertical, form\u000cfeed\n"),
        QString::fromUtf8("object \ufffc and\ttabs\n"),
        QString::fromUtf8("emoji \U0001F600 and \u6f22\u5b57 and e\u0301\n"),
        QStringLiteral(
            "# Heading\n\n- [ ] task\n- item\n\n> quote\n\n```\ncode\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"),
        QStringLiteral("![alt](image.png)\n\n**bold** *it* `code` [link](x.md) ~~gone~~\n"),
        QString(),
    };
    for (const QString& source : sources) {
        auto harness = VisualSurfaceHarness::make(source);
        EXPECT_EQ(harness->view().rawText(), harness->projection().displayText.flat()) << source.toStdString();
        EXPECT_EQ(harness->view().documentRawText(), harness->projection().displayText.flat());
        EXPECT_EQ(harness->surface().displayBaseline(), harness->projection().displayText.flat());
        EXPECT_TRUE(displayMismatches(*harness->view().document(), freshDisplay(*harness)).isEmpty());
        EXPECT_TRUE(harness->surface().makeSurfaceContentSnapshot().isSettled());
    }
}

TEST(MacVisualNativeSurface, TextTheViewCannotHoldMakesCreationFail)
{
    // QTextDocument keeps these three for its own structure: U+2029 separates blocks, and U+FDD0
    // and U+FDD1 mark the start and end of a frame. As content they could not be read back as
    // typed, so creation has to fail instead of showing changed text.
    for (const char16_t unit : {u'\u2029', u'\ufdd0', u'\ufdd1'}) {
        const QString source = QStringLiteral("a") + QChar(unit) + QStringLiteral("b\n");
        EXPECT_EQ(caseOf<BoundaryError>([&] { VisualSurfaceHarness::make(source); }),
                  BoundaryError::Case::unconfirmedNativeText);
    }
}

// The selection given at creation counts in the source. {2, 4} covers "bold" behind the two
// asterisks and becomes {0, 4} in the display, where the asterisks are not shown. {3, 40} runs
// past the 14 characters of the source and is refused, not cut short.
TEST(MacVisualNativeSurface, TheSourceSelectionIsMappedOrRefused)
{
    const QString source = QStringLiteral("**bold** text\n");
    auto harness = VisualSurfaceHarness::make(source, 16, DocumentTextRange{2, 4});
    EXPECT_EQ(harness->view().selectedRange(), (TextRange{0, 4}));

    using ProjectionError = MarkdownVisualProjection::ProjectionError;
    EXPECT_EQ(caseOf<ProjectionError>([&] {
                  VisualSurfaceHarness::make(source, 16, DocumentTextRange{3, 40});
              }),
              ProjectionError::Case::invalidRange);
}

TEST(MacVisualNativeSurface, FontSizesAreHeldToTheirRange)
{
    struct Case {
        qreal requested;
        qreal applied;
    };
    // Sizes below 12 or above 26 go to the nearer limit. Infinity and NaN have no sensible nearest
    // limit and become 16, so infinity does not end up as 26.
    const Case cases[] = {{8, 12},
                          {30, 26},
                          {26, 26},
                          {std::numeric_limits<qreal>::infinity(), 16},
                          {std::numeric_limits<qreal>::quiet_NaN(), 16},
                          {18, 18}};
    for (const Case& c : cases) {
        auto harness = VisualSurfaceHarness::make(QStringLiteral("text\n"), c.requested);
        EXPECT_EQ(harness->surface().appliedFontSize(), c.applied);
        // The requested size is held to the range too; the raw value is not kept, so asking for 30
        // reads back as 26.
        EXPECT_EQ(harness->surface().requestedFontSize(), c.applied);
        EXPECT_EQ(harness->surface().styleFonts(), VisualFonts::styleFonts(c.applied));
    }
}

// The generation is how a caller notices that characters changed since its snapshot. If formats
// counted too, restyling would make snapshots stale and installs would be refused for no reason.
TEST(MacVisualNativeSurface, GenerationCountsCharacterChangesOnly)
{
    auto harness = VisualSurfaceHarness::make(QStringLiteral("plain words\n"));
    MacVisualWorkspaceTextView& view = harness->view();
    view.setFocus();
    const quint64 before = harness->surface().generation();
    view.withFormatChangesOnly([&] {
        QTextCursor cursor(view.document());
        cursor.setPosition(0);
        cursor.setPosition(5, QTextCursor::KeepAnchor);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cursor.mergeCharFormat(bold);
    });
    EXPECT_EQ(harness->surface().generation(), before);

    view.setSelectedRange(TextRange{5, 0});
    QTest::keyClicks(&view, QStringLiteral("x"));
    // One typed character counts once, even though the edit also travels through the harness into
    // the source and back to the surface.
    EXPECT_EQ(harness->surface().generation(), before + 1);
    EXPECT_EQ(harness->appliedEdits, 1);
    EXPECT_EQ(view.rawText(), QStringLiteral("plainx words\n"));
}

// Goes through the reasons for refusing an install and checks that the view's text is untouched
// after them. The order matters: the unannounced change comes last, because its mark on the audit
// does not go away and would hide the other reasons.
TEST(MacVisualNativeSurface, InstallsRefuseBeforeAnyChangeWhenTheViewMayHoldUnknownInput)
{
    auto harness = VisualSurfaceHarness::make(QStringLiteral("first paragraph\n\nsecond\n"));
    MacVisualNativeSurface& surface = harness->surface();
    MacVisualWorkspaceTextView& view = harness->view();
    const MarkdownVisualProjection next(QStringLiteral("first paragraph\n\nsecond changed\n"));

    // A selection past the new display text.
    const MarkdownVisualNativeObservation settled = surface.makeSurfaceContentSnapshot();
    EXPECT_EQ(caseOf<BoundaryError>([&] {
                  // The selection counts in the new display text, not in the source or the old
                  // text, so one past its length is already out of range.
                  surface.installProjection(next, DocumentTextRange{next.displayUTF16Count + 1, 0}, settled);
              }),
              BoundaryError::Case::invalidSelection);
    EXPECT_EQ(view.rawText(), surface.displayBaseline());

    // An observation that is not the current one.
    MarkdownVisualNativeObservation stale = settled;
    stale.generation += 1;
    EXPECT_EQ(caseOf<ParticipantError>([&] { surface.installProjection(next, DocumentTextRange{}, stale); }),
              ParticipantError::Case::unconfirmedInput);

    // Marked text of an input method.
    {
        QInputMethodEvent compose(QStringLiteral("ka"), {});
        QApplication::sendEvent(&view, &compose);
        ASSERT_TRUE(view.hasMarkedText());
        // A fresh snapshot is taken during the composition, so the refusal is due to the marked
        // text and not to a stale observation.
        const MarkdownVisualNativeObservation composing = surface.makeSurfaceContentSnapshot();
        EXPECT_FALSE(composing.isSettled());
        EXPECT_EQ(caseOf<ParticipantError>([&] { surface.installProjection(next, DocumentTextRange{}, composing); }),
                  ParticipantError::Case::unconfirmedInput);
        QInputMethodEvent cancel(QString(), {});
        QApplication::sendEvent(&view, &cancel);
    }
    EXPECT_EQ(view.rawText(), surface.displayBaseline());

    // A change nobody announced: the audit flags it for good, and the view's block formats stay.
    const QTextBlockFormat secondFormat = view.document()->findBlockByNumber(2).blockFormat();
    {
        QTextCursor cursor(view.document());
        cursor.setPosition(0);
        cursor.insertText(QStringLiteral("!"));
    }
    // This snapshot is current as well, yet the install is refused: knowing about the unannounced
    // change does not make it confirmed input.
    const MarkdownVisualNativeObservation unknown = surface.makeSurfaceContentSnapshot();
    EXPECT_TRUE(unknown.hasUnknownMutation);
    EXPECT_TRUE(surface.audit().hasUnconfirmedMutation());
    EXPECT_EQ(view.document()->findBlockByNumber(2).blockFormat(), secondFormat);
    EXPECT_EQ(caseOf<ParticipantError>([&] { surface.installProjection(next, DocumentTextRange{}, unknown); }),
              ParticipantError::Case::unconfirmedInput);
    // The refused install neither takes the stray "!" out nor adopts it: the view keeps it and the
    // baseline stays without it.
    EXPECT_EQ(view.rawText(), QStringLiteral("!") + surface.displayBaseline());
}

// When the display text is equal, the install may touch formats only. Replacing the characters
// would raise the generation and could lose the selection, although nothing the user sees as text
// has changed.
TEST(MacVisualNativeSurface, AnInstallOfTheSameTextChangesOnlyFormatsAndKeepsTheSelection)
{
    auto harness = VisualSurfaceHarness::make(QStringLiteral("some words here\n"));
    MacVisualNativeSurface& surface = harness->surface();
    MacVisualWorkspaceTextView& view = harness->view();
    view.setSelectedRange(TextRange{3, 2});
    // Same display text, other formats: the words become bold.
    const MarkdownVisualProjection bold(QStringLiteral("**some words here**\n"));
    ASSERT_EQ(bold.displayText.flat(), view.rawText());
    const quint64 generation = surface.generation();
    surface.installProjection(bold, DocumentTextRange{3, 2}, surface.makeSurfaceContentSnapshot());
    EXPECT_EQ(surface.generation(), generation);
    EXPECT_EQ(view.selectedRange(), (TextRange{3, 2}));
    QTextCursor cursor(view.document());
    cursor.setPosition(4);
    // charFormat describes the character before the cursor, so position 4 reads the last letter of
    // "some", which was plain before the install.
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(surface.makeSurfaceContentSnapshot().isSettled());
}

// The view starts at the far end of 400 paragraphs and is left with a single line. The old scroll
// value lies far beyond the new maximum, so the install has to bring it back into range once the
// layout has caught up.
TEST(MacVisualNativeSurface, AnInstallIntoAViewScrolledToTheEndKeepsTheScrollInsideTheShorterText)
{
    QString longText;
    for (int i = 0; i < 400; ++i)
        longText += QStringLiteral("Line %1 of a long document.\n\n").arg(i);
    auto harness = VisualSurfaceHarness::make(longText);
    MacVisualWorkspaceTextView& view = harness->view();
    view.show();
    QApplication::processEvents();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    const MarkdownVisualProjection shorter(QStringLiteral("Line 0 only.\n"));
    harness->surface().installProjection(shorter, DocumentTextRange{0, 0},
                                         harness->surface().makeSurfaceContentSnapshot());
    QApplication::processEvents();
    EXPECT_EQ(view.rawText(), shorter.displayText.flat());
    EXPECT_GE(view.verticalScrollBar()->value(), 0);
    EXPECT_LE(view.verticalScrollBar()->value(), std::max(view.verticalScrollBar()->maximum(), 0));
}

// A snapshot taken before the key press no longer describes the view, and restoring a selection by
// it could place the caret by offsets of the old text. The same call with a fresh snapshot goes
// through, which shows that the age of the observation was the reason.
TEST(MacVisualNativeSurface, RestoringASelectionAfterTheUserTypedIsRefused)
{
    auto harness = VisualSurfaceHarness::make(QStringLiteral("words\n"));
    MacVisualWorkspaceTextView& view = harness->view();
    const MarkdownVisualNativeObservation before = harness->surface().makeSurfaceContentSnapshot();
    view.setSelectedRange(TextRange{5, 0});
    QTest::keyClicks(&view, QStringLiteral("s"));
    EXPECT_EQ(caseOf<MacEditorRouteError>([&] {
                  harness->surface().restoreDisplaySelection(DocumentTextRange{0, 0}, before);
              }),
              MacEditorRouteError::Case::unconfirmedInput);
    harness->surface().restoreDisplaySelection(DocumentTextRange{1, 2},
                                               harness->surface().makeSurfaceContentSnapshot());
    EXPECT_EQ(view.selectedRange(), (TextRange{1, 2}));
}

// Each size is compared with a display built for it, and the walk returns to 16 several times.
// Scaling from the previous sizes instead of the base ones would gather rounding errors, for
// instance in indents and margins, and the last comparison with the first display would show them.
TEST(MacVisualNativeSurface, ScalingTheFontAndBackRestoresEveryFormat)
{
    const QString source = QStringLiteral("# Title\n\nBody **bold** `code` *it*.\n\n- item\n  - nested\n\n> quote\n> > "
                                          "deeper\n\n```\ncode block\n```\n\n---\n");
    auto harness = VisualSurfaceHarness::make(source);
    MacVisualNativeSurface& surface = harness->surface();
    const VisualAttributedString original = freshDisplay(*harness);
    for (const qreal size : {20.0, 16.0, 12.0, 16.0, 26.0, 16.0}) {
        surface.setRequestedFontSize(size);
        EXPECT_EQ(surface.appliedFontSize(), size);
        EXPECT_TRUE(displayMismatches(*harness->view().document(), freshDisplay(*harness)).isEmpty()) << size;
    }
    EXPECT_TRUE(displayMismatches(*harness->view().document(), original).isEmpty());
}

// An edit from elsewhere may replace just one paragraph when both its old and new form are plain
// paragraphs and the styles in the view are up to date. The test follows one source through a
// fitting edit, a list item, and an edit after a palette change.
TEST(MacVisualNativeSurface, AParagraphChangedElsewhereReplacesOnlyItsParagraphAndAfterAStyleChangeInstallsWhole)
{
    auto harness = VisualSurfaceHarness::make(QStringLiteral("first words\n\nsecond words\n\n- item\n"));
    MacVisualWorkspaceTextView& view = harness->view();
    view.setSelectedRange(TextRange{2, 0});
    const quint64 generation = harness->surface().generation();
    // "second" starts at 13, after the 11 characters of "first words" and two line breaks. The new
    // text is two characters longer, which moves "item" from 29 to 31 for the next patch.
    ASSERT_TRUE(
        harness->replaceSource(DocumentTextPatch{{13, 6}, QStringLiteral("second"), QStringLiteral("**next**")}))
        << harness->errors.join(", ").toStdString();
    EXPECT_EQ(harness->paragraphUpdates, 1);
    EXPECT_EQ(view.rawText(), harness->projection().displayText.flat());
    EXPECT_EQ(view.selectedRange(), (TextRange{2, 0}));
    // The replacement counts as one change of characters, however many it removes and inserts.
    EXPECT_EQ(harness->surface().generation(), generation + 1);
    EXPECT_TRUE(displayMismatches(*view.document(), freshDisplay(*harness)).isEmpty());

    // A list item is no paragraph: installed whole.
    ASSERT_TRUE(harness->replaceSource(DocumentTextPatch{{31, 4}, QStringLiteral("item"), QStringLiteral("entry")}));
    EXPECT_EQ(harness->paragraphUpdates, 1);
    EXPECT_EQ(view.rawText(), harness->projection().displayText.flat());

    // A new palette while typed input waits: the refresh waits too, and the next paragraph update installs whole,
    // in the new colours.
    harness->holdsSubmissions = true;
    view.setSelectedRange(TextRange{5, 0});
    QTest::keyClicks(&view, QStringLiteral("y"));
    QPalette palette = view.palette();
    palette.setColor(QPalette::Link, Qt::red);
    view.setPalette(palette);
    EXPECT_TRUE(harness->surface().isRefreshPending());
    harness->submitHeld();
    const int before = harness->paragraphUpdates;
    ASSERT_TRUE(
        harness->replaceSource(DocumentTextPatch{{0, 6}, QStringLiteral("firsty"), QStringLiteral("[first](x.md)")}));
    // The update is still counted as a paragraph update, so the count alone does not show the
    // whole install; the comparison below does, since it expects the new palette in all blocks.
    EXPECT_EQ(harness->paragraphUpdates, before + 1);
    EXPECT_EQ(view.rawText(), harness->projection().displayText.flat());
    EXPECT_TRUE(displayMismatches(*view.document(), freshDisplay(*harness)).isEmpty());
}

// The left edges of the runs of `color` along a row of the view's picture.
QList<int> barsAlongRow(const QImage& image, int y, const QColor& color)
{
    // A run starts where a matching pixel follows one that does not match, so a bar several pixels
    // wide counts once: matches at x = 4, 5, 6 and 20 give {4, 20}. Colours must be exactly equal,
    // which leaves out blended edge pixels.
    QList<int> starts;
    bool inside = false;
    for (int x = 0; x < image.width(); ++x) {
        const bool matches = image.pixelColor(x, y) == color;
        if (matches && !inside)
            starts.append(x);
        inside = matches;
    }
    return starts;
}

// Reads the painted picture, since bars and rules are drawn and appear in no text. The middle
// colour of the palette is set to pure red and the background to white, so that red pixels can be
// taken for bars or the rule.
TEST(MacVisualNativeSurface, QuotesShowOneBarPerDepthAndARuleCrossesTheColumn)
{
    const QString source = QStringLiteral("> one\n> > two\n> > > three deep\n\nafter\n\n---\n\nend\n");
    for (const qreal size : {16.0, 24.0}) {
        auto harness = VisualSurfaceHarness::make(source, size);
        MacVisualWorkspaceTextView& view = harness->view();
        QPalette palette = view.palette();
        palette.setColor(QPalette::Mid, QColor(255, 0, 0));
        palette.setColor(QPalette::Base, Qt::white);
        view.setPalette(palette);
        view.resize(600, 400);
        view.show();
        QApplication::processEvents();
        const QImage image = view.viewport()->grab().toImage();
        // With this variable set, the picture is also written to disk; the value is a path prefix
        // to which the size and ".png" are added, so both sizes get a file of their own.
        if (qEnvironmentVariableIsSet("LUMAROO_VISUAL_SCREENSHOT"))
            image.save(qEnvironmentVariable("LUMAROO_VISUAL_SCREENSHOT") + QString::number(size) + ".png");

        const QString display = view.rawText();
        QTextCursor cursor(view.document());
        cursor.setPosition(int(display.indexOf(QStringLiteral("three"))));
        const QList<int> bars = barsAlongRow(image, view.cursorRect(cursor).center().y(), QColor(255, 0, 0));
        ASSERT_EQ(bars.size(), 3) << size;
        const qreal scale = size / 16;
        // Bars stand 18 pixels apart at size 16 and grow with the font: at 24 the scale is 1.5 and
        // the distance 27. One pixel of tolerance allows for rounding to whole pixels.
        EXPECT_NEAR(bars[1] - bars[0], 18 * scale, 1.0);
        EXPECT_NEAR(bars[2] - bars[1], 18 * scale, 1.0);

        cursor.setPosition(int(display.indexOf(QStringLiteral("after"))));
        EXPECT_TRUE(barsAlongRow(image, view.cursorRect(cursor).center().y(), QColor(255, 0, 0)).isEmpty());

        // The rule: one line, one pixel high, across most of the column.
        int ruleRows = 0;
        // A row belongs to the rule when more than half of it is red. The narrow quote bars never
        // reach that, so they need no special treatment, and a rule two pixels high would count as
        // two rows.
        for (int y = 0; y < image.height(); ++y) {
            int red = 0;
            for (int x = 0; x < image.width(); ++x)
                red += image.pixelColor(x, y) == QColor(255, 0, 0);
            ruleRows += red > image.width() / 2;
        }
        EXPECT_EQ(ruleRows, 1) << size;
    }
}

// While the flag is set, neither a selection made by the program nor a caret moved by a key may
// scroll, but typed text must bring its caret into view. Otherwise the user would type where
// nothing can be seen.
TEST(MacVisualNativeSurface, WhileAReadingPositionIsHeldOnlyInputMovesTheView)
{
    QString longText;
    for (int i = 0; i < 300; ++i)
        longText += QStringLiteral("Line %1 of a long document.\n\n").arg(i);
    auto harness = VisualSurfaceHarness::make(longText);
    MacVisualWorkspaceTextView& view = harness->view();
    view.resize(500, 300);
    view.show();
    view.setFocus();
    QApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    view.suppressesNonInputScroll = true;

    view.setSelectedRange(TextRange{view.textLength() - 3, 0});
    EXPECT_EQ(bar->value(), 0);
    // Ctrl+End takes the caret to the end and would normally scroll there; a key that only moves
    // the caret does not count as text input.
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0);

    QTest::keyClicks(&view, QStringLiteral("x"));
    EXPECT_EQ(harness->appliedEdits, 1);
    EXPECT_GT(bar->value(), 0);
    EXPECT_TRUE(view.viewport()->rect().contains(view.cursorRect().center()));

    int intents = 0;
    view.onUserReadingIntent = [&] { ++intents; };
    QTest::keyClick(&view, Qt::Key_Left);
    QWheelEvent wheel(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent to the viewport, because a scroll area gets its wheel and mouse events there and not on
    // the outer widget. The angle of -120 is one notch downwards.
    QApplication::sendEvent(view.viewport(), &wheel);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    // The caret key, the wheel and the click report one intent each; a second report for the same
    // event would make the sum wrong.
    EXPECT_EQ(intents, 3);
}

// The view has no history of its own to show: whether undo is possible is asked of the surface's
// callbacks, and both the shortcuts and a direct call to undo() end in them.
TEST(MacVisualNativeSurface, UndoAndRedoGoToTheDocumentHistory)
{
    auto harness = VisualSurfaceHarness::make(QStringLiteral("text\n"));
    MacVisualNativeSurface& surface = harness->surface();
    int undos = 0;
    int redos = 0;
    surface.onUndo = [&] { ++undos; };
    surface.onRedo = [&] { ++redos; };
    surface.canUndo = [] { return true; };
    surface.canRedo = [] { return false; };
    EXPECT_TRUE(harness->view().canUndo());
    EXPECT_FALSE(harness->view().canRedo());
    QTest::keyClick(&harness->view(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&harness->view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    harness->view().undo();
    // One from the shortcut and one from the direct call. The redo shortcut reaches its callback
    // although canRedo answers false, so the callback itself has to cope with an empty history.
    EXPECT_EQ(undos, 2);
    EXPECT_EQ(redos, 1);
    // The callbacks here only count, so unchanged text shows that the widget's built-in undo did
    // not run beside them.
    EXPECT_EQ(harness->view().rawText(), QStringLiteral("text\n"));
}

} // namespace
} // namespace lumaroo
