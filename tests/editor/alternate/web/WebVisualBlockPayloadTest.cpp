// How blocks travel to the page, and how the page's numbers and ranges are read back: the readers over the kinds
// of values the channel really delivers, and the block payload of documents with every block kind and style.

#include "editor/alternate/web/WebProbeHarness.h"

#include "editor/alternate/WebVisualBlockPayload.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace lumaroo {
namespace {

using test::WebProbeHarness;
using Projection = MarkdownVisualProjection;

// 9223372036854775807, kept as an integer because a double cannot hold it: the nearest double is
// 2^63, one more than fits.
constexpr qint64 largest = std::numeric_limits<qint64>::max();

// A value and what reading it must give; nullopt stands for a refusal. The name is printed when
// the row fails.
struct IntegerRow {
    const char* name;
    QVariant value;
    std::optional<qint64> expected;
};

TEST(WebVisualBlockPayload, ReadsWholeNumbersOfEveryNumericKindButNeverABoolean)
{
    // The edges sit on both sides of what 64 signed bits hold. 1e16 lies past 2^53 but is a whole
    // number a double holds exactly, so it reads as 10000000000000000; 1e19 is above 2^63, about
    // 9.22e18, and must be refused. The unsigned row adds 1 in unsigned arithmetic and gets 2^63,
    // which would turn negative as a qint64. Negative zero equals 0 and is accepted, while -0.5
    // must not be cut down to it.
    const IntegerRow rows[] = {
        {"absent", QVariant(), std::nullopt},
        {"null", QVariant::fromValue(nullptr), std::nullopt},
        {"zero", QVariant(qlonglong(0)), 0},
        {"int", QVariant(int(7)), 7},
        {"long long", QVariant(qlonglong(123456789012)), 123456789012},
        {"largest", QVariant(largest), largest},
        {"double whole", QVariant(3.0), 3},
        {"double 1e3", QVariant(1e3), 1000},
        {"double negative zero", QVariant(-0.0), 0},
        {"double whole beyond 2^53", QVariant(1e16), 10000000000000000},
        {"double fraction", QVariant(3.5), std::nullopt},
        {"double small fraction", QVariant(-0.5), std::nullopt},
        {"double beyond 64 bits", QVariant(1e19), std::nullopt},
        {"double infinity", QVariant(std::numeric_limits<double>::infinity()), std::nullopt},
        {"double not a number", QVariant(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
        {"negative", QVariant(qlonglong(-1)), std::nullopt},
        {"unsigned beyond 64-bit signed", QVariant(qulonglong(largest) + 1), std::nullopt},
        {"true", QVariant(true), std::nullopt},
        {"false", QVariant(false), std::nullopt},
        {"string", QVariant(QStringLiteral("12")), std::nullopt},
        {"map", QVariant(QVariantMap{{QStringLiteral("n"), 1}}), std::nullopt},
        {"list", QVariant(QVariantList{1}), std::nullopt},
    };
    for (const IntegerRow& row : rows)
        EXPECT_EQ(WebVisualBlockPayload::readNonNegativeInteger(row.value), row.expected) << row.name;
}

struct RangeRow {
    const char* name;
    QVariant value;
    std::optional<ProjectionRange> expected;
};

// An invalid QVariant leaves its key out, so range(4, QVariant()) is a map with a location and no
// length at all.
QVariantMap range(const QVariant& location, const QVariant& length)
{
    QVariantMap map;
    if (location.isValid())
        map.insert(QStringLiteral("location"), location);
    if (length.isValid())
        map.insert(QStringLiteral("length"), length);
    return map;
}

TEST(WebVisualBlockPayload, ReadsRangesWhoseEndFitsAWholeNumber)
{
    // Location and length must each pass as whole numbers, and their sum must fit as well.
    // (largest - 1) + 1 is exactly largest and passes; largest + 1 would overflow, so that range
    // is refused although both numbers are fine alone. A length of 0 is a valid range.
    const RangeRow rows[] = {
        {"empty at 4", range(qlonglong(4), qlonglong(0)), ProjectionRange{4, 0}},
        {"doubles", range(2.0, 3.0), ProjectionRange{2, 3}},
        {"largest end", range(largest - 1, qlonglong(1)), ProjectionRange{largest - 1, 1}},
        {"end past the largest", range(largest, qlonglong(1)), std::nullopt},
        {"missing length", range(qlonglong(4), QVariant()), std::nullopt},
        {"missing location", range(QVariant(), qlonglong(4)), std::nullopt},
        {"boolean location", range(true, qlonglong(1)), std::nullopt},
        {"fraction length", range(qlonglong(1), 0.5), std::nullopt},
        {"negative length", range(qlonglong(1), qlonglong(-1)), std::nullopt},
        {"not a map", QVariant(QVariantList{1, 2}), std::nullopt},
        {"absent", QVariant(), std::nullopt},
    };
    for (const RangeRow& row : rows)
        EXPECT_EQ(WebVisualBlockPayload::readRange(row.value), row.expected) << row.name;
}

// The values as the page's script hands them over: whatever kinds the channel makes of them must read as the
// script's numbers would.
TEST(WebVisualBlockPayload, ReadsWhatTheChannelDelivers)
{
    WebProbeHarness harness;
    ASSERT_TRUE(harness.waitUntilReady());
    const QVariant delivered = test::run(harness.controller().evaluateBridgeCall(
        QStringLiteral("({zero: 0, three: 3, threePointZero: 3.0, thousand: 1e3, big: 2 ** 53, fraction: 3.5, "
                       "negative: -1, negativeFraction: -0.5, yes: true, no: false, text: \"12\", nothing: null, "
                       "range: {location: 4, length: 0}, tooFar: {location: Number.MAX_SAFE_INTEGER, length: 1}, "
                       "boolRange: {location: true, length: 1}, noLength: {location: 4}})"),
        {}, QStringLiteral("values")));
    // Stops here on another kind, since toMap() would then give an empty map and the checks below
    // would fail without showing why.
    ASSERT_EQ(delivered.typeId(), QMetaType::QVariantMap) << delivered.typeName();
    const QVariantMap values = delivered.toMap();
    // The kinds the channel makes of script values: whole numbers and fractions apart, Booleans as Booleans.
    EXPECT_EQ(values.value(QStringLiteral("three")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(values.value(QStringLiteral("big")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(values.value(QStringLiteral("fraction")).typeId(), QMetaType::Double);
    EXPECT_EQ(values.value(QStringLiteral("yes")).typeId(), QMetaType::Bool);
    EXPECT_EQ(values.value(QStringLiteral("text")).typeId(), QMetaType::QString);
    EXPECT_EQ(values.value(QStringLiteral("nothing")).typeId(), QMetaType::Nullptr);
    // value() gives an invalid QVariant for a key that is not there, so this tells a delivered
    // null from a dropped field.
    EXPECT_TRUE(values.contains(QStringLiteral("nothing")));
    const auto read = [&values](const char* key) {
        return WebVisualBlockPayload::readNonNegativeInteger(values.value(QString::fromLatin1(key)));
    };
    EXPECT_EQ(read("zero"), 0);
    EXPECT_EQ(read("three"), 3);
    EXPECT_EQ(read("threePointZero"), 3);
    EXPECT_EQ(read("thousand"), 1000);
    EXPECT_EQ(read("big"), qint64(1) << 53);
    EXPECT_EQ(read("fraction"), std::nullopt);
    EXPECT_EQ(read("negative"), std::nullopt);
    EXPECT_EQ(read("negativeFraction"), std::nullopt);
    EXPECT_EQ(read("yes"), std::nullopt);
    EXPECT_EQ(read("no"), std::nullopt);
    EXPECT_EQ(read("text"), std::nullopt);
    EXPECT_EQ(read("nothing"), std::nullopt);
    EXPECT_EQ(read("absent"), std::nullopt);
    EXPECT_EQ(WebVisualBlockPayload::readRange(values.value(QStringLiteral("range"))), (ProjectionRange{4, 0}));
    // Despite its name this range is accepted: it starts at 2^53 - 1 and ends at 2^53, past the
    // integers a script counts exactly but far inside 64 bits.
    EXPECT_EQ(WebVisualBlockPayload::readRange(values.value(QStringLiteral("tooFar"))),
              (ProjectionRange{(qint64(1) << 53) - 1, 1}));
    EXPECT_EQ(WebVisualBlockPayload::readRange(values.value(QStringLiteral("boolRange"))), std::nullopt);
    EXPECT_EQ(WebVisualBlockPayload::readRange(values.value(QStringLiteral("noLength"))), std::nullopt);
}

// One block object in short: kind, level, text, separator and its runs as from-to plus styles.
QString describeBlock(const QVariant& value)
{
    const QVariantMap block = value.toMap();
    // A heading with a strong x comes out as 0 heading 1 "Head x" "\n" [0-5] [5-6 strong]. All
    // five values go into a single arg() call, which fills the places in one pass; chained calls
    // would take a "%1" inside the block's text for a place to fill.
    QString text =
        QStringLiteral("%1 %2 %3 %4 %5")
            .arg(block.value(QStringLiteral("id")).toString(), block.value(QStringLiteral("kind")).toString(),
                 block.value(QStringLiteral("level")).toString(),
                 test::scriptLiteral(block.value(QStringLiteral("text"))),
                 test::scriptLiteral(block.value(QStringLiteral("separator"))));
    for (const QVariant& runValue : block.value(QStringLiteral("runs")).toList()) {
        const QVariantMap run = runValue.toMap();
        text += QStringLiteral(" [%1-%2").arg(run.value(QStringLiteral("from")).toString(),
                                              run.value(QStringLiteral("to")).toString());
        // The fixed order makes the description of a run with several styles predictable. A style
        // missing from the map reads as false and is left out.
        for (const char* style : {"strong", "italic", "strikethrough", "isInlineCode"}) {
            if (run.value(QString::fromLatin1(style)).toBool())
                text += u' ' + QString::fromLatin1(style);
        }
        if (run.contains(QStringLiteral("linkDestination")))
            text += QStringLiteral(" link=") + run.value(QStringLiteral("linkDestination")).toString();
        text += u']';
    }
    return text;
}

// Describes the blocks of the whole document as std::string, which GoogleTest prints readably when
// a comparison fails.
std::vector<std::string> describePayload(const QString& markdown)
{
    const Projection projection(markdown);
    std::vector<std::string> blocks;
    for (const QVariant& block : WebVisualBlockPayload::blockPayload({0, projection.blocks.size()}, projection))
        blocks.push_back(describeBlock(block).toStdString());
    return blocks;
}

// Whatever the document, the blocks' texts and separators put together are the display text, and every run lies in
// its block's text.
TEST(WebVisualBlockPayload, BlocksTogetherAreTheDisplayText)
{
    const QString documents[] = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("# Heading **strong**\n\nA *b* ~~c~~ `d` [e](https://f.example/)\n"),
        QStringLiteral("- one\n- two\n\n1. first\n2. second\n\n> quoted **x**\n"),
        QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\n![alt](picture.png)\n\n```\ncode\n```\n"),
        QStringLiteral("---\ntitle: x\n---\n\nline one\nline two  \n\n\n\nend\n\n"),
    };
    for (const QString& markdown : documents) {
        SCOPED_TRACE(markdown.toStdString());
        const Projection projection(markdown);
        const QVariantList payload = WebVisualBlockPayload::blockPayload({0, projection.blocks.size()}, projection);
        ASSERT_EQ(payload.size(), projection.blocks.size());
        QString joined;
        for (qsizetype index = 0; index < payload.size(); ++index) {
            const QVariantMap block = payload[index].toMap();
            EXPECT_EQ(block.value(QStringLiteral("id")).toLongLong(), index);
            const QString text = block.value(QStringLiteral("text")).toString();
            joined += text + block.value(QStringLiteral("separator")).toString();
            // Starts again at 0 in each block, because runs are counted from the start of their
            // own block's text.
            qsizetype previousEnd = 0;
            for (const QVariant& runValue : block.value(QStringLiteral("runs")).toList()) {
                const QVariantMap run = runValue.toMap();
                const qsizetype from = run.value(QStringLiteral("from")).toLongLong();
                const qsizetype to = run.value(QStringLiteral("to")).toLongLong();
                // Runs come in order and do not overlap, though a gap between them would pass
                // here. For "Head x" the runs 0-5 and 5-6 meet at 5, and the last ends at the
                // text's size, 6.
                EXPECT_LE(previousEnd, from);
                EXPECT_LT(from, to);
                EXPECT_LE(to, text.size());
                previousEnd = to;
            }
        }
        // Compared as a whole, so a line feed that is lost, or given to both text and separator,
        // shows up here.
        EXPECT_EQ(joined, QString(projection.displayText));
    }
}

// Texts lose one trailing line feed to the separator, runs are cut to the text, styles and links come through, and
// every kind carries its level. An empty text still has its one empty paragraph.
TEST(WebVisualBlockPayload, DescribesEachBlockWithItsRunsCutToItsText)
{
    using Blocks = std::vector<std::string>;
    EXPECT_EQ(describePayload(QString()), Blocks({R"(0 paragraph 0 "" "")"}));
    // The blank line is a block of its own, without text or runs. In the third block "some " takes
    // 0-5, "it" 5-7, " and " 7-12, "link" 12-16 and " end" 16-20, counted in the displayed text
    // without the Markdown syntax. The document does not end in a line feed, so the last separator
    // is empty.
    EXPECT_EQ(describePayload(QStringLiteral("# Head **x**\n\nsome *it* and [link](https://l.example/) end")),
              Blocks({R"(0 heading 1 "Head x" "\n" [0-5] [5-6 strong])", R"(1 paragraph 0 "" "\n")",
                      R"(2 paragraph 0 "some it and link end" "" [0-5] [5-7 italic] [7-12] )"
                      R"([12-16 link=https://l.example/] [16-20])"}));
    // List markers belong to the text and have a run of their own: bullet and space take 0-2, "1.
    // " takes 0-3. The whole table is the single character U+FFFC. Two blank lines before z give
    // two empty paragraphs, 7 and 8, and the line feed after z is followed by one more, 10, whose
    // separator is empty.
    EXPECT_EQ(describePayload(QStringLiteral("- a\n\n> q ~~s~~ `c`\n\n| a |\n|---|\n| 1 |\n\n1. x\n\n\nz\n")),
              Blocks({"0 unorderedList 0 \"\u2022 a\" \"\\n\" [0-2] [2-3]", R"(1 paragraph 0 "" "\n")",
                      R"(2 blockquote 0 "q s c" "\n" [0-2] [2-3 strikethrough] [3-4] [4-5 isInlineCode])",
                      R"(3 paragraph 0 "" "\n")", "4 table 0 \"\uFFFC\" \"\\n\" [0-1]", R"(5 paragraph 0 "" "\n")",
                      R"(6 orderedList 0 "1. x" "\n" [0-3] [3-4])", R"(7 paragraph 0 "" "\n")",
                      R"(8 paragraph 0 "" "\n")", R"(9 paragraph 0 "z" "\n" [0-1])", R"(10 paragraph 0 "" "")"}));
}

TEST(WebVisualBlockPayload, GivesTheBlocksOfARangeOnly)
{
    const Projection projection(QStringLiteral("one\n\ntwo\n\nthree\n"));
    ASSERT_GE(projection.blocks.size(), 3);
    const QVariantList all = WebVisualBlockPayload::blockPayload({0, projection.blocks.size()}, projection);
    // The end is exclusive: {1, 3} gives blocks 1 and 2.
    const QVariantList middle = WebVisualBlockPayload::blockPayload({1, 3}, projection);
    ASSERT_EQ(middle.size(), 2);
    // Whole objects are compared, ids included, so a block keeps its number in the document and is
    // not renumbered from 0 inside the range.
    EXPECT_EQ(middle[0], all[1]);
    EXPECT_EQ(middle[1], all[2]);
    // An empty range is allowed and gives an empty list.
    EXPECT_EQ(WebVisualBlockPayload::blockPayload({2, 2}, projection), QVariantList());
}

} // namespace
} // namespace lumaroo
