/*
 * Checks how requests to select text, their scroll behavior and search matches compare with each
 * other, and the text they turn into. Identity differs between them: a selection request has an
 * identifier of its own, while a search match is known by its range alone.
 */
#include "workspace/tabs/EditorRequests.h"
#include "workspace/tabs/SearchTypes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumaroo {

TEST(TextSelectionRequest, DefaultFormScrollsByRevealOrPreservesTheViewport)
{
    const TextSelectionRequest scrolling = TextSelectionRequest::make({2, 0}, true);
    const TextSelectionRequest still = TextSelectionRequest::make({2, 0}, false);
    EXPECT_EQ(scrolling.scrollBehavior, TextSelectionScrollBehavior::reveal());
    EXPECT_EQ(still.scrollBehavior, TextSelectionScrollBehavior::preserveViewport());
    EXPECT_FALSE(scrolling.scrollRange);
    EXPECT_FALSE(scrolling.verticalAlignment);
    // Equal fields, new identifiers: two different requests.
    EXPECT_NE(scrolling, TextSelectionRequest::make({2, 0}, true));
    // A copy keeps the identifier, so it equals its source until a field changes. Equality needs
    // both the identifier and the fields to match.
    TextSelectionRequest copy = scrolling;
    EXPECT_EQ(copy, scrolling);
    copy.verticalAlignment = 0.5;
    EXPECT_NE(copy, scrolling);
}

TEST(TextSelectionScrollBehavior, EqualityAndDescription)
{
    const double nan = std::nan("");
    // NaN is not equal to itself, so two alignments built from it differ although they were made
    // the same way.
    EXPECT_NE(TextSelectionScrollBehavior::align(nan), TextSelectionScrollBehavior::align(nan));
    EXPECT_EQ(TextSelectionScrollBehavior::align(0.25), TextSelectionScrollBehavior::align(0.25));
    EXPECT_NE(TextSelectionScrollBehavior::align(0.25), TextSelectionScrollBehavior::align(0.5));
    EXPECT_NE(TextSelectionScrollBehavior::reveal(), TextSelectionScrollBehavior::preserveViewport());
    // The amount is written with two decimals, so 0.2 becomes 0.20.
    EXPECT_EQ(TextSelectionScrollBehavior::align(0.2).description(), "align(0.20)");
    EXPECT_EQ(TextSelectionScrollBehavior::preserveViewport().description(), "preserve");
    EXPECT_EQ(TextSelectionScrollBehavior::reveal().description(), "reveal");

    TextSelectionRequest request = TextSelectionRequest::make({0, 0}, true);
    request.scrollBehavior = TextSelectionScrollBehavior::align(nan);
    // The NaN reaches through to the request: even a copy with the same identifier compares
    // unequal, so only the id can tell that they belong together.
    const TextSelectionRequest copy = request;
    EXPECT_NE(copy, request);
    EXPECT_EQ(copy.id, request.id);
}

TEST(SearchMatch, IdentityIsTheRange)
{
    EXPECT_EQ((SearchMatch{{10, 4}}.id()), "10-4");
    EXPECT_EQ((SearchMatch{{0, 0}}.id()), "0-0");
    // The two numbers are joined by a hyphen and a negative one keeps its sign, so this starts
    // with a hyphen too.
    EXPECT_EQ((SearchMatch{{-3, 2}}.id()), "-3-2");
    EXPECT_EQ((SearchMatch{{1, 2}}), (SearchMatch{{1, 2}}));
    EXPECT_EQ(SearchOptions{}, (SearchOptions{false, false, false}));
    EXPECT_NE(SearchOptions{}, (SearchOptions{false, true, false}));
}

} // namespace lumaroo
