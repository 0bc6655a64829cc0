/*
 * Checks the callbacks that tie a document tab to the controllers switching it between a source
 * and a visual editor, using a workspace with two tabs and fake editing surfaces. Tests read a
 * tab's owner state, change one thing around it, then ask the controller to act on that read. A
 * revision carries an owner, a number and a context, and a mismatch in what the tab now holds
 * makes the callback refuse. Refusals show up as thrown cases, false results or the status text,
 * so tests put the status in a known state before the call they check. Later tests cover link
 * commands, closing and replacing documents, and the gathering of typed input that was not
 * confirmed.
 */
#include "document/editing/MarkdownWorkspaceEditorEditError.h"
#include "platform/localization/Localization.h"
#include "workspace/commands/WorkspaceFormatting.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/MarkdownVisualRecoveryEvidence.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacEditorRouteControllerFixture.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

using test::FakeSourceSurface;
using test::FakeVisualSurface;
using test::RouteCase;
using Revision = MarkdownWorkspaceEditingState::EditorRevision;

// Several different refusals share this one text, so a match proves that the user was told, not
// which refusal it was. Where the cause matters, the tests compare the thrown case instead.
const QString kUnconfirmed = localizedString(QStringLiteral("editor.content.unconfirmed"));

// Runs the action and turns a thrown Error into its case. An action that throws nothing gives
// nullopt, which fails a comparison with a case just as a wrong case does. An exception of another
// type is not caught here and fails the test by itself.
template <class Error> std::optional<typename Error::Case> caseOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

// A condition of the workspace that is switched on for one case of a table and off again afterwards.
struct Condition {
    const char* what;
    // Called with true and then with false, and the second call must bring back the idle state, or
    // the next row of the table would be tested under two conditions. The lambdas made by the
    // fixture capture its pointer, so a Condition must not outlive the test.
    std::function<void(bool)> set;
};

// Two open tabs, the first active. No editor is registered with the content registry, so a confirmation has
// only the tab to agree with; the editors of a route are the fixture's fakes.
struct RouteCallbacks : ::testing::Test {
    test::WorkspaceFixture w;
    QUuid first;
    QUuid second;

    RouteCallbacks()
    {
        // The ids are taken from the sessions themselves, so the tests can name each tab after the
        // list has been replaced. The status is emptied last, so nothing reported during the setup
        // can be mistaken for a result.
        const DocumentSession a(QStringLiteral("Say **bold** now\n"), std::nullopt, true);
        const DocumentSession b(QStringLiteral("second\n"), std::nullopt, true);
        first = a.id;
        second = b.id;
        w.tabs().setSessions({a, b});
        w.tabs().setActiveSessionID(first);
        w.status().setStatusMessage(QString());
    }

    // The id must belong to an open tab, because the index found is dereferenced without a check.
    // The reference leads into the tab list, so tests that need a state from before a change copy
    // it first.
    const DocumentSession& tab(const QUuid& id) { return w.tabs().sessions()[*indexOfSession(w.tabs().sessions(), id)]; }
    Revision revision(const QUuid& id) { return tab(id).editingState.currentRevision(); }

    // A route of the tab whose source editor shows exactly the tab's text.
    struct Route {
        // The Route owns the two surfaces. The controller refers to them weakly, as the expired()
        // checks further down show, so a test has to keep its Route alive for as long as the
        // controller should find its editors.
        std::shared_ptr<MacEditorRouteController> controller;
        std::shared_ptr<FakeSourceSurface> source;
        std::shared_ptr<FakeVisualSurface> visual;
    };
    Route route(const QUuid& id)
    {
        Route r{w.editorRoutes().makeEditorRouteController(id), nullptr, nullptr};
        // Text and selection are both copied from the tab, so a new route starts settled: the fake
        // editor has nothing that the tab does not know. The visual surface is created here but
        // not attached; that is left to the mount.
        const QString text = tab(id).editingState.materializedText;
        r.source = std::make_shared<FakeSourceSurface>(id, text);
        r.source->selection = tab(id).editingState.session.selection;
        r.visual = std::make_shared<FakeVisualSurface>(id, text);
        r.controller->source = r.source;
        return r;
    }
    // The same, switched to the visual editor with the fake visual surface mounted.
    Route visualRoute(const QUuid& id)
    {
        Route r = route(id);
        // The switch has two halves. The transition hands out a mount id, and the mount is
        // completed by giving that id back with the surface. The checks are EXPECT, since ASSERT
        // cannot be used in a function that returns a value, and so the id is tested again before
        // it is dereferenced.
        EXPECT_TRUE(r.controller->routeTransition(test::Route::visual));
        EXPECT_TRUE(r.controller->visualMountID().has_value());
        if (r.controller->visualMountID()) {
            EXPECT_TRUE(r.controller->completeVisualMount(r.visual, id, *r.controller->visualMountID(), {}));
        }
        EXPECT_EQ(r.controller->effectiveRoute(), test::Route::visual);
        return r;
    }

