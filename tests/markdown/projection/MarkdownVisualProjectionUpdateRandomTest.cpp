// Carries a projection through random edits with `applying` and checks after every step that it equals a fresh
// build of the new text, over two generators: documents of fragments with edits anywhere, and documents built line
// by line with edits that mostly type inside lines. Fixed seeds run in CI. A longer run: LUMAROO_PROJECTION_FUZZ_SEEDS
// and LUMAROO_PROJECTION_FUZZ_LINE_SEEDS ask for that many seeds of each generator (300 and 350 documents a seed),
// LUMAROO_PROJECTION_FUZZ_STEPS for that many edits per document (else 40, and 100 for requested line seeds).
#include "ProjectionTestSupport.h"
#include "RandomLineDocument.h"
#include "support/RandomMarkdownDocument.h"

#include "document/history/DocumentTransactionError.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <array>
#include <chrono>
#include <cstdlib>

using namespace lumaroo;
using namespace lumaroo::ProjectionTestSupport;

namespace {

using Projection = MarkdownVisualProjection;

// Insertions of one character each, mostly ones that open, close or break a Markdown construct.
// The lone carriage return and U+2028 are here because they can end a line without a line feed,
// and the emoji because it takes two UTF-16 units.
const QStringList typed = {
    QStringLiteral("*"),       QStringLiteral("`"),  QStringLiteral("["), QStringLiteral("]"),  QStringLiteral("("),
    QStringLiteral(")"),       QStringLiteral("|"),  QStringLiteral("#"), QStringLiteral(">"),  QStringLiteral("-"),
    QStringLiteral("1"),       QStringLiteral("2"),  QStringLiteral("."), QStringLiteral("\n"), QStringLiteral(" "),
    QStringLiteral("a"),       QStringLiteral("x"),  QStringLiteral("~"), QStringLiteral("$"),  QStringLiteral("!"),
    QStringLiteral("\\"),      QStringLiteral(":"),  QStringLiteral("^"), QStringLiteral("\t"), QStringLiteral("\r"),
    QStringLiteral(u"\u2028"), QStringLiteral(u"😀"), QStringLiteral("_"), QStringLiteral("="),
};

// Fragments that complete or start a whole construct in one edit, which single characters reach
// only over several steps.
const QStringList pasted = {
    QStringLiteral("**x**"), QStringLiteral("[t](u.md)"),  QStringLiteral("- "),          QStringLiteral("> "),
    QStringLiteral("\n\n"),  QStringLiteral("| c |"),      QStringLiteral("```"),         QStringLiteral("---\n"),
    QStringLiteral("1. "),   QStringLiteral("line\nnext"), QStringLiteral("![i](p.png)"), QStringLiteral("[ ] "),
    QStringLiteral("$$"),    QStringLiteral("# "),         QStringLiteral("`c`"),
};

// The bounds come first because both x - 1 and x are read: offset 0 and the end of the text
// therefore never split a pair.
bool splitsSurrogatePair(const QString& text, qsizetype x)
{
    return x > 0 && x < text.size() && text[x - 1].isHighSurrogate() && text[x].isLowSurrogate();
}

// Picks an offset near the edge of a run two times out of three, since edits at the borders of
// markup are the likeliest to change how it reads. The other third is uniform over the source, its
// end included, which is why the bound is the length plus one. The test for no runs must come
// first, as there is then no run to pick.
qsizetype edgeOffset(const Projection& p, QRandomGenerator& random)
{
    if (p.runs.isEmpty() || random.bounded(3) == 0)
        return random.bounded(p.sourceUTF16Count + 1);
    const Projection::Run& run = p.runs[random.bounded(p.runs.size())];
    // For a run at 4+3 the candidates are 4, 7, 3, 8 and 5. A run at the start of the source gives
    // -1 and one at its end gives a position past the text, so the result is clamped.
    const qsizetype choices[] = {run.sourceRange.location, run.sourceRange.end(), run.sourceRange.location - 1,
                                 run.sourceRange.end() + 1, run.sourceRange.location + 1};
    return std::clamp<qsizetype>(choices[random.bounded(5)], 0, p.sourceUTF16Count);
}

// The space stands twice, which gives it two chances in twelve.
const QStringList proseTyped = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral(" "), QStringLiteral("\n"),
                                QStringLiteral("-"), QStringLiteral("1"), QStringLiteral("."), QStringLiteral(">"),
                                QStringLiteral("*"), QStringLiteral(" "), QStringLiteral("e"), QStringLiteral("\n\n")};

