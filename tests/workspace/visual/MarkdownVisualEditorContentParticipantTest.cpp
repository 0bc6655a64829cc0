/*
 * Puts one Participant, which joins a scripted text view to the owner of a document, through
 * creation, a moved owner, suspension, held evidence, its shared checks and typing. The tests bend
 * the view or the owner out of step, run an operation inside refusal() and compare the text it
 * returns, which is empty when nothing was thrown. A view change that follows a proposal is a
 * staged edit, while one without a proposal counts as unconfirmed input and blocks further work.
 * Registry generations read before and after a step show whether anything was registered or
 * removed.
 */
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/VisualParticipantFixture.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <thread>

namespace lumaroo {
namespace {

using namespace test;

// Meant to be compared by difference: a registration raises the generation by one, and so does the
// removal made by suspend(). An expected rise of exactly one therefore also rules out a second
// registration in the same step.
quint64 registryGeneration(VisualParticipantFixture& f)
{
    return f.registry().registrationContext(f.id).generation;
}

TEST(MarkdownVisualEditorContentParticipant, CreationRegistersOnlyOverAViewShowingTheOwnersSettledProjection)
{
    // The view function distorts the new surface before creation, and endpointOfClosedTab gives
    // the endpoint an id that no tab has. An empty error marks the one case that must succeed.
    struct Case {
        const char* name;
        std::function<void(MarkdownVisualNativeObservation&)> view;
        bool endpointOfClosedTab;
        std::string error;
    };
    const QList<Case> cases = {
        {"shows the projection", [](MarkdownVisualNativeObservation&) {}, false, ""},
        {"shows other text", [](MarkdownVisualNativeObservation& v) { v.displayText += u'x'; }, false,
         named(ParticipantCase::unconfirmedInput)},
        {"holds marked text", [](MarkdownVisualNativeObservation& v) { v.hasMarkedText = true; }, false,
         named(ParticipantCase::unconfirmedInput)},
        {"is mid-change", [](MarkdownVisualNativeObservation& v) { v.mutationDepth = 1; }, false,
         named(ParticipantCase::unconfirmedInput)},
        {"tab is gone", [](MarkdownVisualNativeObservation&) {}, true, named(BoundaryCase::editorUnavailable)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualParticipantFixture f(QStringLiteral("# Title\n\nSome **bold** text.\n"));
        // The fixture comes with a registered participant of its own. It has to leave first, and
        // the generation is read only afterwards, so that its removal is not counted as an effect
        // of the creation under test.
        f.participant->suspend();
        const quint64 before = registryGeneration(f);

        // The new surface starts with the text the fixture's view shows, which is the settled
        // projection. Each case then spoils one property, so a refusal can be traced to that
        // property alone.
        auto surface = std::make_shared<ScriptedVisualSurface>(f.surface->view.displayText);
        c.view(surface->view);
        // A fresh random id matches no open tab, which is how the closed tab is played without
        // closing one.
        auto owner = std::make_shared<FaultingOwnerEndpoint>(
            MacWorkspaceVisualOwnerEndpoint::Components{f.w.editorRoutes(), f.w.fileOperations(), f.w.tabs(),
                                                        f.w.announcements()},
            c.endpointOfClosedTab ? QUuid::createUuid() : f.id);
        std::shared_ptr<Participant> made;
        EXPECT_EQ(refusal([&] { made = Participant::make(owner, surface, f.registry()); }), c.error);
        // The assertion on the pointer comes first because the next line dereferences it; an
        // ASSERT leaves the test at once where an EXPECT would go on.
        if (c.error.empty()) {
            ASSERT_TRUE(made);
            EXPECT_TRUE(made->registration().has_value());
            EXPECT_EQ(registryGeneration(f), before + 1);
            EXPECT_TRUE(f.registry().editorsConfirmText(f.id, f.source()));
        } else {
            EXPECT_EQ(registryGeneration(f), before) << "a failed creation registers nothing";
        }
    }
}

// An owner context can change while the revision stays the same, for example when another editor
// moves the selection. The participant may take over the new context only while it has no
// composition and no staged edit of its own.
TEST(MarkdownVisualEditorContentParticipant, ANewOwnerContextIsAdoptedWhenIdleAndRefusedWhileBusy)
{
    struct Case {
        const char* name;
        std::function<void(VisualParticipantFixture&)> busy;
        std::string error;
    };
    const QList<Case> cases = {
        {"idle", [](VisualParticipantFixture&) {}, ""},
        {"composing",
         [](VisualParticipantFixture& f) {
             f.participant->beginComposition({2, 0});
         },
         named(ParticipantCase::ownerChanged)},
        {"staged",
         [](VisualParticipantFixture& f) {
             f.propose({2, 0}, QStringLiteral("x"));
         },
         named(ParticipantCase::ownerChanged)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualParticipantFixture f(QStringLiteral("hello world\n"), 4);
        // The busy state must exist before the selection moves, since the question is what happens
        // to input already under way when the owner changes beneath it.
        c.busy(f);
        // The selection moves in the workspace (another editor, a command): same revision, new context.
        const MarkdownVisualOwnerRead moved =
            f.w.editorRoutes().selectVisualSource({3, 0}, f.id, f.w.editorRoutes().visualOwnerRead(f.id).revision);
        // These two checks prove the premise: the revision number is equal and only the context
        // differs. Without them a refusal could come from a changed text instead.
        ASSERT_EQ(moved.revision.revision, f.participant->acknowledgedRevision().revision);
        ASSERT_NE(moved.revision.contextID, f.participant->acknowledgedRevision().contextID);

        EXPECT_EQ(refusal([&] { f.participant->readConfirmedOwner(); }), c.error);
        // One comparison serves both outcomes. When adopted, the acknowledged revision equals the
        // moved one; when refused, it must still carry the old context, which was just shown to
        // differ.
        EXPECT_EQ(f.participant->acknowledgedRevision() == moved.revision, c.error.empty());
        if (c.error.empty()) {
            // Typing after the move starts from the view's own selection and commits.
            f.surface->select({4, 0});
            // The "o" goes in at offset 4, between "hell" and "o world", which gives "helloo
            // world". The workspace selection at 3 plays no part in where the text lands.
            EXPECT_EQ(f.type({4, 0}, QStringLiteral("o")).outcome, MarkdownVisualSubmission::Outcome::committed);
            EXPECT_EQ(f.source(), QStringLiteral("helloo world\n"));
        }
    }
}

TEST(MarkdownVisualEditorContentParticipant, SuspendingIdleDiscardsAndSuspendingStagedKeepsTheTypedInput)
{
    struct Case {
        const char* name;
        bool staged;
    };
    for (const Case& c : {Case{"idle", false}, Case{"staged", true}}) {
        SCOPED_TRACE(c.name);
        VisualParticipantFixture f(QStringLiteral("hello world\n"), 5);
        // Kept from before the edit, because the evidence must name the last confirmed source and
        // not the text typed since.
        const QString projectionSource = f.participant->projection().source;
        // A staged edit needs both halves: the proposal tells the participant what is coming, and
        // the surface then shows it. No submission follows, so the owner still has the old text
        // when suspend() runs.
        if (c.staged) {
            f.propose({5, 0}, QStringLiteral("X"));
            f.surface->type({5, 0}, QStringLiteral("X"));
        }
        // Read after staging, so the difference checked below belongs to the two suspend() calls
        // alone.
        const quint64 before = registryGeneration(f);

        const std::optional<MarkdownVisualRecoveryEvidence> first = f.participant->suspend();
        const std::optional<MarkdownVisualRecoveryEvidence> second = f.participant->suspend();

        EXPECT_EQ(first, second) << "suspending twice answers the same evidence";
        EXPECT_EQ(registryGeneration(f), before + 1) << "and unregisters once";
        EXPECT_TRUE(f.participant->isSuspended());
        EXPECT_FALSE(f.participant->registration().has_value());
        EXPECT_EQ(refusal([&] { f.participant->confirmedSnapshot(); }), named(ParticipantCase::suspended));
        EXPECT_EQ(f.source(), QStringLiteral("hello world\n")) << "suspension never commits";
        // With nothing staged there is no input to rescue, so both the evidence and the registry's
        // detached input must be empty. The remaining checks read the evidence and apply to the
        // staged case only.
        if (!c.staged) {
            EXPECT_FALSE(first.has_value());
            EXPECT_TRUE(f.registry().detachedInput().isEmpty());
            continue;
        }
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->confirmedSource, projectionSource) << "no commit handed a read back";
        // "X" inserted at 5 in "hello world" gives "helloX world", and the caret ends behind it at
        // 5 + 1 = 6.
        EXPECT_EQ(first->candidateDisplay, QStringLiteral("helloX world\n"));
        EXPECT_EQ(first->candidateSelection, (DocumentTextRange{6, 0}));
        EXPECT_EQ(first->documentID, f.id);
        // The registry keeps what the view showed as detached input of the document.
        const QList<MarkdownEditorContentSnapshot> detached = f.registry().detachedInput().value(f.id);
        ASSERT_EQ(detached.size(), 1);
        ASSERT_TRUE(detached[0].projectedInput.has_value());
        EXPECT_EQ(detached[0].projectedInput->displayText, QStringLiteral("helloX world\n"));
        // The snapshot holds two texts side by side: the confirmed source here, and the unsaved
        // typing in projectedInput. Mixing them up would pass uncommitted input off as document
        // text.
        EXPECT_EQ(detached[0].text, projectionSource);
    }
}

// The first failed submission turns the unexplained view text into recovery evidence. From then on
// the block is a state of the participant, so even operations unrelated to that submission are
// refused until the evidence is cleared.
TEST(MarkdownVisualEditorContentParticipant, HeldEvidenceRefusesEveryOperationUntilCleared)
{
    VisualParticipantFixture f(QStringLiteral("hello world\n"), 5);
    // A change that never went through a proposal: the next submission cannot vouch for the view.
    f.surface->type({0, 0}, QStringLiteral("Z"));
    EXPECT_EQ(refusal([&] { f.participant->submitPendingEdit(1); }), named(ParticipantCase::unconfirmedInput));
    ASSERT_TRUE(f.participant->holdsRecoveryEvidence());
    EXPECT_EQ(f.participant->recoveryEvidence()->candidateDisplay, QStringLiteral("Zhello world\n"));

    const std::string blocked = named(ParticipantCase::unconfirmedInput);
    EXPECT_EQ(refusal([&] { f.propose({1, 0}, QStringLiteral("x")); }), blocked);
    EXPECT_EQ(refusal([&] { f.participant->beginComposition({1, 0}); }), blocked);
    EXPECT_EQ(refusal([&] { f.participant->submitPendingEdit(2); }), blocked);
    EXPECT_EQ(refusal([&] { f.participant->confirmedSnapshot(); }), blocked);
    EXPECT_EQ(refusal([&] { f.participant->ensureActive(); }), blocked);
    EXPECT_FALSE(f.registry().editorsConfirmText(f.id, f.source()));

    // Once the user has let the input go and the view shows the projection again, work resumes.
    f.participant->clearRecoveryEvidence();
    // Clearing the evidence and restoring the view are separate steps here, and both are done
    // before the participant is expected to work and the registry to confirm the text again.
    f.surface->view.displayText = f.participant->projection().displayText;
    EXPECT_EQ(refusal([&] { f.participant->ensureActive(); }), "");
    EXPECT_TRUE(f.registry().editorsConfirmText(f.id, f.source()));
}

// One fixture serves all cases, so each arrange has an undo that restores the view or owner
// exactly. currentObservation and idleObservation meet the same condition in turn, and the two
// expected columns show where they differ.
TEST(MarkdownVisualEditorContentParticipant, SharedChecksRefuseAGoneOwnerABusyViewAndAMovedOwner)
{
    VisualParticipantFixture f(QStringLiteral("hello world\n"), 5);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> undo;
        std::string current;
        std::string idle;
    };
    MarkdownVisualNativeObservation& view = f.surface->view;
    const QList<Case> cases = {
        {"mid-change", [&] { view.mutationDepth = 1; }, [&] { view.mutationDepth = 0; },
         named(BoundaryCase::inputInProgress), named(BoundaryCase::inputInProgress)},
        {"marked text", [&] { view.hasMarkedText = true; }, [&] { view.hasMarkedText = false; },
         named(BoundaryCase::inputInProgress), named(BoundaryCase::inputInProgress)},
        {"unknown change and mid-change",
         [&] {
             // This case fixes the order of the checks. With both flags set, currentObservation
             // reports the change in progress, while idleObservation reports the unknown change
             // first.
             view.hasUnknownMutation = true;
             view.mutationDepth = 1;
         },
         [&] {
             view.hasUnknownMutation = false;
             view.mutationDepth = 0;
         },
         named(BoundaryCase::inputInProgress), named(ParticipantCase::unconfirmedInput)},
        {"other text", [&] { view.displayText += u'!'; }, [&] { view.displayText.chop(1); },
         named(ParticipantCase::unconfirmedInput), named(ParticipantCase::unconfirmedInput)},
        {"owner read fails", [&] { f.owner->failing = FaultingOwnerEndpoint::Call::read; },
         [&] { f.owner->failing = FaultingOwnerEndpoint::Call::none; }, "owner fault", "owner fault"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(refusal([&] { f.participant->currentObservation(false); }), c.current);
        EXPECT_EQ(refusal([&] { f.participant->idleObservation(); }), c.idle);
        c.undo();
        // Proves that the undo worked; a leftover flag would otherwise make the next case fail for
        // the wrong reason.
        EXPECT_EQ(refusal([&] { f.participant->currentObservation(false); }), "");
    }
    // A mutation in progress passes where the caller is inside the view's own change.
    view.mutationDepth = 1;
    EXPECT_EQ(refusal([&] { f.participant->currentObservation(true); }), "");
    view.mutationDepth = 0;

    // The owner moved on behind the registry's back: another revision and another source.
    QList<DocumentSession> sessions = f.w.tabs().sessions();
    // The edit is made on a local list and becomes the workspace's state only through setSessions,
    // so the participant takes no part in it.
    sessions[0].editingState.replaceMaterializedText(QStringLiteral("changed\n"), {0, 0}, DocumentEditOrigin::source);
    f.w.tabs().setSessions(sessions);
    // Read before the refused call, to show that a failed check does not quietly adopt the owner's
    // new revision.
    const MarkdownWorkspaceEditingState::EditorRevision acknowledged = f.participant->acknowledgedRevision();
    EXPECT_EQ(refusal([&] { f.participant->currentObservation(false); }), named(ParticipantCase::ownerChanged));
    EXPECT_EQ(f.participant->acknowledgedRevision(), acknowledged) << "the acknowledged state stays";
}

// A commit must follow the participant's own document id and not the active tab. Opening the
// second document brings it to the front, and the assertion on the active session makes sure of
// that before typing.
TEST(MarkdownVisualEditorContentParticipant, TypingIntoABackgroundTabCommitsIntoThatTab)
{
    VisualParticipantFixture f(QStringLiteral("hello\n"), 5);
    const QUuid front = f.openUntitled(QStringLiteral("other\n"));
    ASSERT_EQ(f.w.tabs().activeSessionID(), std::optional(front));
    EXPECT_EQ(f.type({5, 0}, QStringLiteral("!")).outcome, MarkdownVisualSubmission::Outcome::committed);
    EXPECT_EQ(f.source(), QStringLiteral("hello!\n"));
    EXPECT_EQ(f.tab(front).text(), QStringLiteral("other\n"));
    EXPECT_FALSE(f.participant->holdsRecoveryEvidence());
}

TEST(MarkdownVisualEditorContentParticipantDeathTest, AnOperationOffTheMainThreadStopsTheProgram)
{
    // The threadsafe style runs the test binary afresh for the child process instead of continuing
    // from a plain fork, which matters for a statement that starts a thread. The fixture is built
    // inside the statement, on its own thread, so that ensureActive is the only call made from the
    // other one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            VisualParticipantFixture f(QStringLiteral("hello\n"));
            std::thread([&] { f.participant->ensureActive(); }).join();
        },
        "off the main thread");
}

} // namespace
} // namespace lumaroo