    // Other work of the workspace that must hold every route back, each alone.
    QList<Condition> busyConditions()
    {
        // The order counts: the test for ending a group takes the first three rows by position. A
        // new row belongs at the end unless it must also block the end of a group.
        return {
            {"file move", [this](bool on) { w.fileOperations().setIsFileMoveInProgress(on); }},
            {"file recovery", [this](bool on) { w.fileOperations().setIsFileRecoveryBusy(on); }},
            {"quit's save wait",
             [this](bool on) {
                 // The stored completion is itself the sign that a quit is waiting for saves. A
                 // callback that does nothing is enough to switch the condition on, and an empty
                 // function switches it off.
                 w.saving().setTerminationSaveCompletion(on ? std::function<void(bool)>([](bool) {}) : nullptr);
             }},
            {"history written for another closing tab",
             [this](bool on) { w.history().setHistoryClosingDocumentIDs(on ? QSet<QUuid>{second} : QSet<QUuid>{}); }},
            {"launch restore", [this](bool on) { w.history().setIsRestoringPersistentHistory(on); }},
            {"history load of another tab",
             [this](bool on) { w.history().setHistoryLoadingDocumentIDs(on ? QSet<QUuid>{second} : QSet<QUuid>{}); }},
        };
    }
};

// One read is used for the whole table. It becomes ready again after each condition is switched
// off, which shows that the conditions hold the route back without making the read stale.
TEST_F(RouteCallbacks, AReadIsReadyOnlyForTheActiveUnchangedTabWithNothingElseRunning)
{
    const auto controller = w.editorRoutes().makeEditorRouteController(first);
    const auto ofSecond = w.editorRoutes().makeEditorRouteController(second);
    const MarkdownVisualOwnerRead read = w.editorRoutes().visualOwnerRead(first);
    ASSERT_TRUE(controller->navigationIsReady(read));

    QList<Condition> conditions = busyConditions();
    // This row is kept out of the shared table because it depends on the document: the retained
    // input has to name the tab that is being asked about. The same input under the other tab's id
    // is tried after the loop.
    conditions.append({"retained visual input of the tab", [this](bool on) {
                           MarkdownEditorContentSnapshot snapshot;
                           snapshot.documentID = first;
                           w.launchRestore().setRetainedProjectedInputs(
                               on ? QList<MacRetainedProjectedInput>{{QUuid::createUuid(), snapshot}}
                                  : QList<MacRetainedProjectedInput>{});
                       }});
    for (const Condition& c : conditions) {
        c.set(true);
        EXPECT_FALSE(controller->navigationIsReady(read)) << c.what;
        c.set(false);
        EXPECT_TRUE(controller->navigationIsReady(read)) << c.what;
    }

    // Visual input kept for another tab does not hold this one.
    MarkdownEditorContentSnapshot elsewhere;
    // Only the document id differs from the blocking row above, so the opposite result must come
    // from that id.
    elsewhere.documentID = second;
    w.launchRestore().setRetainedProjectedInputs({{QUuid::createUuid(), elsewhere}});
    EXPECT_TRUE(controller->navigationIsReady(read));
    w.launchRestore().setRetainedProjectedInputs({});

    // A background tab is never ready, even unchanged; neither is a read of one tab asked for as another.
    EXPECT_FALSE(ofSecond->navigationIsReady(w.editorRoutes().visualOwnerRead(second)));
    // With the active tab changed, the two controllers swap their answers. The read of the first
    // tab is stale for neither text nor revision, yet it is refused by both: by its own controller
    // as a background tab, and by the other as a foreign read.
    w.tabs().setActiveSessionID(second);
    EXPECT_FALSE(controller->navigationIsReady(read));
    EXPECT_TRUE(ofSecond->navigationIsReady(w.editorRoutes().visualOwnerRead(second)));
    EXPECT_FALSE(ofSecond->navigationIsReady(read));
    w.tabs().setActiveSessionID(first);

    // Only the revision as it is now counts: a moved selection gives a new context, a typed edit a new number.
    w.editorRoutes().selectVisualSource({2, 0}, first, read.revision);
    EXPECT_FALSE(controller->navigationIsReady(read));
    // A fresh read after the move is ready at once, so the move made the old read stale and did
    // not block the tab.
    const MarkdownVisualOwnerRead moved = w.editorRoutes().visualOwnerRead(first);
    EXPECT_TRUE(controller->navigationIsReady(moved));
    // The new text has an exclamation mark at offset 16, and the caret is set to that offset, just
    // before the mark. The read called moved was good until this line, so the refusal below is due
    // to this edit alone.
    ASSERT_TRUE(w.editing().updateSessionCursor(QStringLiteral("Say **bold** now!\n"), {16, 0}, first));
    EXPECT_FALSE(controller->navigationIsReady(moved));

    // Read again after the typing, so that the revision is current and the closed tab is the one
    // reason left for a refusal.
    const MarkdownVisualOwnerRead closed = w.editorRoutes().visualOwnerRead(first);
    w.tabs().setSessions({tab(second)});
    EXPECT_FALSE(controller->navigationIsReady(closed)) << "a closed tab";
}

