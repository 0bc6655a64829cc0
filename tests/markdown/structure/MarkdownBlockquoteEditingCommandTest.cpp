/*
 * Checks what Return does inside a block quote. The table test splits a marked source into text
 * and caret, asks prepareQuoteEnter for a plan, applies its patch and compares the new text and
 * caret with the row. Refused rows compare the reason instead. A second test covers selections
 * that are turned down whatever the quote looks like.
 */
#include "markdown/structure/MarkdownBlockquoteEditingCommand.h"
#include "markdown/structure/StructureTestSupport.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using namespace MarkdownBlockquoteEditingCommand;
using StructureTestSupport::applied;
using StructureTestSupport::caret;

TEST(MarkdownBlockquoteEditingCommand, ReturnContinuesOrLeavesTheQuote)
{
    struct Case {
        QString source; // caret as "|"
        QString after;  // caret as "|"
        std::optional<UnsupportedReason> reason = std::nullopt;
    };
    // Return repeats the quote prefix as typed, so "  >> ab|c" continues with "  >> ". On an empty
    // quote line it drops one level instead: "> > |" becomes "> |".
    const QList<Case> cases{
        {"> ab|c", "> ab\n> |c"},
        {"> abc|", "> abc\n> |"},
        {"  >> ab|c", "  >> ab\n  >> |c"},
        {"> |", "|"},
        {"> > |", "> |"},
        {"> a\n\n> |", "> a\n\n|"},
        {"> |\n> next", {}, UnsupportedReason::wouldChangeFollowingQuote},
        {"> a **bo|ld** b", {}, UnsupportedReason::syntaxBoundary},
        {"> a [li|nk](x.md) b", {}, UnsupportedReason::syntaxBoundary},
        {"> a `co|de` b", {}, UnsupportedReason::syntaxBoundary},
        {"|> abc", {}, UnsupportedReason::syntaxBoundary},
        {">| abc", {}, UnsupportedReason::syntaxBoundary},
        {"plain| text", {}, UnsupportedReason::notSupportedQuote},
        {"> a\nlazy| line", {}, UnsupportedReason::notSupportedQuote},
    };
    for (const Case& c : cases) {
        const StructureTestSupport::Caret at = caret(c.source);
        const MarkdownVisualProjection projection(at.text);
        const PreparedOutcome outcome = prepareQuoteEnter(projection, at.location, 0);
        if (c.reason) {
            ASSERT_TRUE(std::holds_alternative<UnsupportedReason>(outcome)) << qPrintable(c.source);
            EXPECT_EQ(std::get<UnsupportedReason>(outcome), *c.reason) << qPrintable(c.source);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<PreparedEnter>(outcome))
            << qPrintable(c.source) << " reason " << int(std::get<UnsupportedReason>(outcome));
        const PreparedEnter& prepared = std::get<PreparedEnter>(outcome);
        const QString text = applied(at.text, prepared.plan.patch);
        // The plan carries a projection that is already updated. It must equal both the old
        // projection with the patch applied and one built afresh from the new text.
        EXPECT_EQ(prepared.update, projection.applying(prepared.plan.patch));
        EXPECT_EQ(prepared.update.projection, MarkdownVisualProjection(text));
        QString marked = text;
        marked.insert(prepared.plan.selectionAfter.location, u'|');
        EXPECT_EQ(marked, c.after) << qPrintable(c.source);
    }
}

TEST(MarkdownBlockquoteEditingCommand, RefusesSelectionsBeforeLookingAtTheQuote)
{
    // The emoji fills UTF-16 units 3 and 4, so a caret at 4 would split it. The text has 6 units,
    // so 2 plus 9 runs past its end. The selection (2, 1) is in range and is refused for being
    // non-empty.
    const MarkdownVisualProjection projection(QStringLiteral("> a\U0001F600b"));
    EXPECT_EQ(std::get<UnsupportedReason>(prepareQuoteEnter(projection, 4, 0)), UnsupportedReason::invalidSelection);
    EXPECT_EQ(std::get<UnsupportedReason>(prepareQuoteEnter(projection, 2, 9)), UnsupportedReason::invalidSelection);
    EXPECT_EQ(std::get<UnsupportedReason>(prepareQuoteEnter(projection, -1, 0)), UnsupportedReason::invalidSelection);
    EXPECT_EQ(std::get<UnsupportedReason>(prepareQuoteEnter(projection, 2, 1)),
              UnsupportedReason::selectionReplacement);
}

} // namespace
} // namespace lumaroo
