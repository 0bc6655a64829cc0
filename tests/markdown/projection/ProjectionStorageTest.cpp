// The shared storage behind a projection: texts cut into pieces and sequences cut into chunks and pages must read
// exactly as one flat string and one flat list would, across every boundary, and an edit must leave the version it
// was made from untouched.
#include "markdown/projection/MarkdownVisualProjection.h"
#include "markdown/projection/ProjectionTextStrings.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace lumaroo;

namespace {

using Block = MarkdownVisualProjection::Block;
using Blocks = MarkdownVisualProjection::Blocks;

// Long enough for many pieces; every line ends in a surrogate pair so that cuts land next to one.
QString longText(int lines)
{
    QString text;
    for (int k = 0; k < lines; ++k)
        text += QStringLiteral("line %1 of the text 😀\n").arg(k);
    return text;
}

void expectSameText(const ProjectionText& text, const QString& flat, const QString& context)
{
    ASSERT_EQ(text.size(), flat.size()) << qPrintable(context);
    ASSERT_TRUE(text == flat) << qPrintable(context);
    ASSERT_EQ(text.flat(), flat) << qPrintable(context);
    for (const qsizetype at : {qsizetype(0), flat.size() / 3, flat.size() / 2, flat.size() - 1}) {
        if (at < 0)
            continue;
        ASSERT_EQ(text.at(at), flat.at(at)) << qPrintable(context);
        ASSERT_EQ(text.indexOf(u'\n', at), flat.indexOf(u'\n', at)) << qPrintable(context);
        ASSERT_EQ(text.lastIndexOf(u'\n', at), flat.lastIndexOf(u'\n', at)) << qPrintable(context);
        const qsizetype length = std::min<qsizetype>(40'000, flat.size() - at);
        ASSERT_EQ(text.sliced(at, length), flat.sliced(at, length)) << qPrintable(context);
    }
}

std::vector<Block> blocksOfLines(int count)
{
    std::vector<Block> blocks;
    for (int k = 0; k < count; ++k) {
        Block block;
        block.sourceRange = {qsizetype(k) * 10, 10};
        block.displayRange = {qsizetype(k) * 7, 7};
        block.headingLevel = k % 7;
        blocks.push_back(block);
    }
    return blocks;
}

} // namespace

TEST(ProjectionStorage, ATextReadsAsItsStringAcrossPiecesAndEdits)
{
    QString flat = longText(6'000);
    ProjectionText text(flat);
    expectSameText(text, flat, QStringLiteral("built"));
    // A needle that straddles two pieces is found where the string has it.
    EXPECT_EQ(text.indexOf(QStringLiteral("line 4000 of"), 1), flat.indexOf(QStringLiteral("line 4000 of"), 1));
    EXPECT_EQ(text.indexOf(QStringLiteral("absent")), -1);

    QRandomGenerator random(7);
    const QStringList replacements{QString(), QStringLiteral("x"), QStringLiteral("\n"), QStringLiteral("😀😀"),
                                   QString(50'000, u'y')};
    for (int step = 0; step < 300; ++step) {
        qsizetype at = random.bounded(flat.size() + 1);
        if (at > 0 && at < flat.size() && flat[at].isLowSurrogate())
            --at;
        qsizetype length = std::min<qsizetype>(random.bounded(step % 10 == 0 ? 60'000 : 30), flat.size() - at);
        if (at + length < flat.size() && flat[at + length].isLowSurrogate())
            ++length;
        const QString& replacement = replacements[random.bounded(replacements.size())];
        const ProjectionText before = text;
        const QString flatBefore = flat;
        text = text.replaced(at, length, replacement);
        flat.replace(at, length, replacement);
        const QString context = QStringLiteral("step %1").arg(step);
        expectSameText(text, flat, context);
        expectSameText(before, flatBefore, context + QStringLiteral(" (earlier version)"));
        if (HasFatalFailure())
            return;
    }
    // Everything deleted leaves an empty text that still takes an insertion.
    text = text.replaced(0, text.size(), QString());
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(text.replaced(0, 0, QStringLiteral("ab")).flat(), QStringLiteral("ab"));
}

TEST(ProjectionStorage, ASequenceSplicesLikeAListAndKeepsEveryEarlierVersion)
{
    std::vector<Block> list = blocksOfLines(50'000);
    Blocks blocks(list.begin(), list.end());
    ASSERT_EQ(blocks.size(), qsizetype(list.size()));
    QRandomGenerator random(11);
    for (int step = 0; step < 200; ++step) {
        const qsizetype from = random.bounded(qsizetype(list.size()) + 1);
        const qsizetype to = std::min<qsizetype>(from + random.bounded(step % 20 == 0 ? 2'000 : 4), list.size());
        // New blocks where the removed ones began, and a shift for everything after them.
        const qsizetype sourceStart = from < qsizetype(list.size()) ? list[from].sourceRange.location : 0;
        const qsizetype displayStart = from < qsizetype(list.size()) ? list[from].displayRange.location : 0;
        QList<Block> replacement;
        for (int k = 0, n = int(random.bounded(5)); k < n; ++k) {
            Block block;
            block.sourceRange = {sourceStart + k, 1};
            block.displayRange = {displayStart + k, 1};
            block.kind = MarkdownVisualProjection::BlockKind::heading;
            replacement.append(block);
        }
        const qsizetype sourceDelta = qsizetype(random.bounded(21)) - 10;
        const qsizetype displayDelta = qsizetype(random.bounded(21)) - 10;

        const Blocks before = blocks;
        const std::vector<Block> listBefore = list;
        blocks = blocks.spliced(from, to, replacement, sourceDelta, displayDelta);
        std::vector<Block> next(list.begin(), list.begin() + from);
        next.insert(next.end(), replacement.begin(), replacement.end());
        for (auto it = list.begin() + to; it != list.end(); ++it) {
            Block block = *it;
            block.sourceRange.location += sourceDelta;
            block.displayRange.location += displayDelta;
            next.push_back(block);
        }
        list = std::move(next);

        ASSERT_EQ(blocks.size(), qsizetype(list.size())) << step;
        for (qsizetype k = 0; k < blocks.size(); k += 97)
            ASSERT_EQ(blocks[k], list[std::size_t(k)]) << step << " at " << k;
        for (qsizetype k = std::max<qsizetype>(0, from - 300); k < std::min(blocks.size(), from + 300); ++k)
            ASSERT_EQ(blocks[k], list[std::size_t(k)]) << step << " near the splice at " << k;
        ASSERT_TRUE(before == Blocks(listBefore.begin(), listBefore.end())) << step << " (earlier version)";
    }
    EXPECT_TRUE(blocks == Blocks(list.begin(), list.end()));
    EXPECT_FALSE(blocks == Blocks(list.begin(), list.end() - 1));
}

TEST(ProjectionStorage, RunsReadBackEveryFieldTheyWereStoredWith)
{
    // One run of each shape the compact storage handles: plain, a list line's runs sharing their marker, a link with
    // its source range, an image, and a quote.
    const MarkdownVisualProjection p(QStringLiteral("plain **bold** *it* ~~st~~ `code`\n"
                                                    "- [ ] task with [link](u.md) end\n"
                                                    "  1. nested ![alt](p.png)\n"
                                                    "> quoted [x](y) line\n"
                                                    "| a | b |\n| --- | --- |\n| 1 | 2 |\n"));
    const QList<MarkdownVisualProjection::Run> runs = p.runs.toList();
    ASSERT_GT(runs.size(), 10);
    const MarkdownVisualProjection::Runs again(runs);
    for (qsizetype k = 0; k < runs.size(); ++k)
        EXPECT_EQ(again[k], runs[k]) << k;
    // Moved as a whole, a link keeps its source range with its run.
    const MarkdownVisualProjection::Runs moved = again.spliced(0, 0, {}, 5, 3);
    for (qsizetype k = 0; k < runs.size(); ++k) {
        MarkdownVisualProjection::Run expected = runs[k];
        ProjectionItemTraits<MarkdownVisualProjection::Run>::shift(expected, 5, 3);
        EXPECT_EQ(moved[k], expected) << k;
    }
}

TEST(ProjectionStorage, WritingATextIntoAStringRewritesOnlyWhereTheyDiffer)
{
    // Repeated units on both sides of a change are where a careless common start and end would overlap.
    const std::vector<std::pair<QString, QString>> cases = {
        {QString(), QStringLiteral("abc")},
        {QStringLiteral("abc"), QString()},
        {QStringLiteral("aaa"), QStringLiteral("aa")},
        {QStringLiteral("aa"), QStringLiteral("aaa")},
        {QStringLiteral("abab"), QStringLiteral("ab")},
        {QStringLiteral("xabc"), QStringLiteral("abc")},
        {QStringLiteral("abc"), QStringLiteral("abcx")},
        {QStringLiteral("abc"), QStringLiteral("abc")},
        {QStringLiteral("a😀b"), QStringLiteral("a😁b")},
    };
    for (const auto& [before, after] : cases) {
        QString string = before;
        writeProjectionText(ProjectionText(after), string);
        EXPECT_EQ(string, after) << qPrintable(before) << " -> " << qPrintable(after);
    }

    // Across many pieces: the versions of a long text, written over strings of other versions and of unrelated text.
    QString flat = longText(6'000);
    ProjectionText text(flat);
    QString previous = flat;
    QRandomGenerator random(82);
    std::vector<QString> strings{QString(), QStringLiteral("unrelated"), longText(100), flat};
    for (int step = 0; step < 60; ++step) {
        const qsizetype at = random.bounded(int(flat.size()) + 1);
        const qsizetype length = std::min<qsizetype>(random.bounded(step % 5 == 0 ? 40'000 : 3), flat.size() - at);
        const QString replacement = step % 7 == 0 ? longText(step) : QStringLiteral("xy").left(random.bounded(3));
        // Never between the halves of a surrogate pair.
        if ((at > 0 && flat.at(at - 1).isHighSurrogate()) ||
            (at + length < flat.size() && flat.at(at + length).isLowSurrogate()))
            continue;
        text = text.replaced(at, length, replacement);
        flat.replace(at, length, replacement);
        for (QString& string : strings) {
            writeProjectionText(text, string);
            ASSERT_EQ(string, flat) << "step " << step;
        }
        QString older = previous;
        writeProjectionText(text, older);
        ASSERT_EQ(older, flat) << "step " << step;
        previous = flat;
    }

    // A string nobody else holds keeps its storage when a few units are typed over or taken away.
    QString own = text.flat();
    own.detach();
    const QChar* storage = own.constData();
    const qsizetype middle = text.size() / 2;
    text = text.replaced(middle, 2, QStringLiteral("zz"));
    writeProjectionText(text, own);
    EXPECT_EQ(own, text.flat());
    text = text.replaced(middle, 1, QString());
    writeProjectionText(text, own);
    EXPECT_EQ(own, text.flat());
    EXPECT_EQ(own.constData(), storage);
}

TEST(ProjectionStorage, StringsOfTwoVersionsAreKeptAndRewrittenInPlace)
{
    const QString flat = longText(3'000);
    ProjectionTextStrings strings;
    ProjectionText before(flat);
    ProjectionText after = before.replaced(100, 3, QStringLiteral("abc"));
    const QString& first = strings.of(before);
    EXPECT_EQ(first, flat);
    const QChar* beforeStorage = first.constData();
    EXPECT_EQ(strings.of(after), after.flat());
    // Asked again, a version kept is answered from its string as it is.
    EXPECT_EQ(strings.of(before).constData(), beforeStorage);
    // A third version takes the storage of the one read longest ago, rewritten where it differs.
    const QChar* afterStorage = strings.of(after).constData();
    const ProjectionText next = after.replaced(2000, 1, QStringLiteral("q"));
    EXPECT_EQ(strings.of(next), next.flat());
    EXPECT_EQ(strings.of(next).constData(), beforeStorage);
    EXPECT_EQ(strings.of(after).constData(), afterStorage);
    EXPECT_EQ(strings.of(after), after.flat());
}