// Two draws in six insert a character, and one each deletes, pastes, drops a line or replaces a
// few units. The prose flag changes only the plain insertions. Both ends of the range are kept off
// the middle of a surrogate pair.
DocumentTextPatch randomPatch(const Projection& p, QRandomGenerator& random, bool prose)
{
    const QString& s = p.source;
    qsizetype a = edgeOffset(p, random);
    while (splitsSurrogatePair(s, a))
        --a;
    qsizetype length = 0;
    QString replacement;
    switch (random.bounded(6)) {
    case 0:
    case 1:
        replacement = prose ? proseTyped[random.bounded(proseTyped.size())] : typed[random.bounded(typed.size())];
        break;
    case 2:
        // At the end of the text this is 0, so the patch changes nothing; such an edit goes
        // through the same checks.
        length = std::min<qsizetype>(1 + random.bounded(3), s.size() - a);
        break;
    case 3:
        replacement = pasted[random.bounded(pasted.size())];
        break;
    case 4: {
        // A whole line with its line feed, as a user deletes a paragraph between two others.
        a = a == 0 ? 0 : s.lastIndexOf(u'\n', a - 1) + 1;
        // With "ab\ncd\nef" and an offset of 4, the start moves back to 3 and the line feed is
        // found at 5, so the length is 3 and "cd\n" goes. A last line without a line feed is
        // removed up to the end of the text.
        const qsizetype lineFeed = s.indexOf(u'\n', a);
        length = (lineFeed < 0 ? s.size() : lineFeed + 1) - a;
        break;
    }
    default:
        length = std::min<qsizetype>(random.bounded(4), s.size() - a);
        replacement = typed[random.bounded(typed.size())];
        break;
    }
    // The end moves forward, not back, so the length cannot become negative. An insertion stays
    // one, because its start has already left the middle of any pair.
    while (splitsSurrogatePair(s, a + length))
        ++length;
    return DocumentTextPatch{{a, length}, s.sliced(a, length), replacement};
}

// The plain string edit that the projection's own result is measured against, used for source
// patches and display patches alike.
QString applyPatch(const QString& text, const DocumentTextPatch& patch)
{
    QString result = text;
    result.replace(patch.range.location, patch.range.length, patch.replacementText);
    return result;
}

// Where an edit starts, by the kind of the block it starts in.
enum class EditedKind { paragraph, list, quote, heading, fence, table, other };
// Must equal the number of enumerators: it sizes the counters and bounds the loop that casts each
// index back to a kind.
constexpr int editedKindCount = 7;

// The names stand in the order of the enumerators, whose values index them.
const char* editedKindName(EditedKind kind)
{
    static const char* names[] = {"paragraph", "list", "quote", "heading", "fence", "table", "other"};
    return names[int(kind)];
}

// Sorts an edit by the first test that matches, so the order decides nested cases: a heading
// inside a quote counts as a heading, and a list inside a quote as a quote. The search relies on
// blocks ordered by source location.
EditedKind editedKind(const Projection& p, qsizetype offset)
{
    if (p.blocks.isEmpty())
        return EditedKind::other;
    // The last block that starts at or before the offset.
    qsizetype low = 0, high = p.blocks.size();
    // With blocks starting at 0, 6, 12 and 20 and offset 13, low goes to 2, then high to 3, and
    // block 2 is taken. An offset before the first block falls to block 0.
    while (high - low > 1) {
        const qsizetype middle = (low + high) / 2;
        const auto& block = p.blocks[middle];
        if (block.sourceRange.location <= offset)
            low = middle;
        else
            high = middle;
    }
    const auto& block = p.blocks[low];
    using Kind = Projection::BlockKind;
    if (block.kind == Kind::table)
        return EditedKind::table;
    if (block.fallbackReason == u"fenced-source")
        return EditedKind::fence;
    if (block.kind == Kind::heading)
        return EditedKind::heading;
    if (block.kind == Kind::blockquote || block.quoteDepth)
        return EditedKind::quote;
    if (block.kind == Kind::unorderedList || block.kind == Kind::orderedList || block.listDepth)
        return EditedKind::list;
    return block.kind == Kind::paragraph ? EditedKind::paragraph : EditedKind::other;
}

