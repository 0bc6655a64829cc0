/*
 * Feeds random input to the real visual text view through keys, deletion, the input method, the
 * clipboard and drag and drop, and checks what the view holds afterwards. One test lets the
 * harness answer each edit and compares the result with the projection and a newly built display;
 * the other has each change refused and compares with the state before. Both set a selection first
 * and then call performInput, which acts on that selection. Input is sent synchronously, so the
 * state can be compared as soon as performInput returns.
 */
#include "VisualSurfaceHarness.h"

#include "support/RandomMarkdownDocument.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// The numeric value appears as "path" in failure messages, from 0 for key to 6 for drop, so
// reordering changes what those numbers mean. A new path needs an entry in inputPaths and a case
// in performInput as well, or the tests will not exercise it.
enum class InputPath { key, backspace, forwardDelete, returnKey, inputMethod, paste, drop };
constexpr InputPath inputPaths[] = {InputPath::key,       InputPath::backspace,   InputPath::forwardDelete,
                                    InputPath::returnKey, InputPath::inputMethod, InputPath::paste,
                                    InputPath::drop};

// Mostly Markdown syntax, so that single keys open and close constructs. One QChar is drawn at a
// time, so each character here must fit in one UTF-16 unit; an emoji would be typed as half a
// surrogate pair.
const QString typedCharacters = QString::fromUtf8("abcxyz  *_`[]()#->!|\\~1.\u00e9\u6f22");
// Shared by paste, drop and the changes made elsewhere. The entries bring in markup, a line break
// and an emoji that takes two UTF-16 units.
const QStringList pastedTexts = {QStringLiteral("word"),          QStringLiteral("two words"),
                                 QStringLiteral("**b**"),         QStringLiteral("line\nbreak"),
                                 QString::fromUtf8("\U0001F600"), QStringLiteral("[l](x)")};

// A display position that does not split a surrogate pair.
qsizetype wholeCharacterPosition(const QString& text, qsizetype position)
{
    // In "a" followed by an emoji, the units are a, high, low: position 2 lies between the halves
    // and becomes 1, while 1 and 3 stay. The start and the end of the text cannot split a pair,
    // and testing for them first keeps both at calls in range.
    if (position > 0 && position < text.size() && text.at(position).isLowSurrogate() &&
        text.at(position - 1).isHighSurrogate())
        return position - 1;
    return position;
}

TextRange randomSelection(QRandomGenerator& random, const QString& text)
{
    // The + 1 lets the caret stand after the last character and makes an empty text yield 0.
    const qsizetype a = wholeCharacterPosition(text, random.bounded(int(text.size()) + 1));
    // Two draws in three give a bare caret; the rest select up to five UTF-16 units.
    if (random.bounded(3) != 0)
        return TextRange{a, 0};
    // Moving b back to a whole character cannot take it below a, which is already at one: if a + 1
    // falls inside a pair, b becomes a and the selection is empty.
    const qsizetype b = wholeCharacterPosition(text, std::min<qsizetype>(text.size(), a + random.bounded(6)));
    return TextRange::between(a, b);
}

QPoint pointAt(MacVisualWorkspaceTextView& view, qsizetype position)
{
    QTextCursor cursor(view.document());
    cursor.setPosition(int(position));
    // cursorRect answers in viewport coordinates, which is why dropText sends its events to the
    // viewport and not to the view.
    return view.cursorRect(cursor).center();
}