// Ending a group leaves text, number and owner as they are and changes the context id. Prepared
// edits name the context they were built for, and that is how an edit from before the end is
// recognised although its number still fits.
TEST_F(RouteCallbacks, EveryEndOfAGroupStartsANewContextThatOlderEditsCannotUse)
{
    const auto controller = w.editorRoutes().makeEditorRouteController(first);
    const MarkdownVisualOwnerRead before = controller->readOwner();

    // An edit the visual editor prepared against the read taken before the group ended.
    DocumentEditTransaction transaction;
    // A complete insertion: nothing is removed at offset 0, "x" goes in, and the caret moves from
    // where it was to 1. Base revision and selection come from the tab as it is now, so the
    // context is what will later be out of date.
    transaction.id = QUuid::createUuid();
    transaction.documentID = tab(first).editingState.session.documentID();
    transaction.baseRevision = tab(first).editingState.session.revision();
    transaction.patch = {{0, 0}, QString(), QStringLiteral("x")};
    transaction.selectionBefore = tab(first).editingState.session.selection;
    transaction.selectionAfter = {1, 0};
    transaction.origin = DocumentEditOrigin::visual;
    const MarkdownWorkspaceEditingState::PreparedEditorEdit prepared{transaction, before.revision, std::nullopt};
    {
        // The trial runs on a copy, so the tab keeps its revision and the same prepared edit can
        // be tried again after the group has ended. Without this check, a malformed edit could
        // pass for a stale one.
        MarkdownWorkspaceEditingState unchanged = tab(first).editingState;
        EXPECT_TRUE(unchanged.commitPreparedEditorEdit(prepared, 0).has_value()) << "the edit fits before";
    }

    const MarkdownVisualOwnerRead ended = controller->endGroup(before.revision);
    EXPECT_EQ(ended.source, before.source);
    EXPECT_EQ(ended.revision.revision, before.revision.revision);
    EXPECT_EQ(ended.revision.ownerID, before.revision.ownerID);
    EXPECT_NE(ended.revision.contextID, before.revision.contextID);
    EXPECT_EQ(ended.revision, revision(first));

    // Again a copy, this time with the new context. The comparison of the text afterwards shows
    // that a refused edit leaves the state's text as it was.
    MarkdownWorkspaceEditingState afterEnd = tab(first).editingState;
    EXPECT_EQ(caseOf<MarkdownWorkspaceEditorEditError>([&] { afterEnd.commitPreparedEditorEdit(prepared, 0); }),
              MarkdownWorkspaceEditorEditError::Case::staleContext);
    EXPECT_EQ(afterEnd.materializedText, before.source);

    // The old revision no longer ends a group; the new one does, and gives yet another context.
    EXPECT_EQ(caseOf<MacEditorRouteError>([&] { controller->endGroup(before.revision); }), RouteCase::unconfirmedInput);
    // No typing lies between the two ends, so even an empty group gets a new context.
    const MarkdownVisualOwnerRead again = controller->endGroup(ended.revision);
    EXPECT_NE(again.revision.contextID, ended.revision.contextID);
}

