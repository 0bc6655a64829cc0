/*
 * Checks how Markdown list and quote lines become display markers, nesting depths and bodies, and
 * which input is refused. Refusal is an empty optional or false, so a row expects either a value
 * or its absence. Single lines go through the line parsers first; whole containers follow, where
 * numbering, nesting and continuation depend on the lines before. One InlineOracleSession can
 * serve many calls in turn.
 */
#include "markdown/projection/ContainerProjection.h"

#include "ProjectionTestSupport.h"

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::VisualProjection;

namespace {

// "depth:marker" per line, or "nil".
QString listShape(const QStringList& lines)
{
    InlineOracleSession oracle;
    const auto items = projectListContainer(lines, false, oracle);
    if (!items)
        return QStringLiteral("nil");
    QStringList out;
    for (const ParsedListLine& item : *items)
        out.append(QString::number(item.line.depth) + u':' + item.line.displayMarker);
    return out.join(u'|');
}

} // namespace

TEST(ContainerProjection, ListLinesParseMarkersBoxesAndBodies)
{
    InlineOracleSession oracle;
    // bodyStart is an offset into the source line, not into the shown marker: in "1.  [x] task"
    // the number, two spaces, the box and one space fill offsets 0 to 7, so the body starts at 8.
    // Four spaces after a box still pass, a fifth refuses the line.
    struct Case {
        const char16_t* line;
        const char16_t* marker; // nullptr: no list line
        int bodyStart;
    } cases[] = {
        {u"- [ ] task", u"• ☐ ", 6},
        {u"-  [x] task", nullptr, 0},
        {u"1.  [x] task", u"1. ☑ ", 8},
        {u"-\ttext", nullptr, 0},
        {u"- ", u"• ", 2},
        {u"-", nullptr, 0},
        {u"3) x", u"3) ", 3},
        {u"12. x", u"12. ", 4},
        {u"-     x", nullptr, 0},
        {u"- [x]     x", nullptr, 0},
        {u"- [x]    x", u"• ☑ ", 9},
        {u"- [x]x", nullptr, 0},
        {u"- # h", nullptr, 0},
        {u"- a | b | c", nullptr, 0},
        {u"- * * *", nullptr, 0},
        {u"- ---", nullptr, 0},
        {u"- **b**", u"• ", 2},
    };
    for (const Case& c : cases) {
        const auto parsed = parseListLine(QStringView(c.line), false, oracle);
        SCOPED_TRACE(QString::fromUtf16(c.line).toStdString());
        if (!c.marker) {
            EXPECT_FALSE(parsed.has_value());
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->line.displayMarker, QString::fromUtf16(c.marker));
        EXPECT_EQ(parsed->line.bodyStart, c.bodyStart);
    }
    // 64 spaces is the deepest indentation accepted here; one more refuses the line.
    const QString deep = QString(64, u' ') + QStringLiteral("- x");
    EXPECT_TRUE(parseListLine(deep, false, oracle));
    EXPECT_FALSE(parseListLine(u' ' + deep, false, oracle));
    EXPECT_TRUE(parseListLine(u"- a | b | c", true, oracle)) << "pipes are allowed inside a quote";
}