// Counts over all seeds of one run; the local counts are always a part of the edits beside them.
struct RunTotals {
    qint64 edits = 0;
    qint64 local = 0;
    std::array<qint64, editedKindCount> editsOfKind{};
    std::array<qint64, editedKindCount> localOfKind{};

    void count(EditedKind kind, bool usedLocal)
    {
        ++edits;
        ++editsOfKind[int(kind)];
        if (usedLocal) {
            ++local;
            ++localOfKind[int(kind)];
        }
    }
};

// A kind that met no edits has a whole of 0; dividing by 1 instead prints it as 0 %.
double percent(qint64 part, qint64 whole)
{
    return 100.0 * double(part) / double(std::max<qint64>(1, whole));
}

void printTotals(const char* name, const RunTotals& totals, double seconds)
{
    std::printf("[ projection ] %s: %lld edits, %lld local (%.1f %%) in %.1f s\n", name, qlonglong(totals.edits),
                qlonglong(totals.local), percent(totals.local, totals.edits), seconds);
    for (int k = 0; k < editedKindCount; ++k) {
        std::printf("[ projection ]   %-9s %9lld edits, %5.1f %% local\n", editedKindName(EditedKind(k)),
                    qlonglong(totals.editsOfKind[k]), percent(totals.localOfKind[k], totals.editsOfKind[k]));
    }
}

// Every run edge maps to its source and back.
void expectRoundTrips(const Projection& p, const QString& context)
{
    for (const Projection::Run& run : p.runs) {
        if (run.displayRange.length > 0) {
            ASSERT_EQ(p.sourceRange(run.displayRange), run.sourceRange) << context.toStdString();
        }
        // The start is asked with false and the end with true, and each must land on the matching
        // display edge: for a run at source 2+5 shown at 0+5, 2 gives 0 and 7 gives 5.
        if (run.sourceRange.length > 0 && run.displayRange.length > 0) {
            ASSERT_EQ(p.convertLocation(run.sourceRange.location, false), run.displayRange.location)
                << context.toStdString();
            ASSERT_EQ(p.convertLocation(run.sourceRange.end(), true), run.displayRange.end()) << context.toStdString();
            // Two ways lead from a display location to the source, and they must agree.
            ASSERT_EQ(
                p.convertLocation(run.displayRange.location, false, Projection::LocationDirection::displayToSource),
                p.sourceRange({run.displayRange.location, 0}).location)
                << context.toStdString();
        }
    }
}

enum class Generator { fragments, lines };

// One random generator drives every document and edit of a seed, so a failing document is reached
// again only by replaying the seed from its first document, with the same step count.
void runSeed(Generator generator, quint32 seed, int documents, int stepsPerDocument, RunTotals& totals)
{
    QRandomGenerator random(seed);
    for (int d = 0; d < documents; ++d) {
        const bool prose = (seed + quint32(d)) % 2 == 0;
        Projection projection(generator == Generator::lines ? randomLineDocument(random)
                                                            : randomDocument(random, prose));
        for (int step = 0; step < stepsPerDocument; ++step) {
            const DocumentTextPatch patch = generator == Generator::lines ? randomLineEdit(projection, random)
                                                                          : randomPatch(projection, random, prose);
            const QString context =
                QStringLiteral("seed %1 document %2 step %3\nsource: \"%4\"\npatch: %5+%6 -> \"%7\"")
                    .arg(seed)
                    .arg(d)
                    .arg(step)
                    .arg(visible(projection.source))
                    .arg(patch.range.location)
                    .arg(patch.range.length)
                    .arg(visible(patch.replacementText));
            const Projection::Update update = projection.applying(patch);
            const QString newSource = applyPatch(projection.source, patch);
            const Projection fresh(newSource);
            // The patch's offsets belong to the old source, so the kind is looked up in the
            // projection before the edit.
            totals.count(editedKind(projection, patch.range.location), update.usedLocalProjection);
            // The dumps are compared first because their difference is readable; the equality
            // after them also covers what a dump leaves out.
            ASSERT_EQ(dump(update.projection).toStdString(), dump(fresh).toStdString())
                << context.toStdString() << "\nlocal: " << update.usedLocalProjection;
            ASSERT_TRUE(update.projection == fresh) << context.toStdString();
            // The display patch must turn the old display text into the new one, and name exactly
            // the text it removes.
            ASSERT_EQ(applyPatch(projection.displayText, update.displayPatch), fresh.displayText)
                << context.toStdString();
            ASSERT_EQ(
                projection.displayText.sliced(update.displayPatch.range.location, update.displayPatch.range.length),
                update.displayPatch.expectedText);
            // The fresh build has just been found equal to the update, so checking its invariants
            // speaks for both.
            const QStringList violations = invariantViolations(fresh);
            ASSERT_TRUE(violations.isEmpty()) << context.toStdString() << "\n" << violations.join(u'\n').toStdString();
            expectRoundTrips(fresh, context);
            // The walk goes on from the updated projection, not the fresh one, so each update
            // builds on the results of earlier ones.
            projection = update.projection;
        }
    }
}

