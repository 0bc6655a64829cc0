/*
 * Checks a string that keeps its character formats in runs, by random edits and by fixed cases.
 * The random test applies the same edit to the real string and to a plain model with one format
 * per unit, then compares the two after every step, so a bookkeeping slip shows up at the step
 * that made it. Both sides must get the same ranges, texts and formats, which is why each is drawn
 * once from one seeded generator and passed to both. The fixed cases pin down run boundaries,
 * clipping, equality and out-of-range arguments with values that can be checked by hand.
 */
#include "editor/visual/VisualAttributedString.h"

#include <QColor>
#include <QList>
#include <QTextCharFormat>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

namespace lumaroo {
namespace {

using Range = ProjectionRange;

// Ids from UserProperty upward are left to applications, so these two cannot collide with Qt's own
// format properties. They must differ from each other, since the tests tell marked units from
// tagged ones.
constexpr int markProperty = QTextFormat::UserProperty + 90;
constexpr int tagProperty = QTextFormat::UserProperty + 91;

QTextCharFormat marked(int mark)
{
    QTextCharFormat format;
    format.setProperty(markProperty, mark);
    return format;
}

QTextCharFormat tagged(int tag)
{
    QTextCharFormat format;
    format.setProperty(tagProperty, tag);
    return format;
}

// The same string kept as one format per unit: slow and obviously right.
struct NaiveAttributedString {
    QString text;
    // Holds exactly one entry per UTF-16 unit of text; every edit has to change both members
    // alike. Ranges are not checked here, so callers must pass ones that lie inside the text.
    std::vector<QTextCharFormat> formats;

    NaiveAttributedString(const QString& initial, const QTextCharFormat& format)
        : text(initial), formats(size_t(initial.size()), format)
    {
    }

    void transform(Range range, const std::function<QTextCharFormat(const QTextCharFormat&)>& change)
    {
        for (qsizetype i = range.location; i < range.end(); ++i)
            formats[size_t(i)] = change(formats[size_t(i)]);
    }

    void replace(Range range, const NaiveAttributedString& replacement)
    {
        text.replace(range.location, range.length, replacement.text);
        // Erasing first leaves the start position valid for the insertion, even when the range
        // ends at the end of the text. The replacement must be a different object, because a
        // vector cannot insert a range of its own elements.
        formats.erase(formats.begin() + range.location, formats.begin() + range.end());
        formats.insert(formats.begin() + range.location, replacement.formats.begin(), replacement.formats.end());
    }

