/*
 * Exercises compiled patterns through searches, captures, replacements, limits and use from
 * several threads. A match holds offsets rather than text, so the searched string is passed back
 * in to read a capture or expand a template. Replacement takes either a template string or a
 * callback per match, and the tests hold both to the same result. Bad patterns, bad templates and
 * exceeded limits all arrive as RegularExpressionError and are told apart by kind().
 */
#include "platform/regex/RegularExpression.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace lumaroo {

namespace {

QList<QString> matchedTexts(const RegularExpression& re, const QString& text, int group = 0)
{
    QList<QString> out;
    for (const RegularExpressionMatch& m : re.allMatches(text))
        out.append(m.captured(text, group));
    return out;
}

} // namespace

TEST(RegularExpression, ReportsUtf16OffsetsAndCaptureGroups)
{
    const QString text = QStringLiteral("中文 [链接](https://a.example/😀) and [b](c)");
    const RegularExpression re = makeRegularExpression(QStringLiteral("\\[([^\\]]*)\\]\\(([^)]*)\\)"));
    ASSERT_EQ(re.captureGroupCount(), 2);
    const QList<RegularExpressionMatch> matches = re.allMatches(text);
    ASSERT_EQ(matches.size(), 2);
    // Two Chinese characters and a space come first, each one UTF-16 unit, so the match starts at
    // 3.
    EXPECT_EQ(matches[0].start(), text.indexOf(u'['));
    EXPECT_EQ(matches[0].captured(text, 1), QStringLiteral("链接"));
    // The emoji is a surrogate pair: two UTF-16 units.
    EXPECT_EQ(matches[0].captured(text, 2), QStringLiteral("https://a.example/😀"));
    // The end is exclusive: one past the closing parenthesis that indexOf finds.
    EXPECT_EQ(matches[0].end(), text.indexOf(QStringLiteral(") and")) + 1);
    EXPECT_EQ(matches[1].captured(text), QStringLiteral("[b](c)"));
    EXPECT_EQ(re.numberOfMatches(text), 2);
}

TEST(RegularExpression, GroupThatTookNoPartHasNoRange)
{
    const RegularExpression re = makeRegularExpression(QStringLiteral("(a)|(b)"));
    const QString text = QStringLiteral("b");
    const auto m = re.firstMatch(text);
    ASSERT_TRUE(m);
    // Group 1 belongs to the alternative that was not taken. Callers must check isValid() before
    // they use such a range as offsets.
    EXPECT_FALSE(m->range(1).isValid());
    EXPECT_EQ(m->range(2), (RegularExpressionRange{0, 1}));
    // QString() equals any empty string, so this comparison does not tell a null capture from an
    // empty one.
    EXPECT_EQ(m->captured(text, 1), QString());
    // The pattern has two groups; a number beyond them gives an invalid range instead of an error.
    EXPECT_FALSE(m->range(7).isValid());
}

TEST(RegularExpression, OptionsChangeMatching)
{
    struct Case {
        const char* pattern;
        RegularExpressionOptions options;
        const char16_t* text;
        QList<QString> expected;
    };
    RegularExpressionOptions caseless;
    caseless.caseInsensitive = true;
    RegularExpressionOptions lines;
    lines.anchorsMatchLines = true;
    RegularExpressionOptions dotAll;
    dotAll.dotMatchesLineSeparators = true;
    RegularExpressionOptions literal;
    literal.ignoreMetacharacters = true;
    RegularExpressionOptions comments;
    comments.allowCommentsAndWhitespace = true;
    // Several patterns run both with and without an option, so that the option alone explains the
    // difference: ^ finds "one" and, once anchorsMatchLines is set, also "two" after the newline.
    // The inline forms (?i) and (?s) must work with no option set. With ignoreMetacharacters the
    // dot is plain, so "axb" is passed over. With comments allowed, the pattern shrinks to "ab",
    // which is why "a b" in the text does not match.
    const Case cases[] = {
        {"abc", {}, u"ABC abc", {"abc"}},
        {"abc", caseless, u"ABC abc", {"ABC", "abc"}},
        {"(?i)abc", {}, u"ABC", {"ABC"}},
        {"^\\w+", {}, u"one\ntwo", {"one"}},
        {"^\\w+", lines, u"one\ntwo", {"one", "two"}},
        {"a.b", {}, u"a\nb", {}},
        {"a.b", dotAll, u"a\nb", {"a\nb"}},
        {"(?s)a.b", {}, u"a\nb", {"a\nb"}},
        {"a.b", literal, u"axb a.b", {"a.b"}},
        {"a b # comment", comments, u"ab a b", {"ab"}},
    };
    for (const Case& c : cases) {
        const RegularExpression re = makeRegularExpression(QString::fromUtf8(c.pattern), c.options);
        EXPECT_EQ(matchedTexts(re, QString::fromUtf16(c.text)), c.expected) << c.pattern;
    }
}