// Undo steps are counted as a difference from the start. "a" at 1.0 and "b" at 1.1 join into one
// step, and "c" at 10.0 is late enough for a second. "d" at 10.1 is as close to "c" as "b" was to
// "a", so the third step can only come from the end of the group between them.
TEST_F(RouteCallbacks, TypingAfterTheEndOfAGroupStartsAnUndoStepOfItsOwn)
{
    const auto controller = w.editorRoutes().makeEditorRouteController(first);
    // Typing at the caret, committed into the tab as an editor commits it.
    const auto type = [&](const QString& typed, double at) {
        // The commit is made on a copy of the tab list, which is then published whole. The caret
        // is read from the state each time, so every typed text lands behind the one before it.
        QList<DocumentSession> sessions = w.tabs().sessions();
        MarkdownWorkspaceEditingState& state = sessions[*indexOfSession(sessions, first)].editingState;
        DocumentEditTransaction transaction;
        transaction.id = QUuid::createUuid();
        transaction.documentID = state.session.documentID();
        transaction.baseRevision = state.session.revision();
        const qint64 caret = state.session.selection.location;
        transaction.patch = {{caret, 0}, QString(), typed};
        transaction.selectionBefore = state.session.selection;
        transaction.selectionAfter = {caret + typed.size(), 0};
        transaction.origin = DocumentEditOrigin::source;
        // A failed ASSERT in a lambda leaves just the lambda, not the test. The list would then
        // stay unpublished, and the counts below would report the failure as well.
        ASSERT_TRUE(state.commitPreparedEditorEdit({transaction, state.currentRevision(), std::nullopt}, at));
        w.tabs().setSessions(sessions);
    };
    const auto undoSteps = [&] { return tab(first).editingState.session.history.undoGroups().count(); };

    const qint64 initial = undoSteps();
    type(QStringLiteral("a"), 1.0);
    type(QStringLiteral("b"), 1.1);
    ASSERT_EQ(undoSteps() - initial, 1) << "quick typing is one undo step";

    type(QStringLiteral("c"), 10.0);
    controller->endGroup(revision(first));
    type(QStringLiteral("d"), 10.1);
    EXPECT_EQ(undoSteps() - initial, 3) << "the typing after the end of the group is undone on its own";
}

TEST_F(RouteCallbacks, AGroupIsNotEndedWhileFilesMoveRecoversOrAQuitSavesOrForAnotherRevision)
{
    const auto controller = w.editorRoutes().makeEditorRouteController(first);
    // The first three rows are the file move, the file recovery and the quit's save wait. The
    // history rows are left out here, and nothing in this test says how they affect the end of a
    // group.
    const QList<Condition> conditions = busyConditions().mid(0, 3);
    const Revision current = revision(first);
    for (const Condition& c : conditions) {
        c.set(true);
        EXPECT_EQ(caseOf<MacEditorRouteError>([&] { controller->endGroup(current); }), RouteCase::unconfirmedInput)
            << c.what;
        // The revision is compared after the condition is off again, to show that the refused call
        // did not start a new context on the way.
        c.set(false);
        EXPECT_EQ(revision(first), current) << c.what;
    }

    // Each revision is wrong in its own way: the first has a number one ahead, the second an
    // unknown owner, and the third is a real revision of the other tab. An equal number is
    // therefore not enough to end a group.
    Revision stale = current;
    stale.revision += 1;
    Revision otherOwner = current;
    otherOwner.ownerID = QUuid::createUuid();
    for (const Revision& expected : {stale, otherOwner, revision(second)}) {
        EXPECT_EQ(caseOf<MacEditorRouteError>([&] { controller->endGroup(expected); }), RouteCase::unconfirmedInput);
    }
    EXPECT_EQ(revision(first), current);

    // Controller and revision are both taken while the second tab is still open. The revision is
    // thus the last one the tab had, and the refusal comes from the tab being gone.
    const auto ofClosedTab = w.editorRoutes().makeEditorRouteController(second);
    const Revision ofSecond = revision(second);
    w.tabs().setSessions({tab(first)});
    EXPECT_EQ(caseOf<MacEditorRouteError>([&] { ofClosedTab->endGroup(ofSecond); }), RouteCase::unconfirmedInput);
}

TEST_F(RouteCallbacks, TheEntryCaretMovesOnlyWhileTheTabStaysAsItWasRead)
{
    const auto controller = w.editorRoutes().makeEditorRouteController(first);
    const MarkdownVisualOwnerRead before = controller->readOwner();

    // Offset 6 is the "b" of "bold", just behind the opening asterisks. The returned read already
    // describes the tab after the move, so the next call can use its revision without reading
    // again.
    const MarkdownVisualOwnerRead after = controller->selectEntryCaret({6, 0}, before.revision);
    EXPECT_EQ(after.selection, (DocumentTextRange{6, 0}));
    EXPECT_EQ(tab(first).editingState.session.selection, (DocumentTextRange{6, 0}));
    EXPECT_NE(after.revision.contextID, before.revision.contextID);
    EXPECT_EQ(after.revision, revision(first));
    EXPECT_EQ(after.source, before.source);

    // The read before the move is stale now; nothing moves.
    EXPECT_EQ(caseOf<MacEditorRouteError>([&] {
                  controller->selectEntryCaret({2, 0}, before.revision);
              }),
              RouteCase::ownerChanged);
    EXPECT_EQ(tab(first).editingState.session.selection, (DocumentTextRange{6, 0}));

    // A tab that is not ready (here: in the background) is refused as changed too.
    w.tabs().setActiveSessionID(second);
    // The revision used here is the one returned by the successful move, so it still matches the
    // tab. What differs is that the tab is no longer the active one.
    EXPECT_EQ(caseOf<MacEditorRouteError>([&] {
                  controller->selectEntryCaret({2, 0}, after.revision);
              }),
              RouteCase::ownerChanged);
    EXPECT_EQ(tab(first).editingState.session.selection, (DocumentTextRange{6, 0}));
}

