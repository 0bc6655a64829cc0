/*
 * Checks the model on which the list commands rest, from single lines up to a whole list.
 * parseItem reads one line, isContainerBoundary decides which lines end a list, and buildTree
 * gives each item its parent by indentation. makeContext is given a projection and a selection and
 * returns the surrounding list with its quote prefix. The last tests cover offsets inside
 * surrogate pairs and the message for each reason.
 */
#include "markdown/structure/MarkdownListItemModel.h"
#include "markdown/structure/ScalarBoundary.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using namespace MarkdownListEditingCommand;
using Reason = UnsupportedReason;

// Either result becomes one string, so a single comparison covers all the fields checked, and a
// failure prints them together.
QString describe(const Result<Item>& result)
{
    if (const Reason* reason = std::get_if<Reason>(&result))
        return QStringLiteral("reason %1").arg(int(*reason));
    const Item& item = std::get<Item>(result);
    return QStringLiteral("marker '%1' box %2 body %3/%4 %5")
        .arg(item.marker)
        .arg(item.checkboxOffset ? QString::number(*item.checkboxOffset) : QStringLiteral("-"))
        .arg(item.bodyStart)
        .arg(item.bodyProjectionStart)
        .arg(item.isEmpty ? QStringLiteral("empty") : QStringLiteral("text"));
}