TEST(RegularExpression, RegionsKeepOffsetsOfTheWholeText)
{
    const QString text = QStringLiteral("ab ab ab");
    const RegularExpression re = makeRegularExpression(QStringLiteral("^ab"));
    // The region's start is an anchoring bound unless told otherwise.
    auto m = re.firstMatch(text, 3);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->start(), 3);
    // Without that bound, ^ means the start of the whole text, which offset 3 is not.
    EXPECT_FALSE(re.firstMatch(text, 3, -1, {.withoutAnchoringBounds = true}));

    const RegularExpression word = makeRegularExpression(QStringLiteral("ab"));
    // The "ab" at 0 starts before the region, and the one at 6 would end at 8, past the bound of
    // 7.
    EXPECT_EQ(word.allMatches(text, 1, 7).size(), 1); // only the middle one fits in [1, 7)
    EXPECT_EQ(word.allMatches(text, 1, 7)[0].start(), 3);
    // Anchored: only a match at the region start counts.
    EXPECT_FALSE(word.firstMatch(text, 2, -1, {.anchored = true}));
    EXPECT_TRUE(word.firstMatch(text, 3, -1, {.anchored = true}));

    const RegularExpression lookBehind = makeRegularExpression(QStringLiteral("(?<=a)b"));
    // The region [1, 2) holds just the "b". The look-behind needs the "a" at 0, which it can see
    // only because the bounds are transparent.
    EXPECT_TRUE(lookBehind.firstMatch(text, 1, 2, {.withTransparentBounds = true}));
    // Out-of-range regions are clamped rather than trusted.
    EXPECT_EQ(word.numberOfMatches(text, -5, 1000), 3);
}

TEST(RegularExpression, MatchesEntirelyAndHasMatch)
{
    const RegularExpression re = makeRegularExpression(QStringLiteral("[0-9]{1,9}[.)]"));
    EXPECT_TRUE(re.matchesEntirely(QStringLiteral("12.")));
    EXPECT_FALSE(re.matchesEntirely(QStringLiteral("12. x")));
    EXPECT_TRUE(re.hasMatch(QStringLiteral("12. x")));
    // The pattern needs at least one digit and a delimiter, so a null string is searched like an
    // empty one and has no match.
    EXPECT_FALSE(re.hasMatch(QString()));
}

TEST(RegularExpression, EmptyMatchesAdvance)
{
    const RegularExpression re = makeRegularExpression(QStringLiteral("x*"));
    const QString text = QStringLiteral("axxb");
    EXPECT_EQ(re.numberOfMatches(text), 4); // "", "xx", "", "" as the engine steps over empty matches
    // Traced from the left: the empty match at 0 gives "-", "a" is copied, "xx" gives "-", the
    // empty match at 3 gives "-", "b" is copied, and the empty match at the end gives the last
    // "-".
    EXPECT_EQ(re.replaceAll(text, u"-"), QStringLiteral("-a--b-"));
}

TEST(RegularExpression, ReplacementTemplatesFollowTheEngine)
{
    struct Case {
        const char* pattern;
        const char16_t* text;
        const char16_t* templ;
        const char16_t* expected;
    };
    const Case cases[] = {
        {"!?\\[([^\\]]*)\\]\\([^)]*\\)", u"see [label](x) and ![alt](y.png)", u"$1", u"see label and alt"},
        {"(a)(b)", u"ab", u"$2$1$0", u"baab"},
        {"(a)", u"a", u"$10", u"a0"}, // digits only while the group exists
        {"(a)", u"a", u"\\$1", u"$1"},
        {"(a)", u"a", u"\\\\", u"\\"},
        {"(a)", u"a", u"\\u00e9", u"é"},
        {"(?<word>a)", u"a", u"<${word}>", u"<a>"},
        {"(a)|(b)", u"b", u"[$1]", u"[]"},
        {"z", u"abc", u"$9", u"abc"}, // no match: the template is never looked at
    };
    for (const Case& c : cases) {
        const RegularExpression re = makeRegularExpression(QString::fromUtf8(c.pattern));
        const QString text = QString::fromUtf16(c.text);
        const QString templ = QString::fromUtf16(c.templ);
        EXPECT_EQ(re.replaceAll(text, templ), QString::fromUtf16(c.expected))
            << c.pattern << " " << templ.toStdString();
        // The per-match expansion agrees with the engine's own replacement.
        const QString viaExpansion =
            re.replaceAll(text, [&](const RegularExpressionMatch& m) { return re.expandTemplate(m, text, templ); });
        EXPECT_EQ(viaExpansion, QString::fromUtf16(c.expected)) << c.pattern << " " << templ.toStdString();
    }
}