int stepsPerDocument(int fixed)
{
    // Applies to every run of either generator. Text that is no number reads as 0 and is raised to
    // 1.
    if (const char* requested = std::getenv("LUMAROO_PROJECTION_FUZZ_STEPS"))
        return std::max(1, std::atoi(requested));
    return fixed;
}

// The seeds 1000, 1001, ... when the variable asks for a count, else the fixed ones.
QList<quint32> seedsFrom(const char* variable, QList<quint32> fixed)
{
    const char* requested = std::getenv(variable);
    if (!requested)
        return fixed;
    QList<quint32> seeds;
    for (int k = 0, n = std::max(1, std::atoi(requested)); k < n; ++k)
        seeds.append(quint32(1000 + k));
    return seeds;
}

void runGenerator(Generator generator, const char* name, const QList<quint32>& seeds, int documentsPerSeed,
                  int fixedSteps)
{
    const auto start = std::chrono::steady_clock::now();
    RunTotals totals;
    const int steps = stepsPerDocument(fixedSteps);
    for (const quint32 seed : seeds) {
        SCOPED_TRACE(seed);
        runSeed(generator, seed, documentsPerSeed, steps, totals);
        // A failed assertion leaves only runSeed, so the loop has to stop here itself; the totals
        // are printed only when all seeds pass.
        if (::testing::Test::HasFatalFailure())
            return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printTotals(name, totals, seconds);
}

} // namespace

TEST(MarkdownVisualProjectionUpdate, LocalUpdatesEqualAFullRebuildOnRandomEdits)
{
    // Without the variables this makes 8 × 300 × 40 = 96,000 edits.
    runGenerator(Generator::fragments, "fragments",
                 seedsFrom("LUMAROO_PROJECTION_FUZZ_SEEDS", {1u, 2u, 3u, 17u, 29u, 101u, 2026u, 65537u}), 300, 40);
}

TEST(MarkdownVisualProjectionUpdate, LocalUpdatesEqualAFullRebuildOnRandomLineEdits)
{
    // Requested seeds replace both fixed walks below, hence the early return. The empty fallback
    // goes unused, as the variable is known to be set here.
    if (std::getenv("LUMAROO_PROJECTION_FUZZ_LINE_SEEDS")) {
        runGenerator(Generator::lines, "lines", seedsFrom("LUMAROO_PROJECTION_FUZZ_LINE_SEEDS", {}), 350, 100);
        return;
    }
    // Short walks keep most fences, tables and containers intact, so that typing inside them is what is tested.
    runGenerator(Generator::lines, "lines", {5u, 13u, 55u, 89u, 144u}, 200, 40);
    // A failure in the short walks ends the test before the long ones start.
    if (HasFatalFailure())
        return;
    // Long walks reach the states where a break that only the renderer ends a line at opens code before a region
    // that is re-projected on its own. Seeds 4 and 8 meet one in their 118th and 5th documents, and fail there
    // when the renderer's state before a local region goes unchecked.
    runGenerator(Generator::lines, "lines, long walks", {4u, 8u}, 150, 100);
}
