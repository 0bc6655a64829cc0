/*
 * Checks the list commands: Return, Tab, Shift-Tab and the task box toggle. Table rows go through
 * run, which picks the command, and check, which applies the returned patch and compares text and
 * caret, or compares the reason for a refusal. Other tests call the helpers around a plan: the
 * quick test of the caret's line, the test that a move keeps raw line breaks, and the test whether
 * a change can be presented natively. Some of these use hand-built plans to reach states the
 * commands would not produce.
 */
#include "markdown/structure/MarkdownListEditingCommand.h"
#include "markdown/structure/StructureTestSupport.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using namespace MarkdownListEditingCommand;
using StructureTestSupport::applied;
using StructureTestSupport::caret;
using Reason = UnsupportedReason;

enum class Command { enter, tab, shiftTab, toggle };

// Tab and Shift-Tab share prepareIndentation and differ in its last argument, which is true for
// moving outwards.
Outcome run(Command command, const MarkdownVisualProjection& projection, qsizetype location, qsizetype length = 0)
{
    switch (command) {
    case Command::enter:
        return prepareEnter(projection, location, length);
    case Command::tab:
        return prepareIndentation(projection, location, length, false);
    case Command::shiftTab:
        return prepareIndentation(projection, location, length, true);
    case Command::toggle:
        return prepareToggleTask(projection, location, length);
    }
    // Each enumerator returns inside the switch, so this line is there to give the function a
    // result on the remaining path.
    return Reason::invalidSelection;
}

// Each row: the source with its caret as "|", and either the text afterwards with its caret as "|" or the reason.
struct Case {
    Command command;
    QString source;
    QString after;
    std::optional<Reason> reason = std::nullopt;
};

// A failed ASSERT leaves this function but not the caller's loop, so one broken row does not hide
// the rows after it.
void check(const Case& c)
{
    const StructureTestSupport::Caret at = caret(c.source);
    const MarkdownVisualProjection projection(at.text);
    const Outcome outcome = run(c.command, projection, at.location);
    if (c.reason) {
        ASSERT_TRUE(std::holds_alternative<Reason>(outcome)) << qPrintable(c.source);
        EXPECT_EQ(std::get<Reason>(outcome), *c.reason) << qPrintable(c.source);
        return;
    }
    // The streamed reason is read only when the assertion fails, which is when the outcome holds a
    // reason. Reading it on success would throw.
    ASSERT_TRUE(std::holds_alternative<EditPlan>(outcome))
        << qPrintable(c.source) << " reason " << int(std::get<Reason>(outcome));
    const EditPlan& plan = std::get<EditPlan>(outcome);
    QString result = applied(at.text, plan.patch);
    // run passes length 0 here, so the selection afterwards must be a plain caret.
    EXPECT_EQ(plan.selectionAfter.length, 0);
    result.insert(plan.selectionAfter.location, u'|');
    EXPECT_EQ(result, c.after) << qPrintable(c.source);
}