TEST(ContainerProjection, ListNestingAndNumbering)
{
    // Shown numbers come from the position in the list: three lines typed "1." show 1, 2 and 3. A
    // bullet in between, or a change from "." to ")", starts the count again. A child's
    // indentation has to equal the parent's marker width, two for "- " and three for "1. ".
    struct Case {
        QStringList lines;
        const char16_t* expected;
    } cases[] = {
        {{"- a", "  - b"}, u"0:• |1:• "},
        {{"- a", "   - b"}, u"nil"},
        {{"1. a", "1. b", "1. c"}, u"0:1. |0:2. |0:3. "},
        {{"5) a", "5) b"}, u"0:5. |0:6. "},
        {{"1. a", "- b", "1. c"}, u"0:1. |0:• |0:1. "},
        {{"1. a", "1) b"}, u"0:1. |0:1. "},
        {{"- a", "  2. x"}, u"nil"},
        {{"- a", "  1. x", "  1. y"}, u"0:• |1:1. |1:2. "},
        {{"- ", "  - b"}, u"nil"},
        {{"  - a"}, u"nil"},
        {{"1. a", "   - b", "2. c"}, u"0:1. |1:• |0:2. "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listShape(c.lines).toStdString(), QString::fromUtf16(c.expected).toStdString())
            << c.lines.join(u'|').toStdString();
}

TEST(ContainerProjection, QuoteLines)
{
    const auto quote = parseQuoteLine(u"> > x");
    ASSERT_TRUE(quote);
    EXPECT_EQ(*quote, (QuoteLine{2, 4, 2, QStringLiteral("x")}));
    // Just one space after the marker belongs to the prefix, so the second one stays in the body.
    EXPECT_EQ(parseQuoteLine(u">  x")->body, QStringLiteral(" x"));
    EXPECT_EQ(parseQuoteLine(u">>>>>>>> x")->depth, 8);
    EXPECT_FALSE(parseQuoteLine(u">>>>>>>>> x"));
    EXPECT_FALSE(parseQuoteLine(u"    > x"));
    EXPECT_FALSE(parseQuoteLine(u"> a\tb"));
    EXPECT_FALSE(parseQuoteLine(u"x > y"));
}

TEST(ContainerProjection, QuoteContainers)
{
    const auto projects = [](const QStringList& lines) {
        InlineOracleSession oracle;
        return projectQuoteContainer(lines, oracle).has_value();
    };
    // Without the empty ">" line, "> c" would continue the paragraph of ">> b" at a lesser depth,
    // which is refused; the empty line ends that paragraph first.
    EXPECT_FALSE(projects({"> a", ">> b", "> c"}));
    EXPECT_TRUE(projects({"> a", ">> b", ">", "> c"}));
    EXPECT_FALSE(projects({"> - a", ">   b"}));
    EXPECT_TRUE(projects({"> - a", "> - b"}));
    EXPECT_FALSE(projects({"> text", "> 2. x"}));
    EXPECT_TRUE(projects({"> text", "> 1. x"}));
    EXPECT_FALSE(projects({"> a $ b", "> c"})) << "a quoted paragraph of several lines reads in quote context";
    EXPECT_TRUE(projects({"> a $ b"}));

    EXPECT_TRUE(validateQuoteBody({"- a", "  b"}, 0));
    EXPECT_FALSE(validateQuoteBody({"- a", " b"}, 0));
    EXPECT_TRUE(validateQuoteBody({"text", "> nested", "", "more"}, 0));
    EXPECT_FALSE(validateQuoteBody({"> nested", "lazy"}, 0));
    EXPECT_FALSE(validateQuoteBody({"# heading"}, 0));
    // The second argument is the depth already used up: text passes at 31 and fails at 32, while a
    // list fails at 31 because it needs a level of its own.
    EXPECT_FALSE(validateQuoteBody({"- a"}, 31));
    EXPECT_TRUE(validateQuoteBody({"text"}, 31));
    EXPECT_FALSE(validateQuoteBody({"text"}, 32));
    EXPECT_FALSE(validateQuoteBody({"- a", "", "  b"}, 0));

    InlineOracleSession oracle;
    EXPECT_TRUE(alertBodyHasStructure({"[!NOTE]", "- x"}, 1, 2, oracle));
    EXPECT_FALSE(alertBodyHasStructure({"[!NOTE]", "text"}, 1, 2, oracle));
    const auto plain = plainLineInlinePieces(u"> > body", InlineContext::line, oracle);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->first.depth, 2);
    EXPECT_FALSE(plainLineInlinePieces(u"> - item", InlineContext::line, oracle));
}
