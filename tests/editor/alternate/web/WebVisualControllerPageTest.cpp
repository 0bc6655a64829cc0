// The controller against the scripted page through the real channel: loading, the page's state in its replies,
// calls into the page with their timings, and what ends a call the page never answers.

#include "editor/alternate/web/WebProbeHarness.h"

#include "editor/alternate/DirectEditingSteps.h"
#include "editor/alternate/WebVisualProbeError.h"
#include "editor/alternate/WebVisualProbePage.h"
#include "editor/alternate/WebVisualProbeWebView.h"

#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineScriptCollection>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::WebProbeHarness;
using Case = WebVisualProbeError::Case;
using Dictionary = WebVisualEditingController::Dictionary;

// An empty optional is unequal to any error, so a single EXPECT_EQ on the result checks both that
// the call failed and with which error.
std::optional<WebVisualProbeError> probeError(const std::exception_ptr& failure)
{
    return test::as<WebVisualProbeError>(failure);
}

// The well-behaved page's state, with the given fields replaced by script expressions.
QString stateWith(const QString& fields)
{
    // The fields are pasted in as script, so "pending: 2" gives () => scripted.state({pending: 2})
    // and an empty string gives the plain state. Being a function, it is evaluated when the page
    // answers, and a field such as scripted.documentID.toLowerCase() reads the page's values of
    // that moment.
    return QStringLiteral("() => scripted.state({%1})").arg(fields);
}

TEST(WebVisualControllerPage, LoadsTheDocumentAndBecomesReady)
{
    WebProbeHarness harness(QStringLiteral("# Title\n\nSome **bold** text\n"));
    ASSERT_TRUE(harness.waitUntilReady()) << harness.controller().lastError().value_or(QString()).toStdString();
    const WebVisualEditingController& controller = harness.controller();
    EXPECT_FALSE(controller.lastError());
    EXPECT_EQ(controller.nextSequence(), 1u);
    EXPECT_FALSE(controller.hasUnconfirmedInput());
    EXPECT_FALSE(controller.canUndo());
    const QVariantList calls = harness.calls();
    // Becoming ready takes exactly one call into the page, the load; a second one would mean the
    // document was sent twice.
    ASSERT_EQ(calls.size(), 1);
    const QVariantMap load = calls.first().toMap();
    EXPECT_EQ(load.value(QStringLiteral("method")).toString(), QStringLiteral("load"));
    const QVariantMap payload = load.value(QStringLiteral("argument")).toMap();
    EXPECT_EQ(payload.value(QStringLiteral("documentID")).toString(), controller.documentIDText());
    // The id travels as upper-case text, while QUuid writes lower case by itself. The next check
    // parses it back to show that it still names the session's document.
    EXPECT_EQ(controller.documentIDText(), controller.documentIDText().toUpper());
    EXPECT_EQ(QUuid::fromString(controller.documentIDText()), controller.session().documentID());
    EXPECT_EQ(payload.value(QStringLiteral("generation")).toString(), controller.generation());
    EXPECT_EQ(payload.value(QStringLiteral("revision")).toString(), QStringLiteral("0"));
    // Compared as a QVariant and not through toBool(), which would also give false for a field
    // that is missing.
    EXPECT_EQ(payload.value(QStringLiteral("discardUnconfirmed")), QVariant(false));
    EXPECT_EQ(payload.value(QStringLiteral("blocks")).toList().size(), controller.projection().blocks.size());
    EXPECT_EQ(harness.evaluate(QStringLiteral("scripted.displayText()")).toString(),
              QString(controller.projection().displayText));
}