TEST(MarkdownListItemModel, ParsesOneListLine)
{
    const auto reason = [](Reason r) { return QStringLiteral("reason %1").arg(int(r)); };
    struct Case {
        QString line;
        QString expected;
    };
    // One to four spaces may follow a marker, and five make the line no item. The box offset
    // points at the character between the brackets. The two body numbers differ when extra spaces
    // follow a box: in "- [ ]    x" the body starts at 6, after one space, but the visible text
    // starts at 9. "- [x]y" has no space after the bracket, so the brackets are ordinary text. A
    // body that would itself open a block, such as "- - x", is refused.
    const QList<Case> cases{
        {"- ", "marker '- ' box - body 2/2 empty"},
        {"-", reason(Reason::notListItem)},
        {"-x", reason(Reason::notListItem)},
        {"-     x", reason(Reason::notListItem)},
        {"-    x", "marker '-    ' box - body 5/5 text"},
        {"1.", reason(Reason::notListItem)},
        {"1. ", "marker '1. ' box - body 3/3 empty"},
        {"1234567890. x", reason(Reason::notListItem)},
        {"123456789) x", "marker '123456789) ' box - body 11/11 text"},
        {"- [x]", "marker '- ' box 3 body 5/5 empty"},
        {"- [X] done", "marker '- ' box 3 body 6/6 text"},
        {"- [x]y", "marker '- ' box - body 2/2 text"},
        {"- a\tb", reason(Reason::notListItem)},
        {"- a\r", reason(Reason::notListItem)},
        {"- - x", reason(Reason::unsupportedInlineContent)},
        {"- ##", reason(Reason::unsupportedInlineContent)},
        {"- 3.", reason(Reason::unsupportedInlineContent)},
        {"-  x", "marker '-  ' box - body 3/3 text"},
        {"- [ ]     x", reason(Reason::unsupportedInlineContent)},
        {"- [ ]    x", "marker '- ' box 3 body 6/9 text"},
        {"- ```code", reason(Reason::unsupportedInlineContent)},
        {"- **bold** and `code`", "marker '- ' box - body 2/2 text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(parseItem(c.line)), c.expected) << qPrintable(c.line);
}

TEST(MarkdownListItemModel, BoundaryLines)
{
    struct Case {
        QString line;
        QString prefix;
        bool boundary;
    };
    // Headings, rules, code fences and blank lines end a list. A line is judged after its quote
    // prefix, and a bare ">" counts as blank even without the space. A line outside the expected
    // quote, such as "- c" for the prefix "> ", is no boundary, which is why makeContext refuses
    // such a mixed list below.
    const QList<Case> cases{
        {"", "", true},          {"# Title", "", true}, {"#Title", "", false},     {"# ", "", false},
        {" # Title", "", false}, {"***", "", true},     {"- - -", "", true},       {"    ---", "", false},
        {"```", "", true},       {"~~~ js", "", true},  {"- a", "", false},        {">", "> ", true},
        {">   ", "> ", true},    {"> ", "> ", true},    {"> # Title", "> ", true}, {"- c", "> ", false},
        {">> a", "> ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isContainerBoundary(c.line, c.prefix), c.boundary) << qPrintable(c.line);
}

TEST(MarkdownListItemModel, TreeFollowsExactIndentation)
{
    const auto tree = [](const QStringList& texts) {
        QList<Line> lines;
        // The source ranges stay zero, because these checks depend on the line texts.
        for (const QString& text : texts)
            lines.append({{0, 0}, text});
        return buildTree(lines);
    };
    const Result<QList<TreeItem>> nested = tree({"- a", "  - b", "    1. c", "  - d", "- e"});
    ASSERT_TRUE(std::holds_alternative<QList<TreeItem>>(nested));
    QList<std::optional<qsizetype>> parents;
    for (const TreeItem& item : std::get<QList<TreeItem>>(nested))
        parents.append(item.parent);
    // Parents are indexes into the same list: b and d point to a at 0, c points to b at 1, and the
    // two outer items have none.
    EXPECT_EQ(parents, (QList<std::optional<qsizetype>>{std::nullopt, 0, 1, 0, std::nullopt}));

    struct Case {
        QStringList lines;
        Reason reason;
    };
    // A child must start exactly where its parent's text starts, so three spaces below "- a" are
    // refused where two would do. A parent without text cannot take children, and an empty item
    // cannot be the first child. An indentation of 65 spaces is reported as a size problem, not as
    // an ambiguous one.
    const QList<Case> refused{
        {{"- a", "   - b"}, Reason::ambiguousContainer},
        {{"  - a"}, Reason::ambiguousContainer},
        {{"- a", "plain"}, Reason::ambiguousContainer},
        {{"- ", "  - b"}, Reason::ambiguousContainer},
        {{"- a", "  - "}, Reason::emptyNestedStart},
        {{"- a", "  2. b"}, Reason::nestedOrderedStartRequiresOne},
        {{"- a", QString(65, u' ') + "- b"}, Reason::containerTooLarge},
        {{"- a", "  - b", "\t- c"}, Reason::ambiguousContainer},
        {{"- a", "- - b"}, Reason::unsupportedInlineContent},
    };
    for (const Case& c : refused) {
        const Result<QList<TreeItem>> result = tree(c.lines);
        ASSERT_TRUE(std::holds_alternative<Reason>(result)) << qPrintable(c.lines.join(u'|'));
        EXPECT_EQ(std::get<Reason>(result), c.reason) << qPrintable(c.lines.join(u'|'));
    }
    // A later sibling of a nested list does not have to start at one.
    EXPECT_TRUE(std::holds_alternative<QList<TreeItem>>(tree({"- a", "  1. b", "  5. c"})));
}

TEST(MarkdownListItemModel, ContextGathersTheContainerAroundTheCaret)
{
    struct Case {
        QString source;
        qsizetype location;
        qsizetype length;
        std::optional<Reason> reason;
        ProjectionRange container;
        QString prefix;
    };
    // 1025 lines of 7 units make 7175 units, far fewer than the long single line in the last row.
    // The two rows thus reach containerTooLarge separately, one by the number of lines and one by
    // length.
    QString longList;
    for (int i = 0; i < 1025; ++i)
        longList += QStringLiteral("- item\n");
    // The container includes the break after its last line if there is one: "- a\n- b\n" after the
    // 7 units of the intro gives {7, 8}, and without a final break the length is 7. Rows with a
    // reason leave the container and prefix unset, because they are not compared.
    const QList<Case> cases{
        {"intro\n\n- a\n- b\n\nafter", 11, 0, std::nullopt, {7, 8}, ""},
        {"- a\n- b", 6, 0, std::nullopt, {0, 7}, ""},
        {"> - a\n> - b\n", 11, 0, std::nullopt, {0, 12}, "> "},
        {"> - a\n> - b\n- c", 3, 0, Reason::ambiguousContainer, {}, ""},
        {"- a\n- b\n\n  indented", 2, 0, Reason::ambiguousContainer, {}, ""},
        {"plain text", 2, 0, Reason::notListItem, {}, ""},
        {"- abc", 2, 2, Reason::selectionReplacement, {}, ""},
        {"- a", 5, 0, Reason::invalidSelection, {}, ""},
        {"- a\U0001F600", 4, 0, Reason::invalidSelection, {}, ""},
        {"- a\n- b", 2, 3, Reason::selectionReplacement, {}, ""},
        {longList, 3, 0, Reason::containerTooLarge, {}, ""},
        {"- " + QString(65536, u'a'), 3, 0, Reason::containerTooLarge, {}, ""},
    };
    for (const Case& c : cases) {
        const MarkdownVisualProjection projection(c.source);
        // The last argument says whether a non-empty selection is allowed. With false, a valid
        // selection in a list is refused as selectionReplacement.
        const Result<Context> result = makeContext(projection, c.location, c.length, false);
        if (c.reason) {
            ASSERT_TRUE(std::holds_alternative<Reason>(result)) << qPrintable(c.source.left(40));
            EXPECT_EQ(std::get<Reason>(result), *c.reason) << qPrintable(c.source.left(40));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Context>(result)) << qPrintable(c.source) << int(std::get<Reason>(result));
        const Context& context = std::get<Context>(result);
        EXPECT_EQ(context.container, c.container) << qPrintable(c.source);
        EXPECT_EQ(context.prefix, c.prefix) << qPrintable(c.source);
    }
}

TEST(MarkdownListItemModel, SelectionInsideTheMarkerIsASyntaxBoundaryForTheToggle)
{
    const MarkdownVisualProjection projection(QStringLiteral("- [ ] task"));
    // Units 1 to 4 cover the space, the bracket and the box, so the selection lies in the marker.
    // Selecting "task" at 6 is accepted.
    const Result<Context> inMarker = makeContext(projection, 1, 3, true);
    ASSERT_TRUE(std::holds_alternative<Reason>(inMarker));
    EXPECT_EQ(std::get<Reason>(inMarker), Reason::syntaxBoundary);
    EXPECT_TRUE(std::holds_alternative<Context>(makeContext(projection, 6, 4, true)));
}

TEST(MarkdownListItemModel, ScalarBoundaries)
{
    // The emoji takes units 1 and 2, so offset 2 falls between its two halves while 1 and 3 are at
    // its edges.
    const QString text = QStringLiteral("a\U0001F600b");
    EXPECT_TRUE(isScalarBoundary(0, text));
    EXPECT_TRUE(isScalarBoundary(1, text));
    EXPECT_FALSE(isScalarBoundary(2, text));
    EXPECT_TRUE(isScalarBoundary(3, text));
    EXPECT_TRUE(isScalarBoundary(4, text));
    // Offsets past the end also count as boundaries, so a true result does not show that the
    // offset lies in the text.
    EXPECT_TRUE(isScalarBoundary(9, text));
    // Both ends are tested: (1, 1) starts well but ends between the halves, while (1, 2) covers
    // the whole emoji.
    EXPECT_FALSE(isValidSelection(1, 1, text));
    EXPECT_FALSE(isValidSelection(-1, 1, text));
    EXPECT_TRUE(isValidSelection(1, 2, text));
}

TEST(MarkdownListItemModel, EveryReasonHasItsMessage)
{
    struct Case {
        Reason reason;
        const char* text;
    };
    const QList<Case> cases{
        {Reason::invalidSelection, "Place the cursor inside a list item and try again."},
        {Reason::selectionReplacement, "Place the cursor in one list item; its nested items will move with it."},
        {Reason::notListItem, "This command needs a supported list item."},
        {Reason::ambiguousContainer,
         "This list has continuation lines or ambiguous indentation. Edit its Markdown in Source."},
        {Reason::unsupportedInlineContent, "This list contains unsupported Markdown. Edit its Markdown in Source."},
        {Reason::syntaxBoundary, "Place the cursor in the plain text of this list item."},
        {Reason::orderedNumberOverflow, "The next list number would exceed nine digits."},
        {Reason::notTaskItem, "Place the cursor in a task list item."},
        {Reason::containerTooLarge, "This list exceeds the structural editing limit. Edit its Markdown in Source."},
        {Reason::noPreviousSibling, "The first item at this level cannot be indented. It needs a preceding sibling."},
        {Reason::alreadyTopLevel, "This item is already at the outermost list level."},
        {Reason::wouldReparentNeighbor,
         "Moving this item would change another item's parent. Move the last sibling first."},
        {Reason::nestedOrderedStartRequiresOne,
         "A new nested numbered list must start at 1. Change its number in Source before indenting it."},
        {Reason::emptyNestedStart, "An empty item cannot start a nested list. Add text before indenting it."},
        {Reason::parentSplitHasChildren, "This item has nested children. Press Return at the end to add a sibling "
                                         "after them, or edit its Markdown in Source."},
        {Reason::mixedLineEndings, "Moving this item would change existing line endings. Adjust individual lines in "
                                   "Source until exact multi-line moves are supported."},
    };
    // This counts the rows above, so a new reason needs its own row and a higher number here.
    ASSERT_EQ(cases.size(), 16);
    for (const Case& c : cases)
        EXPECT_EQ(message(c.reason), QString::fromUtf8(c.text));
}

} // namespace
} // namespace lumaroo