TEST_F(RouteCallbacks, StatusCallbacksNameWhatHappened)
{
    const auto controller = w.editorRoutes().makeEditorRouteController(first);
    struct Case {
        std::function<void()> call;
        QString status;
    };
    // An unsupported selection has a message of its own, while the other four cases share the
    // general one. The table stores a call and the expected text side by side, so a new error case
    // needs just one more row.
    const Case cases[] = {
        {[&] { controller->reportNavigationFallback(); },
         localizedString(QStringLiteral("editor.navigation.sourceFallback"))},
        {[&] { controller->reportEntryCaretMapping(); }, localizedString(QStringLiteral("visual.entry.caretMoved"))},
        {[&] { controller->reportFailure(MacEditorRouteError(RouteCase::unsupportedSelection)); },
         localizedString(QStringLiteral("visual.entry.selectionUnavailable"))},
        {[&] { controller->reportFailure(MacEditorRouteError(RouteCase::unavailable)); }, kUnconfirmed},
        {[&] { controller->reportFailure(MacEditorRouteError(RouteCase::transitionInProgress)); }, kUnconfirmed},
        {[&] { controller->reportFailure(MacEditorRouteError(RouteCase::ownerChanged)); }, kUnconfirmed},
        {[&] { controller->reportFailure(MacEditorRouteError(RouteCase::unconfirmedInput)); }, kUnconfirmed},
    };
    for (const Case& c : cases) {
        // A placeholder is set before each call. Without it, a call that reported nothing would
        // pass whenever the row before it had left the same text.
        w.status().setStatusMessage(QStringLiteral("before"));
        c.call();
        EXPECT_EQ(w.status().statusMessage(), c.status);
    }

    // An error of the workspace itself (the tab closed under the switch) reaches the user as unconfirmed input.
    const Route r = route(second);
    // The route must be built before this line, since building one reads the tab's text. Closing
    // the tab afterwards makes the switch meet an owner that is gone.
    w.tabs().setSessions({tab(first)});
    w.status().setStatusMessage(QStringLiteral("before"));
    EXPECT_FALSE(r.controller->routeTransition(test::Route::visual));
    EXPECT_EQ(w.status().statusMessage(), kUnconfirmed);

    // Input a visual editor failed to hand over is announced the same way.
    w.status().setStatusMessage(QStringLiteral("before"));
    MarkdownVisualRecoveryEvidence evidence;
    evidence.documentID = first;
    evidence.confirmedSource = tab(first).editingState.materializedText;
    w.editorRoutes().recordVisualRecoveryEvidence(evidence);
    EXPECT_EQ(w.status().statusMessage(), kUnconfirmed);
}

// Read and snapshot are made first, because the fixture cannot look up a tab once the workspace is
// destroyed. The callbacks that return a read must throw, those that answer yes or no must say no,
// and those that only report must simply return.
TEST_F(RouteCallbacks, ACallbackOutlivingTheWorkspaceOnlyRefuses)
{
    const auto controller = w.editorRoutes().makeEditorRouteController(first);
    const MarkdownVisualOwnerRead read = controller->readOwner();
    MarkdownEditorContentSnapshot snapshot;
    snapshot.documentID = first;
    snapshot.text = QStringLiteral("typed");
    w.destroyWorkspace();

    EXPECT_EQ(caseOf<MacEditorRouteError>([&] { controller->readOwner(); }), RouteCase::unavailable);
    EXPECT_EQ(caseOf<MacEditorRouteError>([&] { controller->endGroup(read.revision); }), RouteCase::unavailable);
    EXPECT_EQ(caseOf<MacEditorRouteError>([&] {
                  controller->selectEntryCaret({0, 0}, read.revision);
              }),
              RouteCase::unavailable);
    EXPECT_FALSE(controller->flush());
    EXPECT_FALSE(controller->navigationIsReady(read));
    // No expectation follows these calls. Returning without an exception or a crash, with no
    // workspace behind them, is what is being tested.
    controller->reportNavigationFallback();
    controller->reportEntryCaretMapping();
    controller->reportFailure(MacEditorRouteError(RouteCase::ownerChanged));
    controller->retainSourceRecovery({QUuid::createUuid(), first}, snapshot);
    // The persistence started by the last call ends at once without a workspace.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    // A switch asked for now is refused, and tells nobody.
    const auto source = std::make_shared<FakeSourceSurface>(first, read.source);
    // The local pointer keeps the surface alive, so the refusal cannot come from an expired
    // editor. Its input must still be on afterwards, or the user could no longer type in an editor
    // that was never replaced.
    controller->source = source;
    EXPECT_FALSE(controller->routeTransition(test::Route::visual));
    EXPECT_FALSE(controller->visualMountID().has_value());
    EXPECT_TRUE(source->inputOn);
}

