#include "workspace/find/MarkdownSearchEngine.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Ranges = QList<DocumentTextRange>;

TEST(MarkdownSearchEngine, FindsUnderEveryOption)
{
    struct Case {
        const char* name;
        QString text;
        QString query;
        SearchOptions options;
        Ranges expected;
    };
    const QString cafeComposed = QStringLiteral("caf\u00E9 CAFE\u0301");
    const QList<Case> cases = {
        {"empty query", "abc", "", {}, {}},
        {"empty query, regex", "abc", "", {false, false, true}, {}},
        {"literal parenthesis", "f(x)", "(", {}, {{1, 1}}},
        {"empty regex matches dropped", "baaa", "a*", {false, false, true}, {{1, 3}}},
        {"whole word after underscore", "cat_dog cat", "cat", {false, true, false}, {{8, 3}}},
        {"case folded", "ab AB", "Ab", {}, {{0, 2}, {3, 2}}},
        {"case sensitive", "ab AB", "Ab", {true, false, false}, {}},
        {"no overlap", "aaaa", "aa", {}, {{0, 2}, {2, 2}}},
        {"regex case folded", "Cat cat", "c.t", {false, false, true}, {{0, 3}, {4, 3}}},
        {"regex whole word", "cats cat", "cat", {false, true, true}, {{5, 3}}},
        // A precomposed and a decomposed accent are the same text; case still folds.
        {"canonical equivalence", cafeComposed, QStringLiteral("cafe\u0301"), {}, {{0, 4}, {5, 5}}},
        {"no hit inside a character", QStringLiteral("e\u0301e"), "e", {}, {{2, 1}}},
        {"astral neighbour is no word", QStringLiteral("\U0001D400cat"), "cat", {false, true, false}, {{2, 3}}},
        {"folding that grows", QStringLiteral("Stra\u00DFe"), "strasse", {}, {{0, 6}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownSearchEngine::findMatches(c.text, c.query, c.options), c.expected) << c.name;
}

TEST(MarkdownSearchEngine, BadPatternsThrow)
{
    EXPECT_THROW(MarkdownSearchEngine::findMatches(QStringLiteral("(a)"), QStringLiteral("("), {false, false, true}),
                 RegularExpressionError);
    // A pattern that backtracks without end is given up instead of freezing the caller.
    const QString hostile = QString(40, u'a') + u'!';
    EXPECT_THROW(MarkdownSearchEngine::findMatches(hostile, QStringLiteral("(a+)+$x"), {true, false, true}),
                 RegularExpressionError);
}

TEST(MarkdownSearchEngine, CacheEmptiesWhenFull)
{
    auto& cache = MarkdownSearchEngine::CompiledPatternCache::shared();
    cache.clear();
    RegularExpressionOptions options;
    options.caseInsensitive = true;
    EXPECT_EQ(MarkdownSearchEngine::CompiledPatternCache::key("a+", options), QStringLiteral("1\u0001a+"));
    for (int i = 0; i < 64; ++i)
        cache.regularExpression(QStringLiteral("p%1").arg(i), {});
    EXPECT_EQ(cache.count(), 64);
    cache.regularExpression(QStringLiteral("p0"), {}); // a hit adds nothing
    EXPECT_EQ(cache.count(), 64);
    cache.regularExpression(QStringLiteral("p64"), {});
    EXPECT_EQ(cache.count(), 1);
    EXPECT_THROW(cache.regularExpression(QStringLiteral("["), {}), RegularExpressionError);
    EXPECT_EQ(cache.count(), 1);
}

} // namespace
} // namespace lumaroo
