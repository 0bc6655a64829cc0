// Random documents from the projection's generator, with every list and quote command tried at random carets.
#include "support/RandomMarkdownDocument.h"
#include "markdown/structure/MarkdownBlockquoteEditingCommand.h"
#include "markdown/structure/MarkdownBlockquoteStructureCommand.h"
#include "markdown/structure/MarkdownListEditingCommand.h"
#include "markdown/structure/StructureTestSupport.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace lumaroo {
namespace {

using Projection = MarkdownVisualProjection;

// Each fragment ends with a line break, so any order of them gives whole lines. Some orders make
// valid nested lists and others, such as "  - x" at the start, give indentation that the commands
// must refuse.
const QStringList listFragments{
    "- a\n",      "- b\n  - c\n", "1. one\n2. two\n", "  - x\n",      "- [ ] t\n", "> - q\n",
    "> quoted\n", "\n",           "text\n",           "    - deep\n",
};

// About half the documents come from the general generator. The rest join one to ten list
// fragments, which makes list items far more likely to sit next to each other.
QString randomListDocument(QRandomGenerator& random)
{
    if (random.bounded(2) == 0)
        return ProjectionTestSupport::randomDocument(random, true);
    QString text;
    const int count = 1 + int(random.bounded(10));
    for (int k = 0; k < count; ++k)
        text += listFragments[random.bounded(qsizetype(listFragments.size()))];
    return text;
}

TEST(StructureCommandsRandom, TabThenShiftTabGivesBackTheText)
{
    int roundTrips = 0;
    for (quint32 seed = 1; seed <= 200; ++seed) {
        // A fixed seed for each round makes the documents and carets the same on each run, so a
        // failure can be repeated.
        QRandomGenerator random(seed);
        const QString text = randomListDocument(random);
        const Projection projection(text);
        for (int step = 0; step < 10; ++step) {
            // The upper bound is excluded, so adding one lets the caret stand at the end and keeps
            // the bound above zero for empty text.
            const qsizetype caret = random.bounded(text.size() + 1);
            // Both directions start from the same unchanged text. Carets where the command refuses
            // are skipped, because there is nothing to undo.
            for (const bool outdent : {false, true}) {
                const auto first = MarkdownListEditingCommand::prepareIndentation(projection, caret, 0, outdent);
                const auto* plan = std::get_if<MarkdownListEditingCommand::EditPlan>(&first);
                if (!plan)
                    continue;
                const QString moved = StructureTestSupport::applied(text, plan->patch);
                const Projection after(moved);
                // The way back starts from the caret the first plan returned, so a wrong caret can
                // fail the test even if the text was moved correctly.
                const auto back =
                    MarkdownListEditingCommand::prepareIndentation(after, plan->selectionAfter.location, 0, !outdent);
                const auto* undo = std::get_if<MarkdownListEditingCommand::EditPlan>(&back);
                // A move that was accepted must be accepted in reverse. A refusal here means that
                // the first move left a list the command can no longer handle.
                ASSERT_TRUE(undo) << qPrintable(text) << " caret " << caret << " outdent " << outdent;
                EXPECT_EQ(StructureTestSupport::applied(moved, undo->patch), text) << qPrintable(text);
                ++roundTrips;
            }
        }
    }
    // Without this floor the test would pass even if each command refused. At most 4000 round
    // trips are possible: 200 documents, 10 carets, 2 directions.
    EXPECT_GT(roundTrips, 20);
}

// The shortcut over the text skips the projection only where the projection could not change the answer.
TEST(StructureCommandsRandom, IndentationOnTheTextAgreesWithTheProjection)
{
    for (quint32 seed = 1; seed <= 200; ++seed) {
        QRandomGenerator random(seed);
        const QString text = randomListDocument(random);
        const Projection projection(text);
        for (int step = 0; step < 10; ++step) {
            const qsizetype caret = random.bounded(text.size() + 1);
            // About a quarter of the tries use a selection, cut short near the end so that it
            // stays within the text.
            const qsizetype length = random.bounded(4) == 0 ? std::min<qsizetype>(2, text.size() - caret) : 0;
            const bool outdent = random.bounded(2) == 0;
            // Whole outcomes are compared, so the two overloads must agree on the reason for a
            // refusal as well as on the plan.
            EXPECT_EQ(MarkdownListEditingCommand::prepareIndentation(text, caret, length, outdent),
                      MarkdownListEditingCommand::prepareIndentation(projection, caret, length, outdent))
                << qPrintable(text) << " caret " << caret;
        }
    }
}

TEST(StructureCommandsRandom, EveryPlanExpectsTheTextAtItsRange)
{
    int plans = 0;
    for (quint32 seed = 1; seed <= 200; ++seed) {
        QRandomGenerator random(seed);
        const QString text = randomListDocument(random);
        const Projection projection(text);
        for (int step = 0; step < 10; ++step) {
            const qsizetype caret = random.bounded(text.size() + 1);
            const qsizetype length = random.bounded(3) == 0 ? std::min<qsizetype>(2, text.size() - caret) : 0;
            using namespace MarkdownListEditingCommand;
            // All four commands see the same text, since no patch is applied between them. The
            // names are brought in inside this block because Outcome also exists in the namespace
            // for quote structure.
            for (const Outcome& outcome :
                 {prepareEnter(projection, caret, length), prepareIndentation(projection, caret, length, false),
                  prepareIndentation(projection, caret, length, true), prepareToggleTask(projection, caret, length)}) {
                if (const EditPlan* plan = std::get_if<EditPlan>(&outcome)) {
                    // Each patch records the text it replaces, and that must match what stands at
                    // its range in the text the plan was made for.
                    EXPECT_EQ(text.mid(plan->patch.range.location, plan->patch.range.length), plan->patch.expectedText)
                        << qPrintable(text);
                    const QString after = StructureTestSupport::applied(text, plan->patch);
                    // The selection belongs to the patched text, so it is measured against that
                    // length and not the old one.
                    EXPECT_LE(plan->selectionAfter.end(), after.size());
                    ++plans;
                }
            }
            const auto quote = MarkdownBlockquoteEditingCommand::prepareQuoteEnter(projection, caret, length);
            if (const auto* prepared = std::get_if<MarkdownBlockquoteEditingCommand::PreparedEnter>(&quote)) {
                const DocumentTextPatch& patch = prepared->plan.patch;
                EXPECT_EQ(text.mid(patch.range.location, patch.range.length), patch.expectedText);
                // The projection that comes with the plan must match one built from scratch, here
                // for random quotes and not just the table rows.
                EXPECT_EQ(prepared->update.projection, Projection(StructureTestSupport::applied(text, patch)));
                ++plans;
            }
        }
    }
    EXPECT_GT(plans, 50);
}

TEST(StructureCommandsRandom, QuoteIndentThenOutdentGivesBackTheText)
{
    using namespace MarkdownBlockquoteStructureCommand;
    int roundTrips = 0;
    for (quint32 seed = 1; seed <= 200; ++seed) {
        QRandomGenerator random(seed);
        const QString text = randomListDocument(random);
        // The projection and the buffer come from the same text, because planQuoteStructure
        // refuses a pair that disagrees.
        const MarkdownDocumentBuffer buffer = MarkdownDocumentBuffer::makeDocumentBuffer(text.toUtf8());
        const Projection projection(text);
        for (int step = 0; step < 10; ++step) {
            const qsizetype caret = random.bounded(text.size() + 1);
            // Indenting comes first because the other order has no sure way back: removing the
            // last level turns "> a" into plain text, which the command then refuses to indent.
            const Outcome indented = planQuoteStructure(projection, buffer, caret, 0, Direction::indent);
            const Plan* plan = std::get_if<Plan>(&indented);
            if (!plan)
                continue;
            // The ranges of all patches are checked against the unchanged text, so none may allow
            // for the shift caused by another patch.
            for (const DocumentTextPatch& patch : plan->patches)
                EXPECT_EQ(text.mid(patch.range.location, patch.range.length), patch.expectedText);
            EXPECT_EQ(plan->projection, Projection(plan->result.documentBufferText()));
            // The plan's own projection, buffer and caret go straight into the second call, which
            // shows that one plan's results can serve as the input of the next.
            const Outcome back = planQuoteStructure(plan->projection, plan->result, plan->selectionAfter.location, 0,
                                                    Direction::outdent);
            const Plan* undo = std::get_if<Plan>(&back);
            ASSERT_TRUE(undo) << qPrintable(text) << " caret " << caret << " reason "
                              << int(std::get<UnsupportedReason>(back));
            EXPECT_EQ(undo->result.documentBufferText(), text);
            // Equal text does not prove equal bytes, since different line endings can give the
            // same text. The stored bytes are therefore compared too.
            EXPECT_EQ(undo->result.snapshot().snapshotRawData(), buffer.snapshot().snapshotRawData());
            ++roundTrips;
        }
    }
    // As in the list test, a minimum count keeps the loop from passing without having completed
    // any round trips.
    EXPECT_GT(roundTrips, 10);
}

} // namespace
} // namespace lumaroo