void dropText(MacVisualWorkspaceTextView& view, qsizetype position, const QString& text)
{
    // The events only point to this data, so it has to live until the last of them is delivered;
    // sendEvent returns after delivery, which makes a local object enough.
    QMimeData data;
    data.setText(text);
    const QPoint point = pointAt(view, position);
    const Qt::DropActions actions = Qt::CopyAction;
    // Enter, move and drop follow the order of a real drag, in which a target first accepts the
    // drag and then receives the drop. The copy action means no source text has to be removed.
    QDragEnterEvent enter(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    QDragMoveEvent move(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    QDropEvent drop(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
}

// Makes one change through a real input path of the view.
void performInput(QRandomGenerator& random, MacVisualWorkspaceTextView& view, InputPath path)
{
    switch (path) {
    case InputPath::key: {
        // As a keyboard layout sends it: the key's text, whatever key produced it.
        const QString typed(typedCharacters.at(random.bounded(int(typedCharacters.size()))));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
        QApplication::sendEvent(&view, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, typed);
        QApplication::sendEvent(&view, &release);
        break;
    }
    case InputPath::backspace:
        QTest::keyClick(&view, Qt::Key_Backspace);
        break;
    case InputPath::forwardDelete:
        QTest::keyClick(&view, Qt::Key_Delete);
        break;
    case InputPath::returnKey:
        QTest::keyClick(&view, Qt::Key_Return);
        break;
    case InputPath::inputMethod: {
        // An empty preedit with a commit string delivers two or three characters in one event,
        // unlike the key path, which brings one at a time.
        QInputMethodEvent commit(QString(), {});
        commit.setCommitString(random.bounded(2) ? QString::fromUtf8("\u304b\u306a") : QStringLiteral("ime"));
        QApplication::sendEvent(&view, &commit);
        break;
    }
    case InputPath::paste: {
        // Allocated on the heap because the clipboard takes ownership in setMimeData; deleting it
        // here would free it twice.
        auto* data = new QMimeData;
        data->setText(pastedTexts.at(random.bounded(int(pastedTexts.size()))));
        QApplication::clipboard()->setMimeData(data);
        // Qt reports the Command key as ControlModifier on macOS, so this is the paste shortcut
        // there too.
        QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
        break;
    }
    case InputPath::drop:
        // Only the start of the selection matters here: the text is dropped at that position.
        dropText(view, view.selectedRange().location, pastedTexts.at(random.bounded(int(pastedTexts.size()))));
        break;
    }
}

// The parts of the view that a refused change must leave alone, held as values so that a state
// taken before an input can be compared with one taken after it.
struct ViewState {
    QString text;
    TextRange selection;
    quint64 generation = 0;
    bool operator==(const ViewState&) const = default;
};

ViewState stateOf(const VisualSurfaceHarness& harness)
{
    return ViewState{harness.view().rawText(), harness.view().selectedRange(), harness.surface().generation()};
}

// Random edits through every input path of the real view, each answered by the projection and installed: the view
// keeps showing exactly the projection's display, styled exactly as a fresh build, and its generation moves once
// per change of its characters.
TEST(MacVisualNativeSurfaceRandom, EveryInputPathKeepsTheViewEqualToAFreshBuild)
{
    const int seeds = environmentCount("LUMAROO_VISUAL_FUZZ_SEEDS", 6);
    const int steps = environmentCount("LUMAROO_VISUAL_FUZZ_STEPS", 40);
    int paragraphUpdates = 0;
    int appliedEdits = 0;
    int documents = 0;
    for (int seed = 0; seed < seeds; ++seed) {
        // Each seed gives its own document and edits, 11 for seed 0 and 7930 for seed 1, and the
        // flag passed to randomDocument alternates between even and odd seeds.
        QRandomGenerator random(quint32(seed * 7919 + 11));
        const QString source = ProjectionTestSupport::randomDocument(random, seed % 2 == 0);
        // Text with characters Qt turns into paragraph breaks never reaches the visual editor.
        if (!MarkdownPlatformTextView::isRepresentable(MarkdownVisualProjection(source).displayText.flat()))
            continue;
        auto harness = VisualSurfaceHarness::make(source);
        MacVisualWorkspaceTextView& view = harness->view();
        view.resize(500, 400);
        view.show();
        view.setFocus();
        VisualDisplayBuilder builder;
        for (int step = 0; step < steps; ++step) {
            view.setSelectedRange(randomSelection(random, view.rawText()));
            const InputPath path = inputPaths[random.bounded(int(std::size(inputPaths)))];
            const QString before = view.rawText();
            // The counters run on through the whole document, so a step is judged by the
            // difference from these values.
            const int appliedBefore = harness->appliedEdits;
            const quint64 generationBefore = harness->surface().generation();
            if (random.bounded(5) == 0) {
                // A change made elsewhere, installed into the settled view.
                const QString source = harness->projection().source.flat();
                // The range is drawn over the Markdown source, not the displayed text, so it can
                // also fall on syntax that the display hides.
                const TextRange range = randomSelection(random, source);
                const QString replacement = pastedTexts.at(random.bounded(int(pastedTexts.size())));
                // The patch carries the text it replaces along with the range, so both must come
                // from the same current source.
                harness->replaceSource(DocumentTextPatch{
                    {range.location, range.length}, source.mid(range.location, range.length), replacement});
                ASSERT_EQ(view.rawText().toStdString(), harness->projection().displayText.flat().toStdString())
                    << "seed " << seed << " step " << step << " replacement";
                // A change to the source may leave the displayed characters as they were, so 0 is
                // allowed as well as 1. The subtraction is unsigned: a generation that went
                // backwards would wrap to a huge number and fail too.
                ASSERT_LE(harness->surface().generation() - generationBefore, 1u);
                continue;
            }
            performInput(random, view, path);
            const std::string where =
                "seed " + std::to_string(seed) + " step " + std::to_string(step) + " path " + std::to_string(int(path));
            ASSERT_EQ(view.rawText().toStdString(), harness->projection().displayText.flat().toStdString())
                << where << " " << harness->errors.join(", ").toStdString();
            ASSERT_TRUE(harness->surface().makeSurfaceContentSnapshot().isSettled()) << where;
            // The expected display is built anew from the projection after each input, with the
            // view's current palette and font size, so formats left over from an earlier step show
            // up as mismatches.
            const QStringList mismatches = displayMismatches(
                *view.document(),
                builder.buildWhole(harness->projection(), VisualDisplayPalette::fromPalette(view.palette()),
                                   harness->surface().appliedFontSize()));
            ASSERT_TRUE(mismatches.isEmpty()) << where << ": " << mismatches.join(", ").toStdString();
            const quint64 moved = harness->surface().generation() - generationBefore;
            // No applied edit means the input was refused or had nothing to do, such as Backspace
            // at the start of the text.
            if (harness->appliedEdits == appliedBefore) {
                ASSERT_EQ(view.rawText(), before) << where;
                ASSERT_EQ(moved, 0u) << where;
            } else {
                // One for the typed change; an install whose display differs from what was typed adds its own.
                ASSERT_GE(moved, 1u) << where;
                ASSERT_LE(moved, 2u) << where;
            }
        }
        // Errors are accepted only for a document in which at least one edit was refused.
        EXPECT_TRUE(harness->errors.isEmpty() || harness->refusedEdits > 0);
        paragraphUpdates += harness->paragraphUpdates;
        appliedEdits += harness->appliedEdits;
        ++documents;
    }
    // The run means something only when most documents took part and many edits went in.
    EXPECT_GE(documents, seeds / 2);
    EXPECT_GT(appliedEdits, documents * steps / 4);
    EXPECT_GT(paragraphUpdates, 0);
}

// With every change refused, no input path changes the text, its formats, the selection or the generation.
TEST(MacVisualNativeSurfaceRandom, ARefusingParticipantLeavesEverythingAsItWas)
{
    QRandomGenerator random(97);
    auto harness = VisualSurfaceHarness::make(ProjectionTestSupport::randomDocument(random, false));
    // Set before the first input, so the document stays as it was made for the whole test.
    harness->refusesEverything = true;
    MacVisualWorkspaceTextView& view = harness->view();
    view.show();
    view.setFocus();
    VisualDisplayBuilder builder;
    // Built once, before any input: since nothing may change, the same display has to match after
    // each step.
    const VisualAttributedString display = builder.buildWhole(
        harness->projection(), VisualDisplayPalette::fromPalette(view.palette()), harness->surface().appliedFontSize());
    for (int step = 0; step < 60; ++step) {
        view.setSelectedRange(randomSelection(random, view.rawText()));
        const ViewState before = stateOf(*harness);
        // Taken in turn instead of at random, so 60 steps over 7 paths use each one at least 8
        // times.
        const InputPath path = inputPaths[step % std::size(inputPaths)];
        performInput(random, view, path);
        const ViewState after = stateOf(*harness);
        ASSERT_EQ(after.text, before.text) << step;
        ASSERT_EQ(after.generation, before.generation) << step;
        // A drag over the view moves its caret to where the drop would go.
        if (path != InputPath::drop) {
            ASSERT_EQ(after.selection, before.selection) << step;
        }
        ASSERT_TRUE(displayMismatches(*view.document(), display).isEmpty()) << step;
    }
    EXPECT_EQ(harness->appliedEdits, 0);
    // Shows that inputs did reach the participant and were turned down; without it, a view that
    // ignored all input would pass.
    EXPECT_GT(harness->refusedEdits, 0);
}

} // namespace
} // namespace lumaroo
