/*
 * Holds the Markdown search engine to exact hits, given as start and length in UTF-16 units of the
 * unfolded text. Small tables fix the expected ranges by hand. For plain search, a slow reference
 * folds text and query one character at a time; it is checked against a table itself and then
 * judges the engine on seeded random texts and on each unit of the Basic Multilingual Plane. The
 * last tests take one search cache through a chain of edits, and cover failing patterns and the
 * limit on the cache of compiled ones.
 */
#include "workspace/find/MarkdownSearchEngine.h"

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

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
    // The three flags in braces are case sensitive, whole word and regular expression, in that
    // order. In "cat_dog cat" the underscore counts as part of a word, so the cat at 0 is refused
    // and the one at 8 is left. The astral letter takes two units, which puts the cat after it at
    // 2.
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

// The plain search as it was first written, one string per character: ASCII runs unit by unit, other
// stretches by user-perceived character, each decomposed and, unless case matters, upper-cased and
// case-folded. Whatever the engine does to be fast, its hits must stay these.
Ranges referencePlainMatches(const QString& text, const QString& query, const SearchOptions& options)
{
    // Folded text with a way back to the source: for each folded unit, offset holds where its
    // source character starts, and boundary is true just for the first unit of a character. Both
    // vectors end up one longer than text.
    struct Folded {
        QString text;
        std::vector<qsizetype> offset;
        std::vector<bool> boundary;
    };
    const auto foldCharacter = [&](const QString& character) {
        if (character.size() == 1 && character[0].unicode() < 0x80)
            return QString(options.caseSensitive ? character[0] : character[0].toLower());
        // Decomposing first makes a composed "é" and an "e" with a combining accent the same two
        // units.
        QString folded = character.normalized(QString::NormalizationForm_D);
        // Upper-casing before folding is what lets "ß" meet "ss": it becomes "SS" and then "ss".
        // Case mapping can bring composed letters back, hence the second decomposition.
        if (!options.caseSensitive)
            folded = folded.toUpper().toCaseFolded().normalized(QString::NormalizationForm_D);
        return folded;
    };
    const auto fold = [&](const QString& source) {
        Folded result;
        // Each unit a character folds to gets that character's start. "aßa" becomes "assa" with
        // offsets 0, 1, 1, 2 and boundaries true, true, false, true.
        const auto append = [&](qsizetype start, qsizetype end) {
            const QString folded = foldCharacter(source.mid(start, end - start));
            for (qsizetype i = 0; i < folded.size(); ++i) {
                result.offset.push_back(start);
                result.boundary.push_back(i == 0);
            }
            result.text += folded;
        };
        const auto isASCII = [&](qsizetype i) { return source[i].unicode() < 0x80; };
        qsizetype i = 0;
        while (i < source.size()) {
            qsizetype runEnd = i;
            // The run stops one unit before a character beyond ASCII, because a combining mark
            // there would belong to the letter in front. In "ae" plus U+0301 the run is "a" alone,
            // and "e" goes into the stretch with its mark.
            while (runEnd < source.size() && isASCII(runEnd) && (runEnd + 1 >= source.size() || isASCII(runEnd + 1)))
                ++runEnd;
            for (qsizetype k = i; k < runEnd; ++k)
                append(k, k + 1);
            // Without this, a text that ends in ASCII would go on to a stretch that starts at its
            // end.
            if (runEnd >= source.size())
                break;
            qsizetype stretchEnd = runEnd + 1;
            // A stretch ends only between two ASCII units. CR and LF therefore never share one,
            // and a line feed after a carriage return stays a character that can be found by
            // itself.
            while (stretchEnd < source.size() && !(isASCII(stretchEnd) && isASCII(stretchEnd - 1)))
                ++stretchEnd;
            const QString stretch = source.mid(runEnd, stretchEnd - runEnd);
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, stretch);
            qsizetype previous = 0;
            // The finder starts at 0 and answers -1 once it is past the last boundary, which ends
            // the loop. Its positions count from the start of the stretch, so runEnd is added.
            for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
                append(runEnd + previous, runEnd + next);
                previous = next;
            }
            // Takes in whatever the finder left after its last boundary, so that no unit of the
            // source is lost.
            if (previous < stretch.size())
                append(runEnd + previous, stretchEnd);
            i = stretchEnd;
        }
        // The closing entry lets a hit that reaches the end of the text look up its end like any
        // other.
        result.offset.push_back(source.size());
        result.boundary.push_back(true);
        return result;
    };
    const Folded folded = fold(text);
    const QString needle = fold(query).text;
    Ranges matches;
    // An empty needle would be found at from with its end at from too, and the loop below would
    // never move on.
    if (needle.isEmpty())
        return matches;
    for (qsizetype from = 0; from < folded.text.size();) {
        const qsizetype hit = folded.text.indexOf(needle, from);
        if (hit < 0)
            break;
        const qsizetype hitEnd = hit + needle.size();
        // Both ends must fall between characters. For "as" in "aßa" the hit covers units 0 and 1
        // of "assa", its end lies inside the folded "ß", and the search goes on one unit further.
        if (!folded.boundary[hit] || !folded.boundary[hitEnd]) {
            from = hit + 1;
            continue;
        }
        // The length is taken from source offsets, not from the needle. "masse" has five units,
        // but in "Maße" its end maps to offset 4, which gives {0, 4}.
        const DocumentTextRange range{folded.offset[hit], folded.offset[hitEnd] - folded.offset[hit]};
        if (!options.wholeWord || MarkdownSearchEngine::isWholeWordMatch(text, range))
            matches.append(range);
        // Goes on behind the hit even if the whole word test refused it, so hits never overlap.
        from = hitEnd;
    }
    return matches;
}

