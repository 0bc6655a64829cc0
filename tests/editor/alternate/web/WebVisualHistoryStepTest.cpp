// Undo and redo through the page's history barrier, against the scripted page over the real channel: what the page
// is asked, what it must answer, and what the controller keeps when the page or the history says no.

#include "editor/alternate/web/WebProbeHarness.h"

#include "document/history/DocumentTransactionError.h"
#include "editor/alternate/DirectEditingSteps.h"
#include "editor/alternate/WebVisualProbeError.h"

#include <gtest/gtest.h>

#include <memory>

namespace lumaroo {
namespace {

using test::WebProbeHarness;

// make_exception_ptr keeps the static type of its argument, so the error has to be passed as its
// own type and not as a base. The text then comes from the controller itself, and the cases do not
// repeat its wording.
QString describe(const auto& error)
{
    return WebVisualEditingController::describe(std::make_exception_ptr(error));
}

QString probeText(WebVisualProbeError::Case errorCase)
{
    return WebVisualProbeError(errorCase).errorDescription();
}

// One replacement in the session's text: the first `find` after the previous edits becomes `replacement`.
struct Replacement {
    QString find;
    QString replacement;
};

// A session over `text` whose history holds one undo group with one transaction per replacement, in order.
MarkdownEditingSession editedSession(const QString& text, const QList<Replacement>& replacements)
{
    MarkdownEditingSession session = MarkdownEditingSession::untitled(QUuid::createUuid(), text);
    const QUuid group = QUuid::createUuid();
    for (const Replacement& edit : replacements) {
        // Searched again for each edit, since the earlier ones shift the text. In "#
        // Notes\n\nAlpha one.\n\nBeta two.\n", "one" is at 15; once it has become "1", "two" has
        // moved from 26 to 24.
        const qint64 at = session.buffer.documentBufferText().indexOf(edit.find);
        EXPECT_GE(at, 0) << qPrintable(edit.find);
        const DocumentTextPatch patch{{at, edit.find.size()}, edit.find, edit.replacement};
        // The carets are in source units, at the start of the match before the edit and behind the
        // replacement after it. The transaction is built from the session as it stands, so each
        // has to be applied before the next is made.
        DocumentEditTransaction transaction = DirectEditingSteps::transaction(
            session, patch, {at, 0}, {at + edit.replacement.size(), 0}, DocumentEditOrigin::visual);
        // The shared ID puts the edits into one undo group, so that a single undo takes them all
        // back. The two-patch cases depend on this: one request, two updates for the page.
        transaction.undoGroupID = group;
        session.applySessionEdit(transaction);
    }
    // Without replacements the history stays empty; the case with nothing to undo relies on this.
    EXPECT_EQ(session.history.undoGroups().count(), replacements.isEmpty() ? 0 : 1);
    return session;
}

QVariantMap historyMessage(const WebProbeHarness& harness, const QString& action)
{
    QVariantMap body = harness.identity(QStringLiteral("history"));
    body.insert(QStringLiteral("action"), action);
    return body;
}

QStringList phasesOf(const WebVisualEditingController& controller)
{
    QStringList names;
    for (const WebVisualEditingController::OperationTiming& timing : controller.lastOperationTimings())
        names.append(timing.phase);
    return names;
}

QVariantMap argumentOf(const WebProbeHarness& harness, const QString& method)
{
    // Returns the argument of the first call with that name, so the recorded calls must be cleared
    // before the step under test. A method that was not called gives an empty map.
    for (const QVariant& call : harness.calls()) {
        if (call.toMap().value(QStringLiteral("method")).toString() == method)
            return call.toMap().value(QStringLiteral("argument")).toMap();
    }
    return {};
}

// Runs the step as the undo manager does and keeps its outcome.
struct StepOutcome {
    bool done = false;
    QString error;
};

std::shared_ptr<StepOutcome> startStep(WebVisualEditingController& controller, bool undo)
{
    auto outcome = std::make_shared<StepOutcome>();
    // The lambda captures nothing: it is a temporary, gone while the coroutine still waits, and
    // captures would go with it, whereas parameters live in the coroutine's own frame. The outcome
    // is shared between that frame and the caller, so either may end first. The controller goes in
    // as a bare pointer and must outlive the step.
    [](WebVisualEditingController* stepping, bool undoing, std::shared_ptr<StepOutcome> kept) -> QCoro::Task<> {
        try {
            co_await stepping->performHistoryStep(undoing);
        } catch (...) {
            // The error is caught inside the coroutine because the returned task is dropped and
            // nobody else would see it. done is set last, so a waiter that sees it finds the error
            // already in place.
            kept->error = WebVisualEditingController::describe(std::current_exception());
        }
        kept->done = true;
    }(&controller, undo, outcome);
    return outcome;
}

// The phases that both good outcomes share. An update in place adds the page audits and the
// release of the barrier; a reload adds a single entry instead.
const QStringList barrierPhases{
    QStringLiteral("history_barrier_source_validation"), QStringLiteral("history_input_barrier_and_full_source_audit"),
    QStringLiteral("history_source_journal"), QStringLiteral("history_projection_and_canonical_payload"),
    QStringLiteral("history_full_source_verification")};

// The rows fall into three groups. An accepted step changes the session and the page. A refusal at
// the freeze, or an empty history, leaves the session as edited and releases the page. A failure
// from applyHistory on comes after the source was stepped back: the undo stands, and the input is
// marked unconfirmed.
TEST(WebVisualHistoryStep, UndoesThroughThePageOrRefusesWithoutLosingTheSession)
{
    const QString paragraphs = QStringLiteral("# Notes\n\nAlpha one.\n\nBeta two.\n");
    const QString frontMatter = QStringLiteral("---\ntitle: x\n---\n\nBody text.\n");
    struct Case {
        const char* name;
        QString text;
        QList<Replacement> edits;
        QList<std::pair<QString, QString>> scripts; // method, reply expression
        QString error;                              // of the reply; empty when accepted
        QStringList calls;                          // after the load
        // Can be true along with an error: the source step is not taken back when the page fails
        // afterwards.
        bool undone = false;
        bool unconfirmed = false;
        qsizetype updates = -1; // entries sent with "applyHistory"; -1 when it is not called
        QStringList phases;     // checked when given
    };
    // An applyHistory script must copy the new generation and revision into the page before it
    // answers, or the answer counts as stale; one row leaves this out to get just that error. In
    // the front-matter row the edit cut the opening "---" to "--", so the undo brings the fence
    // back and the page is reloaded: load is called and applyHistory is not.
    const Case cases[] = {
        {"one patch projects locally and is audited by its length",
         paragraphs,
         {{QStringLiteral("one"), QStringLiteral("1")}},
         {},
         {},
         {"freezeHistory", "applyHistory", "resumeHistory"},
         true,
         false,
         1,
         barrierPhases + QStringList{"history_dom_audits_and_canonical_update", "history_barrier_release_and_audit"}},
        {"two patches are compared over the whole display text",
         paragraphs,
         {{QStringLiteral("one"), QStringLiteral("1")}, {QStringLiteral("two"), QStringLiteral("2")}},
         {},
         {},
         {"freezeHistory", "applyHistory", "resumeHistory"},
         true,
         false,
         2,
         {}},
        {"a two-patch answer with a display text the projection does not have",
         paragraphs,
         {{QStringLiteral("one"), QStringLiteral("1")}, {QStringLiteral("two"), QStringLiteral("2")}},
         {{"applyHistory", "(argument) => { scripted.generation = argument.generation; scripted.revision = "
                           "argument.revision; return scripted.state({domConsistent: true, frozen: true, "
                           "displayText: 'something else'}); }"}},
         probeText(WebVisualProbeError::Case::inconsistentProjection),
         {"freezeHistory", "applyHistory", "resume"},
         true,
         true,
         2,
         {}},
        {"a front-matter fence coming back reloads the page",
         frontMatter,
         {{QStringLiteral("---\ntitle"), QStringLiteral("--\ntitle")}},
         {},
         {},
         {"freezeHistory", "load"},
         true,
         false,
         -1,
         barrierPhases + QStringList{"history_full_reload"}},
        {"a freeze answer that is not frozen",
         paragraphs,
         {{QStringLiteral("one"), QStringLiteral("1")}},
         {{"freezeHistory", "() => scripted.audit({frozen: false})"}},
         probeText(WebVisualProbeError::Case::inconsistentProjection),
         {"freezeHistory", "resume", "resume"},
         false,
         false,
         -1,
         {}},
        {"a freeze answer with another audit mode",
         paragraphs,
         {{QStringLiteral("one"), QStringLiteral("1")}},
         {{"freezeHistory", "() => scripted.audit({frozen: true, auditMode: 'full'})"}},
         probeText(WebVisualProbeError::Case::inconsistentProjection),
         {"freezeHistory", "resume", "resume"},
         false,
         false,
         -1,
         {}},
        {"a freeze answer still composing",
         paragraphs,
         {{QStringLiteral("one"), QStringLiteral("1")}},
         {{"freezeHistory", "() => scripted.audit({frozen: true, composing: true})"}},
         probeText(WebVisualProbeError::Case::inconsistentProjection),
         {"freezeHistory", "resume", "resume"},
         false,
         false,
         -1,
         {}},
        {"a one-patch answer one unit longer than the projection",
         paragraphs,
         {{QStringLiteral("one"), QStringLiteral("1")}},
         {{"applyHistory", "(argument) => { scripted.generation = argument.generation; scripted.revision = "
                           "argument.revision; return scripted.audit({frozen: true, displayUTF16Count: "
                           "scripted.displayText().length + 1}); }"}},
         probeText(WebVisualProbeError::Case::inconsistentProjection),
         {"freezeHistory", "applyHistory", "resume"},
         true,
         true,
         1,
         {}},
        {"an answer to applyHistory from the previous generation",
         paragraphs,
         {{QStringLiteral("one"), QStringLiteral("1")}},
         {{"applyHistory", "() => scripted.audit({frozen: true})"}},
         probeText(WebVisualProbeError::Case::staleMessage),
         {"freezeHistory", "applyHistory", "resume"},
         true,
         true,
         1,
         {}},
        {"a page that fails to resume after a good update",
         paragraphs,
         {{QStringLiteral("one"), QStringLiteral("1")}},
         {{"resumeHistory", "() => { throw new Error('no resume'); }"}},
         QStringLiteral("no resume"),
         {"freezeHistory", "applyHistory", "resumeHistory", "resume"},
         true,
         true,
         1,
         {}},
        {"nothing to undo",
         paragraphs,
         {},
         {},
         describe(DocumentTransactionError(DocumentTransactionError::Case::nothingToUndo)),
         {"freezeHistory", "resume"},
         false,
         false,
         -1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebProbeHarness harness(editedSession(c.text, c.edits), true,
                                QString::fromLatin1(WebProbeHarness::scriptedFolder));
        ASSERT_TRUE(harness.waitUntilReady());
        WebVisualEditingController& controller = harness.controller();
        const QString edited = controller.session().buffer.documentBufferText();
        const QString generation = controller.generation();
        // An earlier error shown by the page stays until a step gets through to the page.
        QVariantMap earlier = harness.identity(QStringLiteral("state"));
        // insert() with a map adds all its entries to the identity fields. Apart from the error
        // the state reports nothing open, so no unconfirmed input stands in the way of the undo.
        earlier.insert(QVariantMap{{"composing", false}, {"pending", 0}, {"unconfirmed", false}, {"error", "earlier"}});
        ASSERT_EQ(harness.post(earlier).value(QStringLiteral("accepted")), QVariant(true));
        for (const auto& [method, reply] : c.scripts)
            harness.script(method, reply);
        harness.clearCalls();

        const QVariantMap reply = harness.post(historyMessage(harness, QStringLiteral("undo")));

        EXPECT_EQ(reply.value(QStringLiteral("accepted")).toBool(), c.error.isEmpty());
        EXPECT_EQ(reply.value(QStringLiteral("error")).toString(), c.error);
        EXPECT_EQ(harness.calledMethods(), c.calls);
        // An undone step gives back the text from before the whole group, a refused one the text
        // noted just before the request.
        EXPECT_EQ(controller.session().buffer.documentBufferText(), c.undone ? c.text : edited);
        EXPECT_EQ(QString(controller.projection().source), controller.session().buffer.documentBufferText());
        EXPECT_FALSE(controller.historyOperation());
        EXPECT_EQ(controller.hasUnconfirmedInput(), c.unconfirmed);
        // Three results: a failure after the page was to be updated shows its own error, an
        // accepted step clears the old one, and a refusal before that leaves "earlier" in place.
        const QString shown = c.unconfirmed ? c.error : c.error.isEmpty() ? QString() : QStringLiteral("earlier");
        EXPECT_EQ(controller.lastError().value_or(QString()), shown);
        if (c.updates >= 0) {
            const QVariantMap payload = argumentOf(harness, QStringLiteral("applyHistory"));
            EXPECT_EQ(payload.value(QStringLiteral("updates")).toList().size(), c.updates);
            // A single patch is sent in the compact form and audited by length; two are not
            // compact and are compared by the whole display text.
            EXPECT_EQ(payload.value(QStringLiteral("compact")), QVariant(c.updates == 1));
            EXPECT_EQ(payload.value(QStringLiteral("previousGeneration")).toString(), generation);
            EXPECT_EQ(payload.value(QStringLiteral("generation")).toString(), controller.generation());
            // The payload names both generations, the one the update starts from and the one it
            // leads to. The new one opens a new count of edits, which begins at 1.
            EXPECT_NE(controller.generation(), generation);
            EXPECT_EQ(controller.nextSequence(), 1u);
        }
        if (c.error.isEmpty()) {
            // The page shows what the controller projects, whichever way it got there.
            EXPECT_EQ(harness.evaluate(QStringLiteral("scripted.displayText()")).toString(),
                      QString(controller.projection().displayText));
            ASSERT_TRUE(controller.lastProjectionUpdate().has_value());
            // updates is -1 when the page was reloaded, so this ties the local projection to
            // applyHistory and the full one to load.
            EXPECT_EQ(controller.lastProjectionUpdate()->usedLocalProjection, c.updates >= 0);
            // The session has one undo group, so a single undo empties the undo side and leaves
            // something to redo.
            EXPECT_EQ(controller.canUndo(), false);
            EXPECT_EQ(controller.canRedo(), true);
        }
        if (!c.phases.isEmpty()) {
            EXPECT_EQ(phasesOf(controller), c.phases);
        }
    }
}

TEST(WebVisualHistoryStep, AFullRebuildNamesItsReason)
{
    // The edit took one dash from the opening fence, so the source is no longer seen as having
    // front matter. Undoing it changes how the text is read as a whole, which is why the
    // projection is built anew.
    WebProbeHarness harness(editedSession(QStringLiteral("---\ntitle: x\n---\n\nBody text.\n"),
                                          {{QStringLiteral("---\ntitle"), QStringLiteral("--\ntitle")}}),
                            false, QString::fromLatin1(WebProbeHarness::scriptedFolder));
    ASSERT_TRUE(harness.waitUntilReady());
    const QVariantMap reply = harness.post(historyMessage(harness, QStringLiteral("undo")));
    EXPECT_EQ(reply.value(QStringLiteral("accepted")), QVariant(true));
    const WebVisualEditingController& controller = harness.controller();
    ASSERT_TRUE(controller.lastProjectionUpdate().has_value());
    EXPECT_FALSE(controller.lastProjectionUpdate()->usedLocalProjection);
    EXPECT_EQ(controller.lastProjectionUpdate()->fullRebuildReason,
              std::optional<QString>(QStringLiteral("front-matter-detection-changed")));
    EXPECT_EQ(controller.lastProjectionUpdate()->documentBlockCount, controller.projection().blocks.size());
    EXPECT_TRUE(controller.isReady());

    // And back: redo goes the same way.
    harness.clearCalls();
    // Redo takes the dash away again, so the detection changes a second time and the page is
    // loaded anew, without applyHistory.
    EXPECT_EQ(harness.post(historyMessage(harness, QStringLiteral("redo"))).value(QStringLiteral("accepted")),
              QVariant(true));
    EXPECT_EQ(controller.session().buffer.documentBufferText(), QStringLiteral("--\ntitle: x\n---\n\nBody text.\n"));
    EXPECT_EQ(harness.calledMethods(), (QStringList{"freezeHistory", "load"}));
}

// The page's edits count against what it shows: once a step replaced that in place, an edit the page made before it
// belongs to the old content, and the page's next edit starts its count again.
TEST(WebVisualHistoryStep, AnUndoInPlaceStartsTheCountOfThePagesEditsAgain)
{
    WebProbeHarness harness(QStringLiteral("Alpha one.\n"));
    ASSERT_TRUE(harness.waitUntilReady());
    const WebVisualEditingController& controller = harness.controller();
    // Reads the identity, revision and sequence at each call. A message made before the undo
    // therefore keeps the old values, which is how the second one comes to be out of date below.
    const auto typing = [&] {
        QVariantMap body = harness.identity(QStringLiteral("edit"));
        // Display unit 5 is right after "Alpha", so each of these edits inserts its "!" there.
        const QVariantMap caret{{"location", 5}, {"length", 0}};
        body.insert(QVariantMap{{"baseRevision", controller.revisionText()},
                                {"sequence", QString::number(controller.nextSequence())},
                                {"range", caret},
                                {"expected", ""},
                                {"replacement", "!"},
                                {"selectionBefore", caret},
                                {"selectionAfter", QVariantMap{{"location", 6}, {"length", 0}}},
                                {"blockID", 0},
                                {"origin", "visual"}});
        return body;
    };
    const QVariantMap first = typing();
    const QVariantMap accepted = harness.post(first);
    ASSERT_EQ(accepted.value(QStringLiteral("accepted")), QVariant(true));
    // The scripted page shows what the reply says, as a page would.
    harness.evaluate(QStringLiteral("(() => { const reply = %1; for (const block of reply.blocks) "
                                    "scripted.blocks[block.id] = block; scripted.revision = reply.revision; "
                                    "return true; })()")
                         .arg(test::scriptLiteral(accepted)));
    // The undo is checked against what the page holds, so the scripted page has to show "Alpha!
    // one." first; otherwise the step would start from two different texts.
    ASSERT_EQ(harness.evaluate(QStringLiteral("scripted.displayText()")).toString(),
              QString(controller.projection().displayText));
    const QVariantMap second = typing();
    EXPECT_EQ(second.value(QStringLiteral("sequence")), QVariant(QStringLiteral("2")));

    ASSERT_EQ(harness.post(historyMessage(harness, QStringLiteral("undo"))).value(QStringLiteral("accepted")),
              QVariant(true));
    EXPECT_EQ(controller.session().buffer.documentBufferText(), QStringLiteral("Alpha one.\n"));
    EXPECT_EQ(controller.nextSequence(), 1u);

    // A sequence out of turn would be an invalid message; this edit is refused as stale instead,
    // because it belongs to the generation from before the undo. Nothing is marked as unconfirmed,
    // so the page may go on typing.
    EXPECT_EQ(harness.post(second).value(QStringLiteral("error")).toString(),
              probeText(WebVisualProbeError::Case::staleMessage));
    EXPECT_FALSE(controller.hasUnconfirmedInput());
    const QVariantMap again = typing();
    EXPECT_EQ(again.value(QStringLiteral("sequence")), QVariant(QStringLiteral("1")));
    EXPECT_EQ(harness.post(again).value(QStringLiteral("accepted")), QVariant(true));
    EXPECT_EQ(controller.session().buffer.documentBufferText(), QStringLiteral("Alpha! one.\n"));
}

TEST(WebVisualHistoryStep, AStepWhileAnotherWaitsIsRefusedAndTheFirstAnswersWhenItEnds)
{
    WebProbeHarness harness(
        editedSession(QStringLiteral("Alpha one.\n"), {{QStringLiteral("one"), QStringLiteral("1")}}), false,
        QString::fromLatin1(WebProbeHarness::scriptedFolder));
    ASSERT_TRUE(harness.waitUntilReady());
    const WebVisualEditingController& controller = harness.controller();
    // The answer to the freeze is a promise held open until finishFreeze is called, so the first
    // undo stays suspended for as long as the test needs.
    harness.script(QStringLiteral("freezeHistory"),
                   QStringLiteral("() => new Promise((resolve) => { scripted.frozen = true; "
                                  "scripted.finishFreeze = () => resolve(scripted.audit()); })"));
    harness.clearCalls();

    // send() returns without waiting for the reply; post() would wait for an answer that cannot
    // come yet.
    const qint64 first = harness.send(historyMessage(harness, QStringLiteral("undo")));
    // Waits until the freeze has reached the page, so the first step is under way when the second
    // request arrives.
    ASSERT_TRUE(harness.waitFor([&] { return harness.calledMethods() == QStringList{"freezeHistory"}; }));
    EXPECT_TRUE(controller.historyOperation());
    const QVariantMap second = harness.post(historyMessage(harness, QStringLiteral("undo")));
    EXPECT_EQ(second.value(QStringLiteral("error")).toString(), QStringLiteral("请完成输入法组词和文稿确认后再继续。"));
    // Still one freeze: the second request was turned down before it got to the page, so it cannot
    // disturb the barrier of the first.
    EXPECT_EQ(harness.calledMethods(), QStringList{"freezeHistory"});
    EXPECT_FALSE(harness.hasReply(first));
    // The refusal concerns the second request alone: nothing is marked as unconfirmed.
    EXPECT_FALSE(controller.hasUnconfirmedInput());

    harness.evaluate(QStringLiteral("scripted.finishFreeze(); true"));
    const std::optional<QVariantMap> reply = harness.waitForReply(first);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->value(QStringLiteral("accepted")), QVariant(true));
    EXPECT_EQ(controller.session().buffer.documentBufferText(), QStringLiteral("Alpha one.\n"));
    EXPECT_EQ(harness.calledMethods(), (QStringList{"freezeHistory", "applyHistory", "resumeHistory"}));
}

TEST(WebVisualHistoryStep, APageThatIsNotReadyIsOnlyResumed)
{
    WebProbeHarness harness(
        editedSession(QStringLiteral("Alpha one.\n"), {{QStringLiteral("one"), QStringLiteral("1")}}), false,
        QString::fromLatin1(WebProbeHarness::scriptedFolder));
    ASSERT_TRUE(harness.waitUntilReady());
    WebVisualEditingController& controller = harness.controller();
    // Makes the controller not ready while the scripted page itself still runs and can record
    // calls.
    controller.handleNavigationFailure(QStringLiteral("gone"));
    ASSERT_FALSE(controller.isReady());
    const MarkdownVisualProjection projection = controller.projection();
    harness.clearCalls();

    const std::shared_ptr<StepOutcome> outcome = startStep(controller, true);
    ASSERT_TRUE(harness.waitFor([&] { return outcome->done; }));
    EXPECT_EQ(outcome->error, probeText(WebVisualProbeError::Case::unavailable));
    // The step ends before the freeze, so the source keeps its "1" and the projection stays the
    // same.
    EXPECT_EQ(harness.calledMethods(), QStringList{"resume"});
    EXPECT_EQ(controller.session().buffer.documentBufferText(), QStringLiteral("Alpha 1.\n"));
    EXPECT_TRUE(controller.projection() == projection);
    EXPECT_FALSE(controller.historyOperation());
}

} // namespace
} // namespace lumaroo