TEST(MarkdownListEditingCommand, ReturnContinuesExitsOrRefuses)
{
    // The next number keeps its width, so "007." leads to "008." and "09)" to "10)", and nine
    // digits are the limit. On an empty item Return removes the marker or moves the item out one
    // level. With "  - d" below it that move is refused, since d would get a new parent. "- a|
    // b" is refused: the new line would have five spaces after its marker, which parseItem does
    // not accept as an item.
    const QList<Case> cases{
        {Command::enter, "3. a|", "3. a\n4. |"},
        {Command::enter, "09) a|", "09) a\n10) |"},
        {Command::enter, "007. a|", "007. a\n008. |"},
        {Command::enter, "999999999. a|", {}, Reason::orderedNumberOverflow},
        {Command::enter, "999999998. a|", "999999998. a\n999999999. |"},
        {Command::enter, "- [x] done|", "- [x] done\n- [ ] |"},
        {Command::enter, "* a|", "* a\n* |"},
        {Command::enter, "-   wide|", "-   wide\n-   |"},
        {Command::enter, "- alpha| beta", "- alpha\n- | beta"},
        {Command::enter, "- |alpha", "- \n- |alpha"},
        {Command::enter, "- **bo|ld**", {}, Reason::syntaxBoundary},
        {Command::enter, "- [li|nk](x.md)", {}, Reason::syntaxBoundary},
        {Command::enter, "- a `co|de`", {}, Reason::syntaxBoundary},
        {Command::enter, "-| a", {}, Reason::syntaxBoundary},
        {Command::enter, "- a|    b", {}, Reason::syntaxBoundary},
        {Command::enter, "- |", "|"},
        {Command::enter, "- |\n", "|\n"},
        {Command::enter, "> - |", ">|"},
        {Command::enter, "> - a|", "> - a\n> - |"},
        {Command::enter, "- a\n  - b\n  - |", "- a\n  - b\n- |"},
        {Command::enter, "- a\n  - b\n  - |\n  - d", {}, Reason::wouldReparentNeighbor},
        {Command::enter, "- a\n  - |", {}, Reason::emptyNestedStart},
        {Command::enter, "- a|\n  - b\n  - c\n- d", "- a\n  - b\n  - c\n- |\n- d"},
        {Command::enter, "- a| x\n  - b", {}, Reason::parentSplitHasChildren},
        {Command::enter, "- a\n  - b|\n- c", "- a\n  - b\n  - |\n- c"},
        {Command::enter, "# Head|ing", {}, Reason::notListItem},
        {Command::enter, "- a\n\n# Heading|", {}, Reason::notListItem},
        {Command::enter, "- a\U0001F600|", "- a\U0001F600\n- |"},
        {Command::enter, "plain|", {}, Reason::notListItem},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(MarkdownListEditingCommand, TabAndShiftTabMoveAnItemWithItsChildren)
{
    // Tab lines the item up with the text of the sibling above, so below "10. a" it adds four
    // spaces and below "- a" two. Nested items move by the same amount. A numbered item that would
    // open a nested list must be 1, so "2. |b" is refused below "- a" while "1. |b" is accepted.
    // Shift-Tab is refused when a later sibling would end up under the moved item.
    const QList<Case> cases{
        {Command::tab, "- a\n- |b", "- a\n  - |b"},
        {Command::shiftTab, "- a\n  - |b", "- a\n- |b"},
        {Command::tab, "- a\n|- b", "- a\n  |- b"},
        {Command::tab, "- |a\n- b", {}, Reason::noPreviousSibling},
        {Command::shiftTab, "- |a\n- b", {}, Reason::alreadyTopLevel},
        {Command::shiftTab, "- a\n  - b\n  - |c\n  - d", {}, Reason::wouldReparentNeighbor},
        {Command::shiftTab, "- a\n  - b\n  - |c", "- a\n  - b\n- |c"},
        {Command::tab, "- a\n2. |b", {}, Reason::nestedOrderedStartRequiresOne},
        {Command::tab, "- a\n1. |b", "- a\n  1. |b"},
        {Command::tab, "- a\n\n1. |b", {}, Reason::noPreviousSibling},
        {Command::tab, "1. a\n2. |b", {}, Reason::nestedOrderedStartRequiresOne},
        {Command::tab, "- a\n- b|\n  - c\n- d", "- a\n  - b|\n    - c\n- d"},
        {Command::shiftTab, "- a\n  - b|\n    - c", "- a\n- b|\n  - c"},
        {Command::tab, "- \n- |b", {}, Reason::ambiguousContainer},
        {Command::tab, "10. a\n11. |b", {}, Reason::nestedOrderedStartRequiresOne},
        {Command::tab, "10. a\n1. |b", "10. a\n    1. |b"},
        {Command::tab, "> - a\n> - |b", "> - a\n>   - |b"},
        {Command::shiftTab, "> - a\n>   - |b\n", "> - a\n> - |b\n"},
        {Command::tab, "plain |text", {}, Reason::notListItem},
        {Command::tab, "- a\n- b\n\n  more|", {}, Reason::notListItem},
        {Command::tab, "- a\n- |b\n\n  more", {}, Reason::ambiguousContainer},
        {Command::tab, "- [ ] a\n- [x] |b", "- [ ] a\n  - [x] |b"},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(MarkdownListEditingCommand, SelectionRulesFollowTheOrderOfTheChecks)
{
    const MarkdownVisualProjection list(QStringLiteral("- a\n- bcd"));
    const MarkdownVisualProjection plain(QStringLiteral("plain text"));
    // Units 6 to 8 are a valid selection in a list item, so its length is what gets refused. On
    // plain text the same kind of selection reports notListItem, and one past the end reports
    // invalidSelection. Both reasons therefore come before selectionReplacement.
    EXPECT_EQ(std::get<Reason>(prepareIndentation(list, 6, 2, false)), Reason::selectionReplacement);
    EXPECT_EQ(std::get<Reason>(prepareIndentation(plain, 0, 4, false)), Reason::notListItem);
    EXPECT_EQ(std::get<Reason>(prepareIndentation(list, 6, 9, false)), Reason::invalidSelection);
    EXPECT_EQ(std::get<Reason>(prepareEnter(list, 6, 1)), Reason::selectionReplacement);
}

TEST(MarkdownListEditingCommand, TaskToggleWritesTheBoxState)
{
    // One character replaces another, so the caret stays where it was. Checking writes a
    // lower-case x, and an upper-case X is still read as checked.
    const QList<Case> cases{
        {Command::toggle, "- [ ] |x", "- [x] |x"},
        {Command::toggle, "- [X] |x", "- [ ] |x"},
        {Command::toggle, "- [x]|", "- [ ]|"},
        {Command::toggle, "> 1. [ ] a|", "> 1. [x] a|"},
        {Command::toggle, "- |x", {}, Reason::notTaskItem},
    };
    for (const Case& c : cases)
        check(c);

    const MarkdownVisualProjection projection(QStringLiteral("- [ ] a task"));
    // Unlike the other list commands, the toggle accepts a selection within the item's text and
    // hands it back unchanged.
    const Outcome outcome = prepareToggleTask(projection, 6, 4);
    ASSERT_TRUE(std::holds_alternative<EditPlan>(outcome));
    EXPECT_EQ(std::get<EditPlan>(outcome).selectionAfter, (ProjectionRange{6, 4}));
    EXPECT_FALSE(std::get<EditPlan>(outcome).presentationChangeRange);
}

TEST(MarkdownListEditingCommand, CaretLineTestAgreesWithTheIndentationStep)
{
    struct Row {
        QString line;
        bool mayBeItem;
    };
    // The answer may be too generous but must not miss an item. "-" and "1." count as possible
    // here although parseItem refuses them, while ten digits or a missing space rule a line out.
    // Quote markers in front are skipped.
    const QList<Row> rows{
        {"- a", true},      {"\t  * a", true},  {"12) x", true},          {"1.", true},
        {"-", true},        {"-x", false},      {"plain", false},         {"> - a", true},
        {"> > 3. a", true}, {">plain", false},  {"1234567890. a", false}, {"#. a", false},
        {"", false},        {"- a\n- b", true},
    };
    // Offset 0 selects the first line, so the row with two lines is judged by "- a".
    for (const Row& row : rows)
        EXPECT_EQ(caretLineMayBeListItem(row.line, 0), row.mayBeItem) << qPrintable(row.line);
}

MarkdownDocumentBuffer bufferOf(const QByteArray& bytes)
{
    return MarkdownDocumentBuffer::makeDocumentBuffer(bytes);
}

TEST(MarkdownListEditingCommand, RawLineBreaksDecideWhetherAMoveIsExact)
{
    struct Row {
        QByteArray bytes;
        qsizetype caret;
        bool keeps;
    };
    // What counts is the breaks between the moved lines, which must all be of one kind. With c and
    // d below b, CRLF then LF is refused, but CRLF twice passes even if the break after d is LF.
    // The breaks around the moved lines play no part.
    const QList<Row> rows{
        {"- a\r\n- b\r\n  - c\r\n", 5, true},        {"- a\n- b\n  - c\n", 5, true},
        {"- a\r\n- b\n  - c\r\n", 5, true},          {"- a\n- b\r\n  - c\n    - d\n", 5, false},
        {"- a\n- b\r\n  - c\r\n    - d\n", 5, true}, {"- a\r\n- b", 5, true},
    };
    for (const Row& row : rows) {
        const MarkdownDocumentBuffer buffer = bufferOf(row.bytes);
        const MarkdownVisualProjection projection(buffer.documentBufferText());
        const Outcome outcome = prepareIndentation(projection, row.caret, 0, false);
        ASSERT_TRUE(std::holds_alternative<EditPlan>(outcome)) << row.bytes.constData();
        EXPECT_EQ(planKeepsRawLineBreaks(std::get<EditPlan>(outcome), buffer), row.keeps) << row.bytes.constData();
    }

    // Plans that touch one line pass without looking at the bytes; a stale plan does not.
    const MarkdownDocumentBuffer buffer = bufferOf("- a\r\n- b\n");
    EditPlan continued{{{3, 0}, {}, "\n- "}, {6, 0}, Operation::continueItem, std::nullopt};
    EXPECT_TRUE(planKeepsRawLineBreaks(continued, buffer));
    // The text at this range is "- a", not the "- x" the plan expects, so the plan was made for
    // other text.
    EditPlan stale{{{0, 3}, "- x", "  - x"}, {0, 0}, Operation::indentItem, std::nullopt};
    EXPECT_FALSE(planKeepsRawLineBreaks(stale, buffer));
    // Unit 40 lies far behind the end of the short text. This is reported by an exception, not by
    // false, so a caller must handle both.
    EditPlan outside{{{40, 3}, "- x", "  - x"}, {0, 0}, Operation::indentItem, std::nullopt};
    EXPECT_THROW(planKeepsRawLineBreaks(outside, buffer), MarkdownDocumentBuffer::BufferError);
    // A CR followed by LF is one break of its own kind, not two breaks.
    EXPECT_EQ(lineBreakKinds("a\r\nb\rc\n"),
              (QList<LineBreakKind>{LineBreakKind::crlf, LineBreakKind::cr, LineBreakKind::lf}));
}

TEST(MarkdownListEditingCommand, NativePresentationDependsOnTheRegion)
{
    struct Row {
        Command command;
        QString source;
        bool presentable;
    };
    // Bold text in a paragraph after the list does not stop native presentation, because it lies
    // outside the region that changes.
    const QList<Row> rows{
        {Command::enter, "- alpha|\n\nA **bold** word.", true},
        {Command::tab, "- a\n- |b\n\nA **bold** word.", true},
        {Command::shiftTab, "1. a\n   1. |b\n2. c", true},
        {Command::toggle, "- [ ] |a", true},
        {Command::enter, "- a|\n  - b", true},
    };
    for (const Row& row : rows) {
        const StructureTestSupport::Caret at = caret(row.source);
        const MarkdownVisualProjection before(at.text);
        const Outcome outcome = run(row.command, before, at.location);
        ASSERT_TRUE(std::holds_alternative<EditPlan>(outcome)) << qPrintable(row.source);
        const EditPlan& plan = std::get<EditPlan>(outcome);
        // The projection afterwards is built from the patched text, so the question is asked about
        // the two states the plan really connects.
        const MarkdownVisualProjection after(applied(at.text, plan.patch));
        EXPECT_EQ(canPresentNatively(plan, before, after), row.presentable) << qPrintable(row.source);
    }

    const MarkdownVisualProjection before(QStringLiteral("- a\n- b"));
    const MarkdownVisualProjection after(QStringLiteral("- a\n  - b"));
    // The plan replaces units 4 to 7, the line "- b". A move without a presentation range is
    // refused.
    EditPlan indent{{{4, 3}, "- b", "  - b"}, {6, 0}, Operation::indentItem, std::nullopt};
    EXPECT_FALSE(canPresentNatively(indent, before, after));
    // The range must contain the whole patch: {0, 7} does, while {5, 2} starts one unit after the
    // patch and is refused.
    indent.presentationChangeRange = ProjectionRange{0, 7};
    EXPECT_TRUE(canPresentNatively(indent, before, after));
    indent.presentationChangeRange = ProjectionRange{5, 2};
    EXPECT_FALSE(canPresentNatively(indent, before, after));
    // Unit 3 of the text is the line break, not the blank this plan expects to replace.
    EditPlan toggle{{{3, 1}, " ", "x"}, {0, 0}, Operation::toggleTask, ProjectionRange{0, 7}};
    EXPECT_FALSE(canPresentNatively(toggle, before, after));
    // The patch ends at 9 in a text of 7 units. Here the answer is false, whereas
    // planKeepsRawLineBreaks throws for a range outside its buffer.
    EditPlan outside{{{6, 3}, "b", "c"}, {0, 0}, Operation::continueItem, std::nullopt};
    EXPECT_FALSE(canPresentNatively(outside, before, after));
}

} // namespace
} // namespace lumaroo