TEST_F(RouteCallbacks, SourceInputIsKeptOnceAndProjectedInputNotAtAll)
{
    const auto controller = w.editorRoutes().makeEditorRouteController(first);
    const MarkdownEditorContentBoundary::Registration registration{QUuid::createUuid(), first};
    MarkdownEditorContentSnapshot snapshot;
    snapshot.documentID = first;
    // The snapshot is ahead of the tab: the acknowledged text is what the tab holds, and the text
    // has "typed" added to it. That difference is the input that would be lost if it were not
    // kept.
    snapshot.acknowledgedText = tab(first).editingState.materializedText;
    snapshot.text = snapshot.acknowledgedText + QStringLiteral("typed");
    snapshot.hasPendingChanges = true;

    // Registration and snapshot are the same in both calls, so the second one adds no entry.
    controller->retainSourceRecovery(registration, snapshot);
    controller->retainSourceRecovery(registration, snapshot);
    ASSERT_EQ(w.editorContent().retainedSourceInputs().size(), 1);
    EXPECT_EQ(w.editorContent().retainedSourceInputs()[0].registration, registration);
    EXPECT_EQ(w.editorContent().retainedSourceInputs()[0].snapshot, snapshot);

    MarkdownEditorContentSnapshot projected = snapshot;
    // The text is changed too, so this snapshot is not a duplicate of the kept one. The projected
    // evidence is then the reason why the count stays at 1.
    projected.text += QStringLiteral(" more");
    projected.projectedInput = MarkdownProjectedInputEvidence{};
    controller->retainSourceRecovery(registration, projected);
    EXPECT_EQ(w.editorContent().retainedSourceInputs().size(), 1);

    // The first call has the known registration with a longer text, the second has the known text
    // under a new registration. Each counts as new input, so 1 grows to 3: entries are equal only
    // when both parts are.
    MarkdownEditorContentSnapshot later = snapshot;
    later.text += QStringLiteral(" more");
    controller->retainSourceRecovery(registration, later);
    controller->retainSourceRecovery({QUuid::createUuid(), first}, snapshot);
    EXPECT_EQ(w.editorContent().retainedSourceInputs().size(), 3);
    QCoreApplication::sendPostedEvents();
}

TEST_F(RouteCallbacks, OpeningProjectedRecoveryShowsItsSheet)
{
    // The sheet is checked right after the call and once more after the posted events have run. It
    // has to open at once, and no later work may close it again.
    EXPECT_FALSE(w.sheets().isProjectedRecoveryVisible());
    w.editorRoutes().openProjectedRecovery();
    EXPECT_TRUE(w.sheets().isProjectedRecoveryVisible());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.sheets().isProjectedRecoveryVisible());
}

// ---- The link command of the active tab

TEST_F(RouteCallbacks, ALinkCommandGoesToTheOneVisualEditorOfTheActiveTab)
{
    // Without a value the command names no selection to be checked against. The result tells
    // whether the command was taken over, not whether a link was edited: true also comes back when
    // the visual route refuses and sets the status.
    const std::optional<DocumentTextRange> none;
    EXPECT_FALSE(w.formatting().routeLinkCommandToVisualEditor(none)) << "no route";

    Route onSource = route(first);
    Route ofSecond = visualRoute(second);
    EXPECT_FALSE(w.formatting().routeLinkCommandToVisualEditor(none))
        << "the active tab's route shows the source editor";
    EXPECT_EQ(ofSecond.visual->linkEdits, 0);

    Route shown = visualRoute(first);
    w.status().setStatusMessage(QString());
    EXPECT_TRUE(w.formatting().routeLinkCommandToVisualEditor(none));
    EXPECT_EQ(shown.visual->linkEdits, 1);
    EXPECT_EQ(w.status().statusMessage(), QString());

    // The command is checked against the selection it was made for.
    EXPECT_TRUE(w.formatting().routeLinkCommandToVisualEditor(DocumentTextRange{1, 2}));
    // The count stays at 1, although the command was taken over. The range {1, 2} is not the
    // selection of the tab, so the editor must not open a link for it.
    EXPECT_EQ(shown.visual->linkEdits, 1);
    EXPECT_EQ(w.status().statusMessage(), kUnconfirmed);

    w.tabs().setActiveSessionID(std::nullopt);
    EXPECT_FALSE(w.formatting().routeLinkCommandToVisualEditor(none)) << "no active tab";
    w.tabs().setActiveSessionID(first);

    // A visual editor still being mounted counts as one.
    ASSERT_TRUE(onSource.controller->routeTransition(test::Route::visual));
    w.status().setStatusMessage(QString());
    EXPECT_TRUE(w.formatting().routeLinkCommandToVisualEditor(none));
    EXPECT_EQ(w.status().statusMessage(), kUnconfirmed) << "two visual routes of one document";
    EXPECT_EQ(shown.visual->linkEdits, 1);
}