TEST(RegularExpression, InvalidTemplatesThrowTypedErrors)
{
    const RegularExpression re = makeRegularExpression(QStringLiteral("(a)"));
    // The text has to contain a match: without one the template is never read and nothing would
    // throw.
    const QString text = QStringLiteral("a");
    // Each template fails for its own reason: a lone $, a $ followed by neither digit nor brace, a
    // group number the pattern lacks, a name it lacks, and a brace that is never closed.
    for (const QString& templ : {QStringLiteral("$"), QStringLiteral("$x"), QStringLiteral("$2"),
                                 QStringLiteral("${nope}"), QStringLiteral("${open")}) {
        try {
            re.replaceAll(text, templ);
            // Reached only when replaceAll returns normally. A try block is used instead of
            // EXPECT_THROW because the kind of the error is checked as well.
            ADD_FAILURE() << templ.toStdString();
        } catch (const RegularExpressionError& e) {
            EXPECT_EQ(e.kind(), RegularExpressionError::Kind::invalidTemplate) << templ.toStdString();
        }
        const auto m = re.firstMatch(text);
        EXPECT_THROW(re.expandTemplate(*m, text, templ), RegularExpressionError) << templ.toStdString();
    }
}

TEST(RegularExpression, ReplaceAllKeepsTextOutsideTheRegion)
{
    const RegularExpression re = makeRegularExpression(QStringLiteral("a"));
    // The region [1, 3) covers the second and third "a"; the first and last are copied unchanged.
    EXPECT_EQ(re.replaceAll(QStringLiteral("aaaa"), u"b", 1, 3), QStringLiteral("abba"));
    // The callback receives offsets into the whole text, so it writes 1 and 2 rather than 0 and 1.
    EXPECT_EQ(
        re.replaceAll(
            QStringLiteral("aaaa"), [](const RegularExpressionMatch& m) { return QString::number(m.start()); }, 1, 3),
        QStringLiteral("a12a"));
    EXPECT_EQ(re.replaceAll(QStringLiteral("xyz"), u"b"), QStringLiteral("xyz"));
}

TEST(RegularExpression, PatternThatDoesNotCompileThrows)
{
    for (const QString& pattern :
         {QStringLiteral("("), QStringLiteral("[a-"), QStringLiteral("a{2,1}"), QStringLiteral("ab\n(?<x")}) {
        try {
            makeRegularExpression(pattern);
            ADD_FAILURE() << pattern.toStdString();
        } catch (const RegularExpressionError& e) {
            EXPECT_EQ(e.kind(), RegularExpressionError::Kind::invalidPattern);
            EXPECT_EQ(e.pattern(), pattern);
            EXPECT_FALSE(e.detail().isEmpty());
            EXPECT_GE(e.offset(), 0);
            // An offset equal to the pattern's size is allowed, since an unclosed group or bracket
            // may be noticed only at the end.
            EXPECT_LE(e.offset(), pattern.size());
        }
    }
}

TEST(RegularExpression, LimitsStopRunawayMatches)
{
    // Nested quantifiers backtrack exponentially on a subject that almost matches.
    const QString subject = QString(40, u'a') + u'!';
    RegularExpressionOptions timed;
    timed.timeLimit = 1;
    // A run of 40 "a" can be divided between the inner and the outer + in 2^39 ways, and the
    // closing "!" keeps $ from accepting any of them.
    const RegularExpression slow = makeRegularExpression(QStringLiteral("(a+)+$"), timed);
    try {
        slow.hasMatch(subject);
        ADD_FAILURE();
    } catch (const RegularExpressionError& e) {
        EXPECT_EQ(e.kind(), RegularExpressionError::Kind::timeLimitExceeded);
    }

    RegularExpressionOptions shallow;
    shallow.stackLimit = 1024;
    const RegularExpression deep = makeRegularExpression(QStringLiteral("(a|b)*c"), shallow);
    try {
        // Each pass of the loop leaves a state to return to, and no "c" ever ends the loop, so the
        // saved states outgrow the limit.
        deep.hasMatch(QString(100000, u'a'));
        ADD_FAILURE();
    } catch (const RegularExpressionError& e) {
        EXPECT_EQ(e.kind(), RegularExpressionError::Kind::stackLimitExceeded);
    }
    // The failed matcher goes back to the pool and works for the next call.
    EXPECT_TRUE(deep.hasMatch(QStringLiteral("abc")));
}

