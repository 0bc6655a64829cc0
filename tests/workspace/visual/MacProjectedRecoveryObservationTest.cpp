/*
 * Pins down two decisions about text a projected view still holds unconfirmed: when two recovery
 * observations count as equal, and when a composition counts as active. The first test starts from
 * one fixed baseline, changes one thing per case and compares the result with a fresh baseline.
 * The second takes a participant through a composition step by step and asks again after each
 * step, passing altered copies of the view's native state where a single flag has to decide the
 * answer.
 */
#include "workspace/tabs/MacProjectedRecoveryObservation.h"

#include "workspace/visual/MarkdownVisualSurfaceParticipant.h"
#include "workspace/visual/VisualParticipantFixture.h"

namespace lumaroo::test {
namespace {

// The ids are fixed rather than freshly created because the test calls this several times and
// compares the results. With random ids, two baselines would differ before any case had changed a
// thing.
MacProjectedRecoveryObservation observation()
{
    MacProjectedRecoveryObservation o;
    const QUuid document = QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-00000000000a}"));
    o.registration = {QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-00000000000b}")), document};
    o.ownerRevision = {document, 4, QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-00000000000c}")),
                       QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-00000000000d}"))};
    o.native.displayText = QStringLiteral("caf\u00E9 typed\n");
    // The display text is 11 UTF-16 units long, with "typed" ending at 10, so this caret sits
    // after the last typed letter and before the newline.
    o.native.selection = {10, 0};
    o.native.generation = 7;
    o.snapshot.documentID = document;
    o.snapshot.acknowledgedText = o.snapshot.text = QStringLiteral("caf\u00E9\n");
    o.snapshot.hasPendingChanges = true;
    // The projected input repeats the view's text and caret and carries revision 4, the same as
    // the owner revision above, so the baseline agrees with itself until a case changes one side.
    o.snapshot.projectedInput = MarkdownProjectedInputEvidence{o.native.displayText, o.native.selection, 4, {}};
    o.evidence.documentID = document;
    o.evidence.candidateDisplay = o.native.displayText;
    return o;
}

TEST(MacProjectedRecoveryObservation, EqualMeansTheSameUnconfirmedInput)
{
    using Vary = std::function<void(MacProjectedRecoveryObservation&)>;
    struct Case {
        const char* name;
        Vary vary;
        bool equal;
    };
    // Cases marked true change details that equality must ignore; those marked false change the
    // input itself, its owner or the view's state. The decomposed cases spell the accented letter
    // as "e" plus U+0301, five units for the word instead of four, so text that looks the same
    // must still compare unequal.
    const QList<Case> cases = {
        {"the view's focus", [](auto& o) { o.native.isFocused = true; }, true},
        {"the snapshot's focus", [](auto& o) { o.snapshot.isFocused = true; }, true},
        {"the snapshot's line and column",
         [](auto& o) {
             o.snapshot.line = 3;
             o.snapshot.column = 9;
         },
         true},
        {"the pending flag", [](auto& o) { o.snapshot.hasPendingChanges = false; }, true},
        {"rebuilt evidence", [](auto& o) { o.evidence.nativeGeneration = 99; }, true},
        {"the composition mark", [](auto& o) { o.isActiveComposition = true; }, true},
        {"one more native generation, same text", [](auto& o) { ++o.native.generation; }, false},
        {"an open native change", [](auto& o) { o.native.mutationDepth = 1; }, false},
        {"marked text", [](auto& o) { o.native.hasMarkedText = true; }, false},
        {"an unknown change", [](auto& o) { o.native.hasUnknownMutation = true; }, false},
        {"the view's caret",
         [](auto& o) {
             o.native.selection = {9, 0};
         },
         false},
        {"the view's text decomposed", [](auto& o) { o.native.displayText = QStringLiteral("cafe\u0301 typed\n"); },
         false},
        {"the snapshot's text decomposed", [](auto& o) { o.snapshot.text = QStringLiteral("cafe\u0301\n"); }, false},
        {"the acknowledged text", [](auto& o) { o.snapshot.acknowledgedText = QStringLiteral("other\n"); }, false},
        {"the snapshot's selection",
         [](auto& o) {
             o.snapshot.selection = {1, 0};
         },
         false},
        {"the projected display selection",
         [](auto& o) {
             o.snapshot.projectedInput->displaySelection = {0, 0};
         },
         false},
        {"no projected input", [](auto& o) { o.snapshot.projectedInput.reset(); }, false},
        {"another registration", [](auto& o) { o.registration.id = QUuid::createUuid(); }, false},
        {"another owner context", [](auto& o) { o.ownerRevision.contextID = QUuid::createUuid(); }, false},
        {"another owner revision", [](auto& o) { ++o.ownerRevision.revision; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MacProjectedRecoveryObservation varied = observation();
        c.vary(varied);
        EXPECT_EQ(varied == observation(), c.equal);
        // Comparing the other way round catches an equality that reads a field from one operand
        // only.
        EXPECT_EQ(observation() == varied, c.equal);
    }
}

TEST(MacProjectedRecoveryObservation, OnlyACompositionStillBeingTypedIsActive)
{
    VisualParticipantFixture f(QStringLiteral("hello world\n"), 5);
    const auto active = [&] {
        return compositionIsActive(*f.participant, f.surface->view);
    };
    EXPECT_FALSE(active()) << "no composition";
    f.participant->beginComposition({5, 0});
    EXPECT_FALSE(active()) << "nothing marked yet";
    f.surface->view.hasMarkedText = true;
    f.surface->type({5, 0}, QStringLiteral("\u304B"));
    EXPECT_TRUE(active());

    for (const auto& [name, flag] :
         {std::pair{"an unknown change", &MarkdownVisualNativeObservation::hasUnknownMutation},
          std::pair{"no marked text", &MarkdownVisualNativeObservation::hasMarkedText}}) {
        SCOPED_TRACE(name);
        // Each round flips one flag on a copy, so the live view stays in its active state for the
        // next one: the unknown change goes from false to true, the marked text from true to
        // false.
        MarkdownVisualNativeObservation native = f.surface->view;
        native.*flag = !(native.*flag);
        EXPECT_FALSE(compositionIsActive(*f.participant, native));
    }
    MarkdownVisualNativeObservation changing = f.surface->view;
    changing.mutationDepth = 1;
    EXPECT_FALSE(compositionIsActive(*f.participant, changing));

    // The composition ends in a submission the owner refuses: the composed text is now evidence, not typing.
    f.surface->view.hasMarkedText = false;
    f.owner->failing = FaultingOwnerEndpoint::Call::commit;
    EXPECT_NE(refusal([&] { f.participant->submitPendingEdit(f.uptime += 1); }), "");
    ASSERT_TRUE(f.participant->holdsRecoveryEvidence());
    // The mark is switched back on so that the answer below cannot be false merely because nothing
    // is marked.
    f.surface->view.hasMarkedText = true;
    EXPECT_FALSE(active());
}

} // namespace
} // namespace lumaroo::test