TEST_F(RouteCallbacks, ALinkCommandWaitsForRecoveryAndHistoryWorkWithoutAskingTheRoute)
{
    Route shown = visualRoute(first);
    int reads = 0;
    // The callback is replaced by one that counts and then calls the original. The original has to
    // be copied first, as the new lambda would otherwise call itself.
    const auto readOwner = shown.controller->readOwner;
    shown.controller->readOwner = [&reads, readOwner] {
        ++reads;
        return readOwner();
    };
    for (const Condition& c : busyConditions()) {
        c.set(true);
        w.status().setStatusMessage(QString());
        EXPECT_TRUE(w.formatting().routeLinkCommandToVisualEditor(std::nullopt)) << c.what;
        EXPECT_EQ(w.status().statusMessage(), kUnconfirmed) << c.what;
        // The command is stopped before the owner is read at all, so the counter stays at zero for
        // each row. After the loop the same route takes the command, so none of the conditions
        // left a lasting block.
        EXPECT_EQ(reads, 0) << c.what;
        c.set(false);
    }
    EXPECT_EQ(shown.visual->linkEdits, 0);
    EXPECT_TRUE(w.formatting().routeLinkCommandToVisualEditor(std::nullopt));
    EXPECT_EQ(shown.visual->linkEdits, 1);
}

// ---- Before a document's content is replaced or closed

TEST_F(RouteCallbacks, ClosingTabsDetachAndInvalidateTheirSettledRoutes)
{
    EXPECT_TRUE(w.editorRoutes().prepareExperimentalRoutesForDocument({first})) << "no route";

    Route shown = visualRoute(first);
    Route onSource = route(first);
    Route ofSecond = route(second);
    w.status().setStatusMessage(QString());
    // The first tab has two settled routes, one on each kind of editor, and one call has to deal
    // with both. The status stays empty, since a successful preparation has nothing to tell the
    // user.
    EXPECT_TRUE(w.editorRoutes().prepareExperimentalRoutesForDocument({first}));
    EXPECT_EQ(w.status().statusMessage(), QString());
    for (const Route* r : {&shown, &onSource}) {
        EXPECT_TRUE(r->controller->isInvalidated());
        EXPECT_FALSE(r->controller->visualMountID().has_value());
        // The Route still owns both surfaces, so an expired pointer here means that the controller
        // has let go of them, not that they have been destroyed.
        EXPECT_TRUE(r->controller->source.expired());
        EXPECT_TRUE(r->controller->visual.expired());
        EXPECT_EQ(r->source->detachCount, 1);
    }
    EXPECT_EQ(shown.visual->detachCount, 1);
    EXPECT_FALSE(ofSecond.controller->isInvalidated());
    EXPECT_EQ(ofSecond.source->detachCount, 0);
}