TEST(WebVisualControllerPage, EachReloadStartsANewGeneration)
{
    WebProbeHarness harness(QStringLiteral("text\n"));
    ASSERT_TRUE(harness.waitUntilReady());
    WebVisualEditingController& controller = harness.controller();
    const QString first = controller.generation();
    test::run(controller.reloadPage(false));
    EXPECT_TRUE(controller.isReady());
    EXPECT_NE(controller.generation(), first);
    // Parsing the generation and writing it again must give the same text, which pins its form: a
    // UUID in upper case without braces.
    EXPECT_EQ(controller.generation(),
              QUuid::fromString(controller.generation()).toString(QUuid::WithoutBraces).toUpper());
    // The old generation's answers no longer fit: a page still on it is stale.
    harness.script(QStringLiteral("resume"),
                   stateWith(QStringLiteral("generation: %1").arg(test::scriptLiteral(first))));
    // invokePageMethod only brings the reply back; whether it fits the current generation is
    // decided in applyPageState, so the stale answer gets this far without an error.
    const Dictionary reply = test::run(controller.invokePageMethod(QStringLiteral("resume"), {}));
    // applyPageState throws directly instead of returning a task, so its exception is caught here
    // by hand. A null pointer means that nothing was thrown.
    const std::exception_ptr failure = [&] {
        try {
            controller.applyPageState(reply);
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    }();
    EXPECT_EQ(probeError(failure), WebVisualProbeError(Case::staleMessage));
}

// The expected flags and selection count for accepted rows only; a refused row is checked against
// the state adopted before it. That is why rows with accepted set to false leave the rest at the
// defaults.
struct StateRow {
    const char* name;
    QString fields; // replaced in the well-behaved state, as script
    bool accepted;
    bool pending = false;
    bool composing = false;
    bool unconfirmed = false;
    ProjectionRange selection{};
};

// A reply's state goes through the channel and is adopted whole, or refused as stale with nothing adopted.
TEST(WebVisualControllerPage, AdoptsAReplysStateOnlyWhenEveryFieldHolds)
{
    WebProbeHarness harness(QStringLiteral("some text here\n"));
    ASSERT_TRUE(harness.waitUntilReady());
    WebVisualEditingController& controller = harness.controller();
    // Kinds are strict: pending takes whole numbers from 0 but no Boolean or text, and composing
    // takes a Boolean but not 1. Revision and documentID must match as text, so "00", "+0" and "
    // 0" are refused although each could be parsed as zero, and so is the right id in lower case.
    // A selection is not measured against the text: {300, 4} is adopted although the document has
    // only 15 characters.
    const StateRow rows[] = {
        {"as loaded", QString(), true},
        {"pending 0", QStringLiteral("pending: 0"), true},
        {"pending 2", QStringLiteral("pending: 2"), true, true},
        {"pending 2.0", QStringLiteral("pending: 2.0"), true, true},
        {"pending true", QStringLiteral("pending: true"), false},
        {"pending 1.5", QStringLiteral("pending: 1.5"), false},
        {"pending -1", QStringLiteral("pending: -1"), false},
        {"pending \"1\"", QStringLiteral("pending: \"1\""), false},
        {"pending absent", QStringLiteral("pending: undefined"), false},
        {"composing", QStringLiteral("composing: true"), true, false, true},
        {"composing 1", QStringLiteral("composing: 1"), false},
        {"unconfirmed", QStringLiteral("unconfirmed: true"), true, false, false, true},
        {"unconfirmed null", QStringLiteral("unconfirmed: null"), false},
        {"selection", QStringLiteral("selection: {location: 3, length: 4}"), true, false, false, false, {3, 4}},
        {"selection beyond the text",
         QStringLiteral("selection: {location: 300, length: 4}"),
         true,
         false,
         false,
         false,
         {300, 4}},
        {"selection without length", QStringLiteral("selection: {location: 3}"), false},
        {"selection negative", QStringLiteral("selection: {location: -3, length: 1}"), false},
        {"revision 0", QStringLiteral("revision: \"0\""), true},
        {"revision \" 0\"", QStringLiteral("revision: \" 0\""), false},
        {"revision \"00\"", QStringLiteral("revision: \"00\""), false},
        {"revision \"+0\"", QStringLiteral("revision: \"+0\""), false},
        {"revision number", QStringLiteral("revision: 0"), false},
        {"documentID lower case", QStringLiteral("documentID: scripted.documentID.toLowerCase()"), false},
        {"documentID with braces", QStringLiteral("documentID: \"{\" + scripted.documentID + \"}\""), false},
        {"documentID absent", QStringLiteral("documentID: undefined"), false},
        {"generation another", QStringLiteral("generation: \"0\""), false},
    };
    for (const StateRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from the well-behaved state, with something that must change to show adoption.
        harness.evaluate(QStringLiteral("scripted.selection = {location: 1, length: 1}; true"));
        harness.unscript(QStringLiteral("resume"));
        harness.script(QStringLiteral("resume"), stateWith(QString()));
        // Adopting the plain state first clears what the row before may have left, such as
        // composing, and sets the selection to {1, 1}. Without it a refused row could not show
        // that nothing was adopted.
        controller.applyPageState(test::run(controller.invokePageMethod(QStringLiteral("resume"), {})));
        harness.script(QStringLiteral("resume"), stateWith(row.fields));
        const Dictionary reply = test::run(controller.invokePageMethod(QStringLiteral("resume"), {}));
        int changes = 0;
        // Connected only after the plain state was adopted and the reply fetched, so the count
        // covers the one applyPageState call below.
        const QMetaObject::Connection counting =
            QObject::connect(&controller, &WebVisualEditingController::changed, [&changes] { ++changes; });
        std::optional<WebVisualProbeError> refusal;
        try {
            controller.applyPageState(reply);
        } catch (const WebVisualProbeError& error) {
            refusal = error;
        }
        // The slot holds a reference to this round's counter, which is gone in the next round,
        // while the controller lives on and would still call it.
        QObject::disconnect(counting);
        if (row.accepted) {
            EXPECT_FALSE(refusal);
            // One signal for the whole state, not one for each field. The row "as loaded" repeats
            // the state already adopted and still expects it, so adoption itself is announced, not
            // a difference.
            EXPECT_EQ(changes, 1);
            EXPECT_EQ(controller.hasPendingInput(), row.pending);
            EXPECT_EQ(controller.isComposing(), row.composing);
            EXPECT_EQ(controller.hasUnconfirmedInput(), row.unconfirmed);
            // Rows about other fields keep the page's own selection, set to {1, 1} above, so their
            // selection column is ignored.
            const ProjectionRange selection =
                row.fields.startsWith(QStringLiteral("selection")) ? row.selection : ProjectionRange{1, 1};
            EXPECT_EQ(controller.displaySelection(), selection);
        } else {
            EXPECT_EQ(refusal, WebVisualProbeError(Case::staleMessage));
            EXPECT_EQ(changes, 0);
            EXPECT_FALSE(controller.hasPendingInput());
            EXPECT_FALSE(controller.isComposing());
            EXPECT_FALSE(controller.hasUnconfirmedInput());
            EXPECT_EQ(controller.displaySelection(), (ProjectionRange{1, 1}));
        }
    }
}

// One answer to the load call and how the load must end; an empty failure means that the page
// becomes ready.
struct LoadRow {
    const char* name;
    QString markdown;
    QString reply; // a function of the load payload, as script
    std::optional<Case> failure;
};

// Only a page that shows exactly the projection's display text is ready; a failed load leaves it not ready.
TEST(WebVisualControllerPage, LoadsOnlyWhatThePageShowsExactly)
{
    // The first two rows answer with text that looks the same but differs in its characters: NFC
    // joins e and U+0301 into one character, and "\r\n" replaces "\n". Both count as inconsistent,
    // as does a domConsistent that is the text "true". The stale row shows the right text, yet
    // fails as stale because of its generation. An answer that is no object at all is an invalid
    // message. The last row shows that decomposed text comes back through the channel unchanged.
    const LoadRow rows[] = {
        {"normalisation", QStringLiteral("Cafe\u0301 au lait\n"),
         QStringLiteral("(argument) => scripted.state({domConsistent: true, "
                        "displayText: scripted.displayText().normalize(\"NFC\")})"),
         Case::inconsistentProjection},
        {"line ending", QStringLiteral("one\n\ntwo\n"),
         QStringLiteral("(argument) => scripted.state({domConsistent: true, "
                        "displayText: scripted.displayText().replaceAll(\"\\n\", \"\\r\\n\")})"),
         Case::inconsistentProjection},
        {"not consistent", QStringLiteral("one\n"),
         QStringLiteral("(argument) => scripted.state({domConsistent: false, displayText: scripted.displayText()})"),
         Case::inconsistentProjection},
        {"consistent as text", QStringLiteral("one\n"),
         QStringLiteral("(argument) => scripted.state({domConsistent: \"true\", displayText: scripted.displayText()})"),
         Case::inconsistentProjection},
        {"no display text", QStringLiteral("one\n"),
         QStringLiteral("(argument) => scripted.state({domConsistent: true})"), Case::inconsistentProjection},
        {"stale state", QStringLiteral("one\n"),
         QStringLiteral("(argument) => scripted.state({generation: \"x\", domConsistent: true, "
                        "displayText: scripted.displayText()})"),
         Case::staleMessage},
        {"not a dictionary", QStringLiteral("one\n"), QStringLiteral("(argument) => [1, 2]"), Case::invalidMessage},
        {"nothing", QStringLiteral("one\n"), QStringLiteral("(argument) => undefined"), Case::invalidMessage},
        {"exact", QStringLiteral("Cafe\u0301 au lait\n"),
         QStringLiteral("(argument) => scripted.state({domConsistent: true, displayText: scripted.displayText()})"),
         std::nullopt},
    };
    for (const LoadRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new page for each row, because a failed load leaves the controller not ready. The
        // first load gets the well-behaved answer; only the reload below gets the scripted one.
        WebProbeHarness harness(row.markdown);
        ASSERT_TRUE(harness.waitUntilReady());
        WebVisualEditingController& controller = harness.controller();
        // The page still keeps the document it is sent; only its answer is scripted.
        harness.script(
            QStringLiteral("load"),
            QStringLiteral("(argument) => { scripted.documentID = argument.documentID; scripted.generation = "
                           "argument.generation; scripted.revision = argument.revision; scripted.selection "
                           "= argument.selection; scripted.blocks = argument.blocks; return (%1)(argument); }")
                .arg(row.reply));
        // failureOf gives a null pointer when the load succeeds, which the last row relies on.
        const std::exception_ptr failure = test::failureOf(controller.reloadPage(false));
        if (row.failure) {
            EXPECT_EQ(probeError(failure), WebVisualProbeError(*row.failure));
            // The controller was ready before this reload, so the failure must take that back and
            // not merely leave a flag unset.
            EXPECT_FALSE(controller.isReady());
        } else {
            EXPECT_FALSE(failure);
            EXPECT_TRUE(controller.isReady());
        }
    }
}

// What the page's own load leaves: a page that never loads, and a page whose first answer does not fit.
TEST(WebVisualControllerPage, ShowsWhyThePageDidNotBecomeReady)
{
    {
        WebProbeHarness missing(MarkdownEditingSession::untitled(QUuid::createUuid(), QStringLiteral("text\n")), false,
                                QStringLiteral(":/NoSuchProbeFolder"));
        // Read before waiting, to show below that even a load that fails moves on to a new
        // generation.
        const QString generation = missing.controller().generation();
        EXPECT_FALSE(missing.waitUntilReady());
        EXPECT_TRUE(missing.controller().lastError());
        EXPECT_NE(missing.controller().generation(), generation);
        EXPECT_FALSE(missing.controller().canUndo());
    }
    WebProbeHarness harness(QStringLiteral("text\n"));
    ASSERT_TRUE(harness.waitUntilReady());
    // The next load of the page answers in a generation of its own; the reload that follows the navigation fails.
    harness.probe().page()->scripts().insert([] {
        QWebEngineScript stale;
        stale.setName(QStringLiteral("stale-load"));
        // Script worlds do not share their globals, so this has to be the world in which
        // globalThis.scripted lives.
        stale.setWorldId(QWebEngineScript::ApplicationWorld);
        // Runs once the document is parsed: late enough for the page's scripted object to exist,
        // and early enough to replace its answer before the controller's load reaches it.
        stale.setInjectionPoint(QWebEngineScript::DocumentReady);
        stale.setSourceCode(
            QStringLiteral("globalThis.scripted.replies.load = () => globalThis.scripted.state({generation: "
                           "\"elsewhere\", domConsistent: true, displayText: \"\"});"));
        return stale;
    }());
    // Reloads through the browser and not through reloadPage, so no caller is waiting for a task
    // that could carry the error. It has to show up in lastError instead.
    harness.probe().page()->triggerAction(QWebEnginePage::Reload);
    ASSERT_TRUE(harness.waitFor([&] { return harness.controller().lastError().has_value(); }));
    EXPECT_EQ(harness.controller().lastError(), WebVisualProbeError(Case::staleMessage).errorDescription());
    EXPECT_FALSE(harness.controller().isReady());
}

TEST(WebVisualControllerPage, SendsAnEmptyDocumentAndAnUnmappableSelectionAsTheStart)
{
    struct Row {
        const char* name;
        QString markdown;
        DocumentTextRange selection;
        QVariantMap expected;
    };
    const auto range = [](qlonglong location, qlonglong length) {
        return QVariantMap{{QStringLiteral("location"), location}, {QStringLiteral("length"), length}};
    };
    // A selection that does not fit the text is not cut to it: "abc\n" has 4 characters, so {2,
    // 10} would end at 12 and becomes {0, 0}, not {2, 2}. Selections are sent in display
    // positions: {0, 6} covers "# Head" in the Markdown, of which the page shows the 4 characters
    // "Head", hence {0, 4}.
    const Row rows[] = {
        {"empty document", QString(), {0, 0}, range(0, 0)},
        {"past the end", QStringLiteral("abc\n"), {40, 0}, range(0, 0)},
        {"end past the end", QStringLiteral("abc\n"), {2, 10}, range(0, 0)},
        {"inside the text", QStringLiteral("abc\n"), {1, 2}, range(1, 2)},
        {"over the syntax", QStringLiteral("# Head\n"), {0, 6}, range(0, 4)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MarkdownEditingSession session = MarkdownEditingSession::untitled(QUuid::createUuid(), row.markdown);
        // Has to be set before the session is moved into the harness, because the first load
        // already sends it.
        session.selection = row.selection;
        WebProbeHarness harness(std::move(session), false, QString::fromLatin1(WebProbeHarness::scriptedFolder));
        ASSERT_TRUE(harness.waitUntilReady());
        // value(0) gives an empty QVariant when there was no call, so the comparison fails instead
        // of the list being read out of bounds.
        const QVariantMap payload = harness.calls().value(0).toMap().value(QStringLiteral("argument")).toMap();
        EXPECT_EQ(payload.value(QStringLiteral("selection")).toMap(), row.expected);
        EXPECT_EQ(harness.controller().makeLoadPayload().value(QStringLiteral("selection")).toMap(), row.expected);
    }
}

// Undo and redo are offered only while the page is ready and holds nothing of its own, and the history has a group.
TEST(WebVisualControllerPage, OffersUndoAndRedoOnlyWhileThePageIsSettled)
{
    MarkdownEditingSession session = MarkdownEditingSession::untitled(QUuid::createUuid(), QStringLiteral("abc\n"));
    // Inserts "d" at 3, turning "abc" into "abcd" and moving the caret from 3 to 4. This gives the
    // session something to undo before a controller takes it over.
    session.applySessionEdit(
        DirectEditingSteps::transaction(session, DocumentTextPatch{{3, 0}, QString(), QStringLiteral("d")},
                                        TextRange{3, 0}, TextRange{4, 0}, DocumentEditOrigin::visual));
    WebProbeHarness harness(std::move(session), false, QString::fromLatin1(WebProbeHarness::scriptedFolder));
    WebVisualEditingController& controller = harness.controller();
    // The history already has a group here, so only the page not being ready can hold undo back.
    EXPECT_FALSE(controller.canUndo());
    ASSERT_TRUE(harness.waitUntilReady());
    EXPECT_TRUE(controller.canUndo());
    EXPECT_FALSE(controller.canRedo());
    for (const QString& held :
         {QStringLiteral("composing: true"), QStringLiteral("pending: 1"), QStringLiteral("unconfirmed: true")}) {
        SCOPED_TRACE(held.toStdString());
        harness.script(QStringLiteral("resume"), stateWith(held));
        controller.applyPageState(test::run(controller.invokePageMethod(QStringLiteral("resume"), {})));
        EXPECT_FALSE(controller.canUndo());
        // Going back to the plain state shows that undo returns by itself, and lets the next round
        // start from a settled page, so each held state is tested alone.
        harness.script(QStringLiteral("resume"), stateWith(QString()));
        controller.applyPageState(test::run(controller.invokePageMethod(QStringLiteral("resume"), {})));
        EXPECT_TRUE(controller.canUndo());
    }
}

TEST(WebVisualControllerPage, TimesEachCallAndTheTimeSpentInThePage)
{
    WebProbeHarness harness(QStringLiteral("text\n"), true);
    ASSERT_TRUE(harness.waitUntilReady());
    WebVisualEditingController& controller = harness.controller();
    // The load made while the page became ready is timed like any other call, under "invoke." and
    // the method's name.
    ASSERT_EQ(controller.lastBridgeTimings().size(), 1);
    EXPECT_EQ(controller.lastBridgeTimings().first().name, QStringLiteral("invoke.load"));
    EXPECT_TRUE(controller.lastBridgeTimings().first().javaScriptMilliseconds);
    // Clears the load's entry, so the counts below start from 0.
    controller.clearBridgeTimings();

    // A bare number: the wrapper still measured it, but it is no reply.
    harness.script(QStringLiteral("resume"), QStringLiteral("42"));
    EXPECT_EQ(probeError(test::failureOf(controller.invokePageMethod(QStringLiteral("resume"), {}))),
              WebVisualProbeError(Case::invalidMessage));
    ASSERT_EQ(controller.lastBridgeTimings().size(), 1);
    // A copy, because the calls further down add to the list this entry comes from.
    const WebVisualEditingController::BridgeTiming timing = controller.lastBridgeTimings().first();
    EXPECT_EQ(timing.name, QStringLiteral("invoke.resume"));
    ASSERT_TRUE(timing.javaScriptMilliseconds);
    ASSERT_TRUE(timing.residualMilliseconds);
    EXPECT_GE(*timing.javaScriptMilliseconds, 0);
    // The residual is what the wall time leaves after the page's own share: 5 ms in all with 2 ms
    // in the page would leave 3 ms.
    EXPECT_DOUBLE_EQ(*timing.residualMilliseconds, timing.wallMilliseconds - *timing.javaScriptMilliseconds);

    // A method that throws: the engine's message, and a timing without the page's own time.
    harness.script(QStringLiteral("resume"), QStringLiteral("() => { throw new Error(\"page broke\"); }"));
    EXPECT_EQ(probeError(test::failureOf(controller.invokePageMethod(QStringLiteral("resume"), {}))),
              WebVisualProbeError::javascript(QStringLiteral("page broke")));
    // A call that fails is recorded too, after the one before it, but a throwing method gives no
    // page time, and without that there is no residual either.
    ASSERT_EQ(controller.lastBridgeTimings().size(), 2);
    EXPECT_FALSE(controller.lastBridgeTimings().last().javaScriptMilliseconds);
    EXPECT_FALSE(controller.lastBridgeTimings().last().residualMilliseconds);

    // Without timings nothing is recorded and the value comes back as it is.
    controller.setCollectsOperationTimings(false);
    // The promise is awaited: the reply is the object it resolves to. With timings off no
    // wrapper's measurement may show up in it either.
    harness.script(QStringLiteral("resume"), QStringLiteral("() => Promise.resolve({done: true})"));
    EXPECT_EQ(test::run(controller.invokePageMethod(QStringLiteral("resume"), {})),
              (Dictionary{{QStringLiteral("done"), true}}));
    // Switching timings off keeps the two entries already recorded and adds none for this call.
    EXPECT_EQ(controller.lastBridgeTimings().size(), 2);
}

TEST(WebVisualControllerPage, PassesArgumentsAsTheyAreAndRejectsNamesThatAreNotNames)
{
    WebProbeHarness harness(QStringLiteral("text\n"));
    ASSERT_TRUE(harness.waitUntilReady());
    WebVisualEditingController& controller = harness.controller();
    // Characters that would end or change a script string if the text were pasted into source:
    // both kinds of quoting, a backslash, U+2028, a closing script tag and a template placeholder.
    // The text must come back unchanged.
    const QString awkward = QStringLiteral("quote \" backslash \\ line\u2028end </script> ${x} `tick`");
    // The keys of the map become the names the expression uses, so [text, count, flag, nested]
    // hands each value straight back.
    const QVariant echoed = test::run(controller.evaluateBridgeCall(
        QStringLiteral("[text, count, flag, nested]"),
        {{QStringLiteral("text"), awkward},
         {QStringLiteral("count"), 3},
         {QStringLiteral("flag"), true},
         {QStringLiteral("nested"), QVariantMap{{QStringLiteral("a"), QVariantList{1, QStringLiteral("b")}}}}},
        QStringLiteral("echo")));
    const QVariantList values = echoed.toList();
    ASSERT_EQ(values.size(), 4);
    EXPECT_EQ(values[0].toString(), awkward);
    EXPECT_EQ(values[1].toInt(), 3);
    EXPECT_EQ(values[2], QVariant(true));
    EXPECT_EQ(values[3].toMap().value(QStringLiteral("a")).toList().value(1).toString(), QStringLiteral("b"));

    // Counted beforehand, to show after the loop that the refused names caused no call of a page
    // method.
    const qsizetype callsBefore = harness.calls().size();
    // Script, a name ending in a line break (which "$" of a pattern lets through), a leading digit, nothing at all
    // and a letter beyond ASCII.
    for (const QString& name : {QStringLiteral("a) => 0; globalThis.injected = (b"), QStringLiteral("a\n"),
                                QStringLiteral("1a"), QString(), QStringLiteral("\u00e9")}) {
        EXPECT_EQ(probeError(test::failureOf(
                      controller.evaluateBridgeCall(QStringLiteral("1"), {{name, 1}}, QStringLiteral("x")))),
                  WebVisualProbeError(Case::invalidMessage))
            << name.toStdString();
    }
    // The first name would close a parameter list and set this global if it were pasted into the
    // script. It is still undefined, so the name was refused before it could run.
    EXPECT_EQ(harness.evaluate(QStringLiteral("globalThis.injected === undefined")), QVariant(true));
    EXPECT_EQ(harness.calls().size(), callsBefore);
}

TEST(WebVisualControllerPage, ACallWithoutAViewIsUnavailable)
{
    // Built directly, without the harness, so no web view is attached to it.
    WebVisualEditingController controller(MarkdownEditingSession::untitled(QUuid::createUuid(), QStringLiteral("x")),
                                          QUrl(QStringLiteral("lumaroo-visual:/")));
    const std::optional<WebVisualProbeError> error =
        probeError(test::failureOf(controller.invokePageMethod(QStringLiteral("load"), {})));
    EXPECT_EQ(error, WebVisualProbeError(Case::unavailable));
    // Falls back to an empty text, so a missing error fails the comparison instead of an empty
    // optional being read.
    EXPECT_EQ(error ? error->errorDescription() : QString(), QStringLiteral("ProseMirror 原型尚未就绪。"));
    EXPECT_EQ(probeError(test::failureOf(controller.reloadPage(false))), WebVisualProbeError(Case::unavailable));
    EXPECT_FALSE(controller.isReady());
    EXPECT_TRUE(controller.lastBridgeTimings().isEmpty());
}

// A call the page never answers fails once the page it was made to is gone: reloaded, or its view destroyed.
TEST(WebVisualControllerPage, FailsACallThePageCanNoLongerAnswer)
{
    for (const bool reload : {true, false}) {
        SCOPED_TRACE(reload ? "reloaded" : "view destroyed");
        WebProbeHarness harness(QStringLiteral("text\n"));
        ASSERT_TRUE(harness.waitUntilReady());
        WebVisualEditingController& controller = harness.controller();
        // This promise never settles, so only the loss of the page can end the call.
        harness.script(QStringLiteral("resume"), QStringLiteral("() => new Promise(() => {})"));
        // Three states: empty while the call is still waiting, a null pointer after success, and
        // an exception after failure. A bare exception_ptr could not tell waiting from success.
        std::optional<std::exception_ptr> outcome;
        bool succeeded = false;
        // The lambda captures nothing and takes its references as parameters. Captures would live
        // in the lambda object, a temporary that is gone at the end of this statement, while the
        // coroutine resumes much later; parameters are kept in the coroutine's own frame. The
        // returned task is dropped: QCoro starts it at once and lets it run on without its handle.
        // The locals it refers to must therefore outlive the call, which the waits below see to.
        [](WebVisualEditingController& visual, std::optional<std::exception_ptr>& result, bool& ok) -> QCoro::Task<> {
            try {
                co_await visual.invokePageMethod(QStringLiteral("resume"), {});
                ok = true;
                result = std::exception_ptr();
            } catch (...) {
                result = std::current_exception();
            }
        }(controller, outcome, succeeded);
        // The page must have received the call before it is taken away, otherwise the test would
        // cover a call that was never delivered.
        ASSERT_TRUE(harness.waitFor([&] { return harness.calledMethods().contains(QStringLiteral("resume")); }));
        EXPECT_FALSE(outcome);
        if (reload) {
            // The navigation replaces the page's script state, and the unsettled promise goes with
            // it.
            harness.probe().page()->triggerAction(QWebEnginePage::Reload);
            ASSERT_TRUE(harness.waitFor([&] { return outcome.has_value(); }));
            EXPECT_FALSE(succeeded);
            EXPECT_EQ(probeError(*outcome), WebVisualProbeError(Case::unavailable));
            // The reloaded page is loaded again, in a new generation.
            ASSERT_TRUE(harness.waitFor([&] { return controller.isReady(); }));
        } else {
            // The view is destroyed behind the controller's back. The waiting call must end with
            // the same error as after a reload, and webView() must give nullptr afterwards, not a
            // dangling pointer.
            delete harness.probe().webView();
            ASSERT_TRUE(harness.waitFor([&] { return outcome.has_value(); }));
            EXPECT_FALSE(succeeded);
            EXPECT_EQ(probeError(*outcome), WebVisualProbeError(Case::unavailable));
            EXPECT_EQ(controller.webView(), nullptr);
        }
    }
}

} // namespace
} // namespace lumaroo