    NaiveAttributedString substring(Range range) const
    {
        // The constructor fills in default formats of the right count, and the next line
        // overwrites them with the slice's own.
        NaiveAttributedString result(text.mid(range.location, range.length), {});
        result.formats.assign(formats.begin() + range.location, formats.begin() + range.end());
        return result;
    }
};

// Every unit's format, the reported run ranges (contiguous, covering the text) and forEachRun's tiling agree with
// the naive model.
void expectSame(const VisualAttributedString& actual, const NaiveAttributedString& expected)
{
    // Comes first because the loops below index the model's formats by positions in the actual
    // string. An ASSERT only leaves this helper, so a caller that wants to stop has to ask for the
    // fatal failure itself.
    ASSERT_EQ(actual.text(), expected.text);
    for (qsizetype i = 0; i < actual.length(); ++i) {
        Range run;
        ASSERT_EQ(actual.formatAt(i, &run), expected.formats[size_t(i)]) << "at " << i;
        ASSERT_LE(run.location, i);
        ASSERT_GT(run.end(), i);
        // A run may be shorter than the longest stretch of equal formats, but it must not reach
        // into a different one. Two neighbouring runs with equal formats therefore pass.
        for (qsizetype k = run.location; k < run.end(); ++k) {
            ASSERT_EQ(expected.formats[size_t(k)], expected.formats[size_t(i)]) << "run " << i << " reaches " << k;
        }
    }
    // End of the last run seen. Each run has to start exactly there: runs {0,2} and {2,3} move it
    // from 0 to 2 to 5, while a gap or an overlap fails the first check in the callback.
    qsizetype covered = 0;
    actual.forEachRun(Range{0, actual.length()}, [&](Range run, const QTextCharFormat& format) {
        EXPECT_EQ(run.location, covered);
        EXPECT_GT(run.length, 0);
        for (qsizetype k = run.location; k < run.end(); ++k) {
            EXPECT_EQ(format, expected.formats[size_t(k)]) << "forEachRun at " << k;
        }
        covered = run.end();
    });
    // Catches runs missing at the tail, which the checks inside the callback cannot notice.
    EXPECT_EQ(covered, actual.length());
}

QString randomText(std::mt19937& random, qsizetype length)
{
    QString text;
    for (qsizetype i = 0; i < length; ++i)
        text.append(QChar(u'a' + int(random() % 26)));
    return text;
}

Range randomRange(std::mt19937& random, qsizetype length)
{
    // Ranges at the ends and empty ones come up often, where run bookkeeping goes wrong.
    const auto pick = [&] {
        switch (random() % 4) {
        case 0:
            return qsizetype(0);
        case 1:
            return length;
        default:
            // The extra one lets the end of the text be picked and keeps the divisor above zero
            // when the text is empty.
            return qsizetype(random() % (length + 1));
        }
    };
    // Draws two positions rather than a start and a length, so the range always fits the text.
    // With picks 7 and 3 the swap gives 3 and 7, hence location 3, length 4.
    qsizetype a = pick();
    qsizetype b = random() % 5 == 0 ? a : pick();
    if (a > b)
        std::swap(a, b);
    return Range{a, b - a};
}

QTextCharFormat randomFormat(std::mt19937& random)
{
    QTextCharFormat format;
    // Few values are used so that neighbouring units often end up with equal formats. A property
    // set to 0 is still different from an unset one when formats are compared, although
    // intProperty reads 0 for both.
    if (random() % 2)
        format.setProperty(markProperty, int(random() % 3));
    if (random() % 2)
        format.setProperty(tagProperty, int(random() % 3));
    if (random() % 3 == 0)
        format.setBackground(QColor(Qt::yellow));
    return format;
}

TEST(VisualAttributedString, RandomEditsAgreeWithAFormatPerUnit)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        // The standard fixes this generator's sequence, so a reported seed replays the same edits.
        // Adding or removing a draw anywhere in the loop changes all later steps of every seed.
        std::mt19937 random(seed);
        const QString initialText = randomText(random, random() % 3 == 0 ? 0 : random() % 30);
        const QTextCharFormat initialFormat = randomFormat(random);
        VisualAttributedString actual(initialText, initialFormat);
        NaiveAttributedString expected(initialText, initialFormat);
        for (int step = 0; step < 60; ++step) {
            // Drawn anew from the current length, since replacements grow and shrink the text.
            const Range range = randomRange(random, actual.length());
            const QTextCharFormat format = randomFormat(random);
            switch (random() % 6) {
            case 0:
                actual.setFormat(range, format);
                expected.transform(range, [&](const QTextCharFormat&) { return format; });
                break;
            case 1:
                actual.mergeFormat(range, format);
                expected.transform(range, [&](const QTextCharFormat& current) {
                    // Properties in the new format win and the others stay: mark 1 merged with tag
                    // 2 carries both.
                    QTextCharFormat merged = current;
                    merged.merge(format);
                    return merged;
                });
                break;
            case 2:
                actual.clearProperty(range, markProperty);
                expected.transform(range, [](const QTextCharFormat& current) {
                    QTextCharFormat cleared = current;
                    cleared.clearProperty(markProperty);
                    return cleared;
                });
                break;
            case 3: {
                // The result depends on the old format, so each run has to be given its own. An
                // unset tag reads as 0 and becomes 1. Since nothing else feeds into it, the number
                // of calls per run does not matter.
                const auto bump = [](const QTextCharFormat& current) {
                    QTextCharFormat bumped = current;
                    bumped.setProperty(tagProperty, current.intProperty(tagProperty) + 1);
                    return bumped;
                };
                actual.transformFormats(range, bump);
                expected.transform(range, bump);
                break;
            }
            case 4: {
                // A replacement with runs of its own, sometimes empty, sometimes a slice of the string itself.
                VisualAttributedString replacement(randomText(random, random() % 3 == 0 ? 0 : random() % 8), format);
                // Takes the text from the real replacement instead of drawing again, so both sides
                // insert the same letters.
                NaiveAttributedString naiveReplacement(replacement.text(), format);
                if (replacement.length() > 1) {
                    const Range inner = randomRange(random, replacement.length());
                    const QTextCharFormat other = randomFormat(random);
                    replacement.setFormat(inner, other);
                    naiveReplacement.transform(inner, [&](const QTextCharFormat&) { return other; });
                }
                if (random() % 4 == 0) {
                    // Drawn independently of the range being replaced, so the slice may overlap
                    // the very units that are about to go.
                    const Range source = randomRange(random, actual.length());
                    replacement = actual.substring(source);
                    naiveReplacement = expected.substring(source);
                }
                actual.replace(range, replacement);
                expected.replace(range, naiveReplacement);
                break;
            }
            case 5: {
                const VisualAttributedString slice = actual.substring(range);
                expectSame(slice, expected.substring(range));
                break;
            }
            }
            // Also runs after the substring case, where it shows that taking a slice left the
            // string as it was.
            expectSame(actual, expected);
            // Once the lengths disagree, a range drawn from the actual string could run past the
            // end of the model's vector.
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

TEST(VisualAttributedString, ReplacementKeepsTheFormatsOnBothSides)
{
    // "aaaa" marked 1, "bbbb" marked 2, "cccc" marked 3; the replacement "XY" is tagged.
    struct Case {
        const char* name;
        Range range;
        QString replacement;
        QString expectedText;
        QList<int> expectedMarks; // per unit; 0 for a replacement unit
    };
    // In the first case {2, 4} removes units 2 to 5, "aabb", which leaves "aa", then "XY", then
    // "bbcccc". Each list of marks needs one entry per unit of the expected text, because the loop
    // below indexes it by position.
    const QList<Case> cases = {
        {"middle, across a run boundary", {2, 4}, "XY", "aaXYbbcccc", {1, 1, 0, 0, 2, 2, 3, 3, 3, 3}},
        {"start", {0, 1}, "XY", "XYaaabbbbcccc", {0, 0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}},
        {"end", {10, 2}, "XY", "aaaabbbbccXY", {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 0, 0}},
        {"whole", {0, 12}, "XY", "XY", {0, 0}},
        {"insertion at a run boundary", {4, 0}, "XY", "aaaaXYbbbbcccc", {1, 1, 1, 1, 0, 0, 2, 2, 2, 2, 3, 3, 3, 3}},
        {"empty replacement inside a run", {5, 2}, "", "aaaabbcccc", {1, 1, 1, 1, 2, 2, 3, 3, 3, 3}},
        {"empty replacement of a whole run", {4, 4}, "", "aaaacccc", {1, 1, 1, 1, 3, 3, 3, 3}},
        {"empty replacement at the start", {0, 6}, "", "bbcccc", {2, 2, 3, 3, 3, 3}},
        {"empty replacement of everything", {0, 12}, "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualAttributedString text(QStringLiteral("aaaabbbbcccc"), marked(1));
        text.setFormat(Range{4, 4}, marked(2));
        text.setFormat(Range{8, 4}, marked(3));
        text.replace(c.range, VisualAttributedString(c.replacement, tagged(7)));

        ASSERT_EQ(text.text(), c.expectedText);
        for (qsizetype i = 0; i < text.length(); ++i) {
            const int mark = c.expectedMarks[i];
            // Compares whole formats, so a replacement unit that picked up a neighbour's mark
            // beside its own tag fails too.
            EXPECT_EQ(text.formatAt(i), mark == 0 ? tagged(7) : marked(mark)) << "at " << i;
        }
    }
}

TEST(VisualAttributedString, ForEachRunClipsRunsToTheRange)
{
    VisualAttributedString text(QStringLiteral("aaaabbbbcccc"), marked(1));
    text.setFormat(Range{4, 4}, marked(2));
    text.setFormat(Range{8, 4}, marked(3));

    QList<std::pair<Range, int>> seen;
    text.forEachRun(Range{2, 8}, [&](Range run, const QTextCharFormat& format) {
        seen.append({run, format.intProperty(markProperty)});
    });
    // The range covers units 2 to 9: the first run loses its front half, the second is reported
    // whole and the third is cut after two units.
    const QList<std::pair<Range, int>> expected = {{{2, 2}, 1}, {{4, 4}, 2}, {{8, 2}, 3}};
    EXPECT_EQ(seen, expected);

    seen.clear();
    text.forEachRun(Range{5, 0}, [&](Range run, const QTextCharFormat&) { seen.append({run, 0}); });
    EXPECT_TRUE(seen.isEmpty());
}

TEST(VisualAttributedString, EqualityComparesTextAndEveryUnitsFormatNotTheRunSplits)
{
    VisualAttributedString whole(QStringLiteral("abcdef"), marked(1));
    VisualAttributedString split(QStringLiteral("abcdef"), marked(1));
    split.setFormat(Range{2, 2}, marked(2));
    split.setFormat(Range{2, 2}, marked(1)); // runs split, formats equal again
    EXPECT_TRUE(whole == split);

    VisualAttributedString oneUnitDiffers = whole;
    // Merging keeps mark 1 and adds a tag to the last unit only. Comparing in both directions
    // covers the extra property on either side.
    oneUnitDiffers.mergeFormat(Range{5, 1}, tagged(1));
    EXPECT_FALSE(whole == oneUnitDiffers);
    EXPECT_FALSE(oneUnitDiffers == whole);

    EXPECT_FALSE(whole == VisualAttributedString(QStringLiteral("abcdeX"), marked(1)));
    EXPECT_FALSE(whole == VisualAttributedString(QStringLiteral("abcde"), marked(1)));
    // With no units there is no format to compare, so the one passed to the constructor makes no
    // difference.
    EXPECT_TRUE(VisualAttributedString() == VisualAttributedString(QString(), marked(3)));

    // The same properties set in another order are the same format.
    QTextCharFormat markThenTag = marked(1);
    markThenTag.setProperty(tagProperty, 2);
    QTextCharFormat tagThenMark = tagged(2);
    tagThenMark.setProperty(markProperty, 1);
    EXPECT_TRUE(VisualAttributedString(QStringLiteral("ab"), markThenTag) ==
                VisualAttributedString(QStringLiteral("ab"), tagThenMark));
    tagThenMark.setProperty(markProperty, 2);
    EXPECT_FALSE(VisualAttributedString(QStringLiteral("ab"), markThenTag) ==
                 VisualAttributedString(QStringLiteral("ab"), tagThenMark));
}

TEST(VisualAttributedString, RangesOutsideTheTextThrowAndChangeNothing)
{
    const VisualAttributedString original(QStringLiteral("abcdef"), marked(1));
    // For six units: a negative start, an end at 7 from two different starts, an empty range that
    // starts past the end, and a negative length. {6, 0} is not listed, because the end of the
    // text is a valid place for an empty range.
    const QList<Range> outside = {{-1, 1}, {0, 7}, {6, 1}, {7, 0}, {2, -1}};
    const auto noop = [](const QTextCharFormat& format) { return format; };
    for (const Range range : outside) {
        SCOPED_TRACE(testing::Message() << range.location << "+" << range.length);
        // A fresh copy for each range, so that a change made by one failing case cannot carry over
        // into the next.
        VisualAttributedString text = original;
        EXPECT_THROW(text.setFormat(range, marked(2)), std::out_of_range);
        EXPECT_THROW(text.mergeFormat(range, marked(2)), std::out_of_range);
        EXPECT_THROW(text.clearProperty(range, markProperty), std::out_of_range);
        EXPECT_THROW(text.transformFormats(range, noop), std::out_of_range);
        EXPECT_THROW(text.forEachRun(range, [](Range, const QTextCharFormat&) {}), std::out_of_range);
        EXPECT_THROW((void)text.substring(range), std::out_of_range);
        EXPECT_THROW(text.replace(range, VisualAttributedString(QStringLiteral("X"))), std::out_of_range);
        EXPECT_TRUE(text == original);
    }
    // Unlike an empty range, formatAt needs an actual unit, so the position at the end is already
    // outside.
    EXPECT_THROW((void)original.formatAt(6), std::out_of_range);
    EXPECT_THROW((void)original.formatAt(-1), std::out_of_range);
    EXPECT_THROW((void)VisualAttributedString().formatAt(0), std::out_of_range);
}

} // namespace
} // namespace lumaroo