TEST_F(RouteCallbacks, AnUnsettledRouteKeepsEveryRouteOfTheClosingTabsInPlace)
{
    // Each row gets a new pair of routes, and the old pair is released at the end of its round, so
    // input left by one row cannot affect the next.
    const auto fresh = [this] { return std::pair{visualRoute(first), route(second)}; };
    struct Case {
        const char* what;
        std::function<void(Route&, Route&)> unsettle;
    };
    const Case cases[] = {
        {"typing in a source editor", [](Route&, Route& other) { other.source->type(QStringLiteral("typed")); }},
        {"input held by the visual editor", [](Route& shown, Route&) { shown.visual->pending = true; }},
        {"a switch under way", [](Route&, Route& other) { other.controller->isTransitioning = true; }},
        {"a surface that cannot say what it holds",
         [](Route& shown, Route&) { shown.visual->confirmRefusal = MacEditorRouteError(RouteCase::unavailable); }},
    };
    for (const Case& c : cases) {
        auto [shown, other] = fresh();
        c.unsettle(shown, other);
        w.status().setStatusMessage(QString());
        EXPECT_FALSE(w.editorRoutes().prepareExperimentalRoutesForDocument({first, second})) << c.what;
        EXPECT_EQ(w.status().statusMessage(), kUnconfirmed) << c.what;
        // One of the two routes is settled in every row, and it must stay attached as well. The
        // check therefore has to cover all routes before the first one is detached, or a refusal
        // would leave the tabs half closed.
        for (const Route* r : {&shown, &other}) {
            EXPECT_FALSE(r->controller->isInvalidated()) << c.what;
            EXPECT_EQ(r->source->detachCount, 0) << c.what;
            EXPECT_EQ(r->visual->detachCount, 0) << c.what;
        }
        EXPECT_EQ(shown.controller->effectiveRoute(), test::Route::visual) << c.what;
        EXPECT_TRUE(shown.visual->inputOn) << c.what;
        // One row sets this flag by hand, and no real switch is running that would clear it. For
        // the other rows the line changes nothing.
        other.controller->isTransitioning = false;
    }
}

TEST_F(RouteCallbacks, AReplacementBringsEveryRouteOfTheDocumentToItsSourceEditor)
{
    EXPECT_TRUE(w.editorRoutes().settleEditorRoutesForReplacement(first)) << "no route";

    Route shown = visualRoute(first);
    Route ofSecond = visualRoute(second);
    w.status().setStatusMessage(QString());
    // Unlike closing, this keeps the controller valid and leads it back to the source editor. The
    // visual surface is detached once, its mount id is gone, and the source editor accepts typing
    // again.
    EXPECT_TRUE(w.editorRoutes().settleEditorRoutesForReplacement(first));
    EXPECT_EQ(w.status().statusMessage(), QString());
    EXPECT_EQ(shown.controller->effectiveRoute(), test::Route::source);
    EXPECT_FALSE(shown.controller->visualMountID().has_value());
    EXPECT_EQ(shown.visual->detachCount, 1);
    EXPECT_TRUE(shown.source->inputOn);
    EXPECT_FALSE(shown.controller->isInvalidated()) << "the source editor stays for the review";
    EXPECT_EQ(ofSecond.controller->effectiveRoute(), test::Route::visual);

    // Being on the source editor is not enough. Typing that the tab has not confirmed would be
    // lost by a replacement, so the route refuses and the editor stays attached.
    shown.source->type(QStringLiteral("typed"));
    EXPECT_FALSE(w.editorRoutes().settleEditorRoutesForReplacement(first));
    EXPECT_EQ(w.status().statusMessage(), kUnconfirmed);
    EXPECT_EQ(shown.source->detachCount, 0);
}

// ---- Input nobody confirmed

TEST_F(RouteCallbacks, GatheringInputAsksEveryLiveRouteOnce)
{
    // Five routes are set up and one has something to keep. The others have no input, no
    // controller, projected input, or an editor showing another document than its route, and each
    // of them must add nothing.
    Route typing = route(first);
    typing.source->type(QStringLiteral("typed"));
    Route quiet = route(second);
    Route released = route(first);
    released.source->type(QStringLiteral("gone"));
    released.controller.reset(); // its editor lives on, but no route speaks for it any more
    Route projected = route(second);
    projected.source->projected = MarkdownProjectedInputEvidence{};
    Route foreign = route(second);
    foreign.source->documentID = first; // an editor that shows another document than its route's
    foreign.source->pending = true;

    // Gathering twice with no typing in between must leave one entry, so the call can be repeated
    // without piling up copies.
    w.editorContent().collectSourceEditorInput();
    w.editorContent().collectSourceEditorInput();
    ASSERT_EQ(w.editorContent().retainedSourceInputs().size(), 1);
    EXPECT_EQ(w.editorContent().retainedSourceInputs()[0].registration, *typing.source->registration);
    EXPECT_EQ(w.editorContent().retainedSourceInputs()[0].snapshot.text, QStringLiteral("Say **bold** now\ntyped"));

    // The same editor now holds a longer text. It is stored as a second entry beside the first, so
    // the earlier state of the input is not overwritten.
    typing.source->type(QStringLiteral(" more"));
    w.editorContent().collectSourceEditorInput();
    EXPECT_EQ(w.editorContent().retainedSourceInputs().size(), 2) << "what changed since is kept as well";
}

} // namespace
} // namespace lumaroo