TEST(RegularExpression, TheTimeLimitHoldsForEachMatchCallNotTheWholeText)
{
    // Thousands of cheap matches: together far more engine steps than one call may take, each well within it.
    RegularExpressionOptions timed;
    timed.timeLimit = 2;
    const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog and runs far away.\n");
    const QString text = line.repeated(20000);
    const RegularExpression cheap = makeRegularExpression(QStringLiteral(".*fox"), timed);
    // The dot stops at a newline and each line holds one "fox", so there is exactly one match per
    // line.
    EXPECT_EQ(cheap.allMatches(text).size(), 20000);
    EXPECT_EQ(cheap.numberOfMatches(text), 20000);
    // The sentence itself contains no "cat", so each one counted was put there by a replacement.
    EXPECT_EQ(cheap.replaceAll(text, QStringLiteral("cat")).count(QStringLiteral("cat")), 20000);

    // One runaway call still fails, also after many cheap ones on the same matcher.
    const RegularExpression runaway = makeRegularExpression(QStringLiteral("(?:a+)+$|fox"), timed);
    try {
        // The first 1000 lines match cheaply through the "fox" branch. Only then does the search
        // reach the "a" run, where the final "!" defeats $ and the backtracking begins.
        runaway.allMatches(line.repeated(1000) + QString(40, u'a') + u'!');
        ADD_FAILURE() << "the runaway match ran to its end";
    } catch (const RegularExpressionError& e) {
        EXPECT_EQ(e.kind(), RegularExpressionError::Kind::timeLimitExceeded);
    }
    try {
        // Matching a whole text is bound by the same limit as searching it.
        runaway.matchesEntirely(QString(40, u'a') + u'!');
        ADD_FAILURE() << "the runaway match ran to its end";
    } catch (const RegularExpressionError& e) {
        EXPECT_EQ(e.kind(), RegularExpressionError::Kind::timeLimitExceeded);
    }
}

TEST(RegularExpression, EscapedPatternAndTemplateAreLiteral)
{
    const QString literal = QStringLiteral("a.b*c[1]$ (x)\\ {2} ^|? 中");
    const RegularExpression re = makeRegularExpression(RegularExpression::escapedPattern(literal));
    // The "zz" on both sides shows that the match covers the literal and nothing around it.
    const QString text = QStringLiteral("zz") + literal + QStringLiteral("zz");
    const auto m = re.firstMatch(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->captured(text), literal);
    const RegularExpression z = makeRegularExpression(QStringLiteral("zz"));
    // Left unescaped, $1 would name a group that "zz" does not have, and the replacement would
    // throw.
    EXPECT_EQ(z.replaceAll(QStringLiteral("zz"), RegularExpression::escapedTemplate(QStringLiteral("$1\\"))),
              QStringLiteral("$1\\"));
}

TEST(RegularExpression, OneCompiledPatternServesManyThreads)
{
    const RegularExpression re = makeRegularExpression(QStringLiteral("(\\d+)-(\\w+)"));
    // The threads only count mismatches here; the total is checked once, after all of them have
    // been joined.
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // The text carries the loop and thread numbers, so a result mixed up between
                // threads shows as a wrong capture. For i = 5 and t = 2 it is "x 5-t2 y 6-z", with
                // matches "5-t2" and "6-z", and replacing by $2 leaves "x t2 y z".
                const QString text = QStringLiteral("x %1-t%2 y %3-z").arg(i).arg(t).arg(i + 1);
                const auto matches = re.allMatches(text);
                if (matches.size() != 2 || matches[0].captured(text, 1) != QString::number(i) ||
                    matches[0].captured(text, 2) != QStringLiteral("t%1").arg(t) ||
                    re.replaceAll(text, u"$2") != QStringLiteral("x t%1 y z").arg(t))
                    ++failures;
                // A nested call on the same expression while a search is under way.
                re.forEachMatch(text, [&](const RegularExpressionMatch&) {
                    // The outer search still holds its place in the text, so this call must
                    // neither disturb it nor wait for it to finish.
                    if (!re.hasMatch(u"1-a"))
                        ++failures;
                    return true;
                });
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace lumaroo