TEST(MarkdownSearchEngine, PlainSearchBeyondASCIIKeepsItsHits)
{
    struct Case {
        const char* name;
        QString text;
        QString query;
        SearchOptions options;
        Ranges expected;
    };
    const SearchOptions folded;
    const SearchOptions sensitive{true, false, false};
    const SearchOptions wholeWord{false, true, false};
    // Lengths follow the source text: the ligature in the first "file" stands for two letters but
    // is one unit, hence {0, 3} beside {4, 4}. The thumb with a skin tone is four units and one
    // character, so the bare thumb is found only at 5.
    const QList<Case> cases = {
        {"CJK", QStringLiteral("编辑器里的编辑器"), QStringLiteral("编辑器"), folded, {{0, 3}, {5, 3}}},
        {"CJK beside ASCII", QStringLiteral("a编辑b编辑"), QStringLiteral("编辑"), folded, {{1, 2}, {4, 2}}},
        {"CJK whole word", QStringLiteral("编辑 编辑器"), QStringLiteral("编辑"), wholeWord, {{0, 2}}},
        {"accented, folded", QStringLiteral("Élan élan ELAN"), QStringLiteral("élan"), folded, {{0, 4}, {5, 4}}},
        {"accented, case sensitive", QStringLiteral("Élan élan"), QStringLiteral("élan"), sensitive, {{5, 4}}},
        {"sharp s both ways", QStringLiteral("Maße MASSE"), QStringLiteral("masse"), folded, {{0, 4}, {5, 5}}},
        // The capital folds to the small letter alone, so it meets "ß" but not "ss".
        {"capital sharp s", QStringLiteral("GROẞ groß gross"), QStringLiteral("groß"), folded, {{5, 4}, {10, 5}}},
        {"capital sharp s as the query", QStringLiteral("GROẞ groß"), QStringLiteral("groẞ"), folded, {{0, 4}}},
        {"sharp s, case sensitive", QStringLiteral("groß GROSS"), QStringLiteral("groß"), sensitive, {{0, 4}}},
        {"half a folded sharp s is no hit", QStringLiteral("aßa"), QStringLiteral("as"), folded, {}},
        // A mark joins the character before it, also a space; only at the start of the text is it one of its own.
        {"combining mark on its own",
         QStringLiteral("\u0301e\u0301 \u0301"),
         QStringLiteral("\u0301"),
         folded,
         {{0, 1}}},
        {"surrogate pairs",
         QStringLiteral("\U00020000x\U00020000"),
         QStringLiteral("\U00020000"),
         folded,
         {{0, 2}, {3, 2}}},
        {"emoji with a modifier is one character",
         QStringLiteral("\U0001F44D\U0001F3FD \U0001F44D"),
         QStringLiteral("\U0001F44D"),
         folded,
         {{5, 2}}},
        {"sigma forms", QStringLiteral("ΣΟΦΟΣ σοφος"), QStringLiteral("σοφοσ"), folded, {{0, 5}, {6, 5}}},
        {"ligature", QStringLiteral("\uFB01le file"), QStringLiteral("file"), folded, {{0, 3}, {4, 4}}},
        {"whole word beside an accent", QStringLiteral("café cafés"), QStringLiteral("café"), wholeWord, {{0, 4}}},
        {"line break of a CR LF pair", QStringLiteral("a\r\nb"), QStringLiteral("\n"), folded, {{2, 1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MarkdownSearchEngine::findMatches(c.text, c.query, c.options), c.expected) << c.name;
        // The reference has to pass the same table, since the two tests below trust it for texts
        // nobody worked out by hand.
        EXPECT_EQ(referencePlainMatches(c.text, c.query, c.options), c.expected) << c.name << " (reference)";
    }
}

// Random texts over pieces that fold in every way: growing, shrinking, composing, pairs, marks, breaks.
TEST(MarkdownSearchEngine, PlainSearchMatchesTheReferenceOnMixedTexts)
{
    const QStringList pieces = {
        "a",      "A",      "s",          "S",          " ",          "_",      "\n",           "\r\n",
        "e",      "E",      "\u00E9",     "e\u0301",    "E\u0301",    "\u0301", "\u00DF",       "\u1E9E",
        "SS",     "\uFB01", "fi",         "\u0130",     "i",          "\u03A3", "\u03C3",       "\u03C2",
        "\u6587", "\u5B57", "\U00020000", "\U0001F600", "\U0001F3FD", "\uD55C", "\u1100\u1161", "\uFF21",
        "\u212B", "\u00C5"};
    // A fixed seed and a plain remainder give the same texts on each run, so a failure can be
    // repeated. The standard distributions may differ between libraries.
    std::mt19937 random(42);
    const auto pick = [&](int count) {
        QString result;
        for (int i = 0; i < count; ++i)
            result += pieces[int(random() % pieces.size())];
        return result;
    };
    // The regular expression flag stays off in all four sets, as the reference knows plain search
    // only.
    const QList<SearchOptions> optionSets = {{}, {true, false, false}, {false, true, false}, {true, true, false}};
    int hits = 0;
    for (int round = 0; round < 400; ++round) {
        const QString text = pick(60);
        // Queries both from the text itself, cut anywhere, and made afresh.
        const qsizetype start = qsizetype(random() % text.size());
        // The cut may part a surrogate pair or take a mark from its letter, and mid shortens it at
        // the end of the text. The text is never empty, as 60 pieces go into it, so the remainder
        // above has a divisor.
        const QStringList queries = {text.mid(start, 1 + qsizetype(random() % 4)), pick(1), pick(2)};
        for (const QString& query : queries) {
            for (const SearchOptions& options : optionSets) {
                const Ranges expected = referencePlainMatches(text, query, options);
                hits += int(expected.size());
                ASSERT_EQ(MarkdownSearchEngine::findMatches(text, query, options), expected)
                    << "text " << text.toStdString() << " query " << query.toStdString() << " options "
                    << options.caseSensitive << options.wholeWord;
            }
        }
    }
    EXPECT_GT(hits, 1000); // the texts really hold matches
}

// Every unit of the Basic Multilingual Plane between ideographs, letters and itself: whether it joins its
// neighbours into one character, and what it folds to, stays as before.
TEST(MarkdownSearchEngine, EveryBasicPlaneUnitSegmentsAndFoldsAsBefore)
{
    // The counter is wider than 16 bits on purpose: a char16_t would wrap to 0 after 0xFFFF and
    // the loop would not end. Lone surrogates are among the units tried.
    for (char32_t code = 0; code <= 0xFFFF; ++code) {
        const QChar unit(char16_t(code & 0xFFFF));
        const QString text = QStringLiteral("\u6587") + unit + u'a' + unit + unit + QStringLiteral("\u6587 ") + unit +
                             u'\n' + unit + QStringLiteral("\u0915 ") + unit + QStringLiteral("\u0E01") + unit;
        // The unit as query shows what it folds to; the two neighbours show whether it joined
        // them. With U+0301 the ideograph at 0 carries the mark and is no hit, while the one at 5,
        // before a space, is.
        for (const QString& query : {QString(unit), QStringLiteral("\u6587"), QStringLiteral("a")}) {
            const Ranges expected = referencePlainMatches(text, query, {});
            ASSERT_EQ(MarkdownSearchEngine::findMatches(text, query, {}), expected)
                << "unit " << std::hex << quint32(code) << " query " << query.toStdString();
        }
    }
}

// A find field typed into key by key searches with what the previous key worked out about the text; a text
// changed in any way in between, even in place in the same string or to one of the same length, is
// searched as it now is, and every search gives the hits of a search without the cache.
TEST(MarkdownSearchEngine, KeptSearchFactsNeverOutliveTheirText)
{
    const SearchOptions folded;
    const SearchOptions sensitive{true, false, false};
    const SearchOptions wholeWord{false, true, false};
    QString text = QStringLiteral("Maße und masse, caf\u00E9 CAFE\u0301, \u7F16\u8F91\u5668 masse");
    struct Step {
        const char* name;
        std::function<void(QString&)> change;
        QString query;
        SearchOptions options;
    };
    // The steps build on each other, since text and cache are carried along, so their order
    // matters. After the small "m" became "x", the text still begins with "MAße", and "masse" is
    // found there alone.
    const QList<Step> steps = {
        {"first key", {}, QStringLiteral("m"), folded},
        {"second key", {}, QStringLiteral("ma"), folded},
        {"whole query", {}, QStringLiteral("masse"), folded},
        {"case matters now", {}, QStringLiteral("masse"), sensitive},
        {"whole word", {}, QStringLiteral("caf\u00E9"), wholeWord},
        {"changed in place", [](QString& t) { t[1] = u'A'; }, QStringLiteral("masse"), folded},
        {"same length, other text", [](QString& t) { t.replace(u'm', u'x'); }, QStringLiteral("masse"), folded},
        {"equal text in another buffer", [](QString& t) { t = QString(t.constData(), t.size()); },
         QStringLiteral("xasse"), folded},
        {"longer", [](QString& t) { t += QStringLiteral(" MASSE"); }, QStringLiteral("masse"), folded},
        {"all ASCII now", [](QString& t) { t = QStringLiteral("file FILE fi"); }, QStringLiteral("file"), folded},
        {"query beyond ASCII in ASCII", {}, QStringLiteral("\uFB01le"), folded},
        {"query beyond ASCII, case matters", {}, QStringLiteral("\uFB01le"), sensitive},
        {"beyond ASCII again", [](QString& t) { t.append(QStringLiteral(" \uFB01le")); }, QStringLiteral("file"),
         folded},
        {"emptied", [](QString& t) { t.clear(); }, QStringLiteral("file"), folded},
    };
    MarkdownSearchEngine::PlainSearchCache cache;
    for (const Step& step : steps) {
        // A step without a change holds an empty function, and calling that would throw.
        if (step.change)
            step.change(text);
        // The view overload takes no cache, so it works the answer out afresh for comparison.
        const Ranges expected = MarkdownSearchEngine::findMatches(QStringView(text), step.query, step.options);
        EXPECT_EQ(MarkdownSearchEngine::findMatches(text, step.query, step.options, cache), expected) << step.name;
    }
    // Cleared, it answers as before.
    cache.clear();
    // The last step left the text empty, so no hits is the right answer.
    EXPECT_EQ(MarkdownSearchEngine::findMatches(text, QStringLiteral("file"), folded, cache), Ranges{});
}

TEST(MarkdownSearchEngine, BadPatternsThrow)
{
    EXPECT_THROW(MarkdownSearchEngine::findMatches(QStringLiteral("(a)"), QStringLiteral("("), {false, false, true}),
                 RegularExpressionError);
    // A pattern that backtracks without end is given up instead of freezing the caller.
    const QString hostile = QString(40, u'a') + u'!';
    // The whole run of 40 letters can be shared out between the inner and the outer plus in 2^39
    // ways, and the x after the end lets none of them succeed.
    EXPECT_THROW(MarkdownSearchEngine::findMatches(hostile, QStringLiteral("(a+)+$x"), {true, false, true}),
                 RegularExpressionError);
}

TEST(MarkdownSearchEngine, CacheEmptiesWhenFull)
{
    auto& cache = MarkdownSearchEngine::CompiledPatternCache::shared();
    // The cache is shared, so patterns left by other searches would upset the counts below.
    cache.clear();
    RegularExpressionOptions options;
    options.caseInsensitive = true;
    // The options stand before the pattern, parted by U+0001, so one pattern under different
    // options gets different keys.
    EXPECT_EQ(MarkdownSearchEngine::CompiledPatternCache::key("a+", options), QStringLiteral("1\u0001a+"));
    for (int i = 0; i < 64; ++i)
        cache.regularExpression(QStringLiteral("p%1").arg(i), {});
    EXPECT_EQ(cache.count(), 64);
    cache.regularExpression(QStringLiteral("p0"), {}); // a hit adds nothing
    EXPECT_EQ(cache.count(), 64);
    // The 65th pattern finds the cache full at 64. Everything is dropped and only the new pattern
    // is kept, which makes the count 1 and not 64.
    cache.regularExpression(QStringLiteral("p64"), {});
    EXPECT_EQ(cache.count(), 1);
    // A pattern that does not compile throws and leaves no entry, nor does it push out the one
    // that is there.
    EXPECT_THROW(cache.regularExpression(QStringLiteral("["), {}), RegularExpressionError);
    EXPECT_EQ(cache.count(), 1);
}

} // namespace
} // namespace lumaroo
