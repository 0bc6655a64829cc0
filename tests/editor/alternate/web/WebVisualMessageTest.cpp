// The page's messages through the real channel, posted by the scripted page: who may speak, what each kind changes
// and that every message gets its one reply.

#include "editor/alternate/web/WebProbeHarness.h"

#include "editor/alternate/WebVisualMessageHandler.h"
#include "editor/alternate/WebVisualProbeError.h"
#include "editor/alternate/WebVisualProbeWebView.h"

#include <QSignalSpy>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace lumaroo {
namespace {

using test::WebProbeHarness;
using Range = WebVisualEditingController::Range;

// Two blocks, a heading and a paragraph; the tests below rely on " paragraph" being found in the
// displayed text and on the session starting at revision 0.
const QString document = QStringLiteral("# Title\n\nFirst paragraph.\n");

// Expected errors are built from the error type itself, so the checks follow its wording instead
// of repeating it.
QString probeText(WebVisualProbeError::Case errorCase)
{
    return WebVisualProbeError(errorCase).errorDescription();
}

// Nothing is checked here on purpose: a test can also send a range that is not valid, such as
// location -1.
QVariantMap rangeObject(qint64 location, qint64 length)
{
    return {{QStringLiteral("location"), location}, {QStringLiteral("length"), length}};
}

// Works on its own copy of the body. A field already present is replaced, which is how a test puts
// a wrong documentID or generation into a good identity; a key can't be taken out this way, so
// tests that need one missing call remove themselves.
QVariantMap withFields(QVariantMap body, const QVariantMap& fields)
{
    for (auto field = fields.begin(); field != fields.end(); ++field)
        body.insert(field.key(), field.value());
    return body;
}

// Types "X" after "First", as the page would send it now.
QVariantMap typingMessage(const WebProbeHarness& harness)
{
    // Revision and sequence are read from the controller at the time of the call, so a message
    // built before another edit would be out of date. Build a new one for each send.
    const WebVisualEditingController& controller = harness.controller();
    // Ranges count in the displayed text, not in the Markdown source, so the place is looked up
    // there. The match begins at the space, so an empty range at it puts the "X" directly behind
    // "First".
    const qint64 at = QString(controller.projection().displayText).indexOf(QStringLiteral(" paragraph"));
    return withFields(harness.identity(QStringLiteral("edit")),
                      {{QStringLiteral("baseRevision"), controller.revisionText()},
                       {QStringLiteral("sequence"), QString::number(controller.nextSequence())},
                       {QStringLiteral("range"), rangeObject(at, 0)},
                       {QStringLiteral("expected"), QString()},
                       {QStringLiteral("replacement"), QStringLiteral("X")},
                       {QStringLiteral("selectionBefore"), rangeObject(at, 0)},
                       {QStringLiteral("selectionAfter"), rangeObject(at + 1, 0)},
                       {QStringLiteral("blockID"), 2},
                       {QStringLiteral("origin"), QStringLiteral("visual")}});
}

// What a message may change on the controller besides the document.
struct Flags {
    bool composing = false;
    bool pending = false;
    bool unconfirmed = false;
    bool barrier = false;
    Range selection;
    std::optional<QString> lastError;
    // Compares member by member, so a field added to the struct is compared too, provided flagsOf
    // fills it.
    bool operator==(const Flags&) const = default;
};

// The values are matched to the members by position. Four neighbouring ones are Booleans, so
// swapping two would still compile and only mislabel what is compared; keep this order the same as
// in the struct.
Flags flagsOf(const WebVisualEditingController& controller)
{
    return {controller.isComposing(),        controller.hasPendingInput(),  controller.hasUnconfirmedInput(),
            controller.contentBarrierHeld(), controller.displaySelection(), controller.lastError()};
}

// Each test gets its own harness, and with it a new controller and page, so no flags or revisions
// carry over from one test to the next.
class WebVisualMessage : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test posts to a page
    // that never became ready.
    void SetUp() override { ASSERT_TRUE(harness.waitUntilReady()); }

    WebVisualEditingController& controller() const { return harness.controller(); }
    QVariantMap post(const QVariantMap& body) const { return harness.post(body); }
    // Takes the identity anew for each message, so it fits the load that is current when the
    // message is sent. Tests that need an older identity keep one and use the other overload.
    QVariantMap post(const QString& kind, const QVariantMap& fields) const
    {
        return harness.post(withFields(harness.identity(kind), fields));
    }

    WebProbeHarness harness{document};
};

// Each case takes a ping that would be accepted and spoils one thing about it: its identity, its
// shape or the handler it comes through. The ping sent at the end shows that the refusals came
// from that one change and not from the ping itself.
TEST_F(WebVisualMessage, AMessageNotFromThisPageIsStaleAndChangesNothing)
{
    // A second live page with a handler of its own, so that a message can carry the right identity
    // and still come from the wrong place.
    WebProbeHarness other{document};
    ASSERT_TRUE(other.waitUntilReady());
    const QVariantMap ping = harness.identity(QStringLiteral("benchmarkPing"));
    const QString stale = probeText(WebVisualProbeError::Case::staleMessage);
    struct Case {
        const char* name;
        // A function rather than a finished reply: the message must be sent inside the loop, after
        // the flags have been recorded.
        std::function<QVariantMap()> reply;
    };
    const Case cases[] = {
        {"a documentID in lower case",
         [&] {
             // The identity is compared as text, so the same id in another spelling does not
             // match.
             return post(withFields(ping, {{"documentID", controller().documentIDText().toLower()}}));
         }},
        {"a documentID with braces",
         [&] {
             return post(withFields(ping, {{"documentID", "{" + controller().documentIDText() + "}"}}));
         }},
        {"a generation the page never had",
         [&] {
             return post(withFields(ping, {{"generation", "X"}}));
         }},
        {"no generation",
         [&] {
             QVariantMap body = ping;
             body.remove(QStringLiteral("generation"));
             return post(body);
         }},
        {"a body that is no dictionary",
         [&] {
             // The page sends a bare string here, which the map-taking post can't do. The script
             // returns the message's number, and the reply is fetched by it; if none comes, the
             // empty map fails the comparison below.
             const qint64 number = harness.evaluate(QStringLiteral("scripted.send('ping')")).toLongLong();
             return harness.waitForReply(number).value_or(QVariantMap());
         }},
        {"another page's handler",
         [&] {
             QVariantMap reply;
             // Calls the controller directly, because the page can only speak through its own
             // handler. The callback holds a reference to a local, so this depends on a refusal
             // being answered before the call returns.
             controller().handleWebVisualMessage(ping, other.probe().messageHandler(),
                                                 [&reply](const QVariantMap& answer) { reply = answer; });
             return reply;
         }},
        {"no handler at all",
         [&] {
             QVariantMap reply;
             controller().handleWebVisualMessage(ping, nullptr,
                                                 [&reply](const QVariantMap& answer) { reply = answer; });
             return reply;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Flags before = flagsOf(controller());
        const QVariantMap reply = c.reply();
        // The whole map is compared, so an additional key in the refusal would fail as well.
        EXPECT_EQ(reply, (QVariantMap{{"accepted", false}, {"error", stale}}));
        EXPECT_TRUE(flagsOf(controller()) == before);
    }
    // The same ping, from the page itself, is answered.
    EXPECT_EQ(post(ping).value(QStringLiteral("accepted")), QVariant(true));
}

TEST_F(WebVisualMessage, AMessageOfAnEarlierLoadIsStale)
{
    // Taken before the reload. A state message that got through would count as composing and
    // pending, since both fields are missing, so the flags compared at the end would show it.
    const QVariantMap earlier = withFields(harness.identity(QStringLiteral("state")), {{"unconfirmed", false}});
    const QString generation = controller().generation();
    controller().handleNavigationFinished();
    // Being ready is not enough to wait for, as that may still be true from the first load; the
    // changed generation tells that the new one has taken over.
    ASSERT_TRUE(harness.waitFor([&] { return controller().isReady() && controller().generation() != generation; }));
    const Flags before = flagsOf(controller());
    EXPECT_EQ(post(earlier).value(QStringLiteral("error")).toString(),
              probeText(WebVisualProbeError::Case::staleMessage));
    EXPECT_TRUE(flagsOf(controller()) == before);
}

// The page's own navigation policy keeps it at its address, so the view is given another page to show.
TEST_F(WebVisualMessage, AMessageFromAPageAtAnotherAddressIsStale)
{
    WebVisualProbeWebView view;
    // The spy exists before the address is set, so the end of the load can't slip by unseen.
    QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
    view.page()->setUrl(QUrl(QStringLiteral("about:blank")));
    ASSERT_TRUE(loaded.wait(30000));
    // Built for the very page the view shows, so identity and handler both fit and the address is
    // the only thing wrong. It is declared after the view and so destroyed before it.
    WebVisualMessageHandler handler(&controller(), view.page());
    controller().setWebView(&view);
    const Flags before = flagsOf(controller());
    QVariantMap reply;
    controller().handleWebVisualMessage(harness.identity(QStringLiteral("benchmarkPing")), &handler,
                                        [&reply](const QVariantMap& answer) { reply = answer; });
    // The harness's own view is put back before the checks and before the local view and handler
    // go out of scope.
    controller().setWebView(harness.probe().webView());
    EXPECT_EQ(reply.value(QStringLiteral("error")).toString(), probeText(WebVisualProbeError::Case::staleMessage));
    EXPECT_TRUE(flagsOf(controller()) == before);
}

// One unreadable message puts the controller in doubt about the page's input. From then on even a
// correct edit is refused, until a state message reports that nothing is composing, pending or
// unconfirmed.
TEST_F(WebVisualMessage, AnUnknownKindHoldsEditsBackUntilThePageConfirmsItsInput)
{
    const QString invalid = probeText(WebVisualProbeError::Case::invalidMessage);
    EXPECT_EQ(post(harness.identity(QStringLiteral("undo"))), (QVariantMap{{"accepted", false}, {"error", invalid}}));
    EXPECT_TRUE(controller().hasUnconfirmedInput());
    EXPECT_EQ(controller().lastError(), std::optional<QString>(invalid));

    // This edit is well formed and up to date; it fails only because of the doubt left by the
    // message before it, and the revision stays at 0.
    EXPECT_EQ(post(typingMessage(harness)).value(QStringLiteral("error")).toString(), invalid);
    EXPECT_EQ(controller().session().revision(), 0u);

    EXPECT_EQ(post(QStringLiteral("state"), {{"composing", false}, {"pending", 0}, {"unconfirmed", false}}),
              (QVariantMap{{"accepted", true}}));
    EXPECT_FALSE(controller().hasUnconfirmedInput());
    // The same edit, built again, now passes: revision 0 becomes 1, "First paragraph." becomes
    // "FirstX paragraph.", and the reply carries one block.
    const QVariantMap accepted = post(typingMessage(harness));
    EXPECT_EQ(accepted.value(QStringLiteral("accepted")), QVariant(true));
    EXPECT_EQ(accepted.value(QStringLiteral("revision")).toString(), QStringLiteral("1"));
    EXPECT_EQ(accepted.value(QStringLiteral("blocks")).toList().size(), 1);
    EXPECT_EQ(controller().session().buffer.documentBufferText(), QStringLiteral("# Title\n\nFirstX paragraph.\n"));
    // The error recorded for the unknown kind is gone once an edit has been accepted.
    EXPECT_FALSE(controller().lastError().has_value());

    // Kinds are exact, and a message without one is no message.
    for (const QVariant& kind : {QVariant(QStringLiteral("Edit")), QVariant(3), QVariant()}) {
        QVariantMap body = harness.identity(QString());
        body.insert(QStringLiteral("kind"), kind);
        // An invalid QVariant stands for a message without a kind, so the key itself is removed
        // instead of being sent with an empty value.
        if (!kind.isValid())
            body.remove(QStringLiteral("kind"));
        EXPECT_EQ(post(body).value(QStringLiteral("error")).toString(), invalid) << qPrintable(kind.toString());
    }
}

// Missing or mistyped flags count as input under way. A Boolean sent as the string "false"
// therefore reads as true, and pending is off only for the number 0: true, 2 and 0.5 all switch it
// on, the last of which would be lost if it were cut to a whole number.
TEST_F(WebVisualMessage, AStateMessageTakesWhatIsMissingAsUnsafe)
{
    struct Case {
        const char* name;
        QVariantMap fields;
        bool composing;
        bool pending;
        bool unconfirmed;
        std::optional<Range> selection; // when it changes
        std::optional<QString> error;   // when it changes
    };
    // The rows share one controller and their order matters. The seventh sets the selection to 3,
    // 2 and the error to "boom"; the eighth sends location -1 and the number 5, neither of which
    // can be used, so both earlier values must still be there.
    const Case cases[] = {
        {"only the identity", {}, true, true, true, {}, {}},
        {"nothing under way",
         {{"composing", false}, {"pending", 0}, {"unconfirmed", false}},
         false,
         false,
         false,
         {},
         {}},
        {"pending as a Boolean",
         {{"composing", false}, {"pending", true}, {"unconfirmed", false}},
         false,
         true,
         false,
         {},
         {}},
        {"pending two", {{"composing", false}, {"pending", 2}, {"unconfirmed", false}}, false, true, false, {}, {}},
        {"pending as a fraction",
         {{"composing", false}, {"pending", 0.5}, {"unconfirmed", false}},
         false,
         true,
         false,
         {},
         {}},
        {"Booleans as strings",
         {{"composing", "false"}, {"pending", 0}, {"unconfirmed", "false"}},
         true,
         false,
         true,
         {},
         {}},
        {"a selection and an error",
         {{"composing", false},
          {"pending", 0},
          {"unconfirmed", false},
          {"selection", rangeObject(3, 2)},
          {"error", "boom"}},
         false,
         false,
         false,
         Range{3, 2},
         QStringLiteral("boom")},
        {"an unreadable selection and a numeric error",
         {{"composing", false},
          {"pending", 0},
          {"unconfirmed", false},
          {"selection", rangeObject(-1, 2)},
          {"error", 5}},
         false,
         false,
         false,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Flags before = flagsOf(controller());
        // The message is accepted in every row: an unreadable field changes how the state is
        // taken, not whether it is.
        EXPECT_EQ(post(QStringLiteral("state"), c.fields), (QVariantMap{{"accepted", true}}));
        EXPECT_EQ(controller().isComposing(), c.composing);
        EXPECT_EQ(controller().hasPendingInput(), c.pending);
        EXPECT_EQ(controller().hasUnconfirmedInput(), c.unconfirmed);
        EXPECT_EQ(controller().displaySelection(), c.selection.value_or(before.selection));
        EXPECT_EQ(controller().lastError(), c.error ? c.error : before.lastError);
    }
}

// A token that is no string is answered like a missing one, with an empty string, and no ping
// touches the controller's flags.
TEST_F(WebVisualMessage, APingEchoesItsTokenOnly)
{
    const Flags before = flagsOf(controller());
    EXPECT_EQ(post(QStringLiteral("benchmarkPing"), {{"token", "abc"}}),
              (QVariantMap{{"accepted", true}, {"token", "abc"}}));
    EXPECT_EQ(post(QStringLiteral("benchmarkPing"), {{"token", 7}}), (QVariantMap{{"accepted", true}, {"token", ""}}));
    EXPECT_EQ(post(QStringLiteral("benchmarkPing"), {}), (QVariantMap{{"accepted", true}, {"token", ""}}));
    EXPECT_TRUE(flagsOf(controller()) == before);
}

// While the barrier is held, undo is answered as input in progress and typing as an invalid
// message; releasing it needs no revision.
TEST_F(WebVisualMessage, TheContentBarrierHoldsEditsAndStepsBack)
{
    const QString stale = probeText(WebVisualProbeError::Case::staleMessage);
    const QString invalid = probeText(WebVisualProbeError::Case::invalidMessage);
    EXPECT_EQ(post(QStringLiteral("barrier"), {{"action", "acquire"}, {"baseRevision", "0"}}),
              (QVariantMap{{"accepted", true}}));
    EXPECT_TRUE(controller().contentBarrierHeld());
    EXPECT_EQ(post(QStringLiteral("history"), {{"action", "undo"}}).value(QStringLiteral("error")).toString(),
              probeText(WebVisualProbeError::Case::inputInProgress));
    EXPECT_EQ(post(typingMessage(harness)).value(QStringLiteral("error")).toString(), invalid);
    EXPECT_EQ(controller().session().revision(), 0u);

    EXPECT_EQ(post(QStringLiteral("barrier"), {{"action", "release"}}), (QVariantMap{{"accepted", true}}));
    EXPECT_FALSE(controller().contentBarrierHeld());

    struct Case {
        const char* name;
        QVariantMap fields;
        QString error;
    };
    // To acquire, the revision must be the current one, sent as a string. The session is still at
    // 0, so "0" was accepted above, while the number 0, the string "1" and no revision at all are
    // stale. An action that is not known is invalid instead.
    const Case cases[] = {
        {"an acquire with its revision as a number", {{"action", "acquire"}, {"baseRevision", 0}}, stale},
        {"an acquire of another revision", {{"action", "acquire"}, {"baseRevision", "1"}}, stale},
        {"an acquire without a revision", {{"action", "acquire"}}, stale},
        {"another action", {{"action", "Acquire"}}, invalid},
        {"no action", {}, invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the doubt left by the row before, so that the unconfirmed input seen below comes
        // from this row's refusal.
        EXPECT_EQ(post(QStringLiteral("state"), {{"composing", false}, {"pending", 0}, {"unconfirmed", false}}),
                  (QVariantMap{{"accepted", true}}));
        EXPECT_EQ(post(QStringLiteral("barrier"), c.fields), (QVariantMap{{"accepted", false}, {"error", c.error}}));
        EXPECT_FALSE(controller().contentBarrierHeld());
        // A stale barrier request differs from a message of another page: it did come from this
        // page, so its refusal is recorded and holds edits back.
        EXPECT_TRUE(controller().hasUnconfirmedInput());
        EXPECT_EQ(controller().lastError(), std::optional<QString>(c.error));
    }
}

TEST_F(WebVisualMessage, AHistoryRequestNamesItsActionExactly)
{
    for (const QVariant& action : {QVariant(QStringLiteral("Undo")), QVariant(QStringLiteral("back")), QVariant(1)}) {
        SCOPED_TRACE(action.toString().toStdString());
        EXPECT_EQ(post(QStringLiteral("history"), {{"action", action}}).value(QStringLiteral("error")).toString(),
                  probeText(WebVisualProbeError::Case::invalidMessage));
        EXPECT_TRUE(controller().hasUnconfirmedInput());
        // Sets the flag back, so that each action has to raise it again by itself.
        post(QStringLiteral("state"), {{"composing", false}, {"pending", 0}, {"unconfirmed", false}});
    }
    // The load is the only call the page has received: a request with a wrong action is refused
    // before the page is asked anything.
    EXPECT_TRUE(harness.calledMethods() == QStringList{"load"});
}

// The controller goes after the request was taken but before its step has run. The answer is then
// a plain refusal without an error, unlike in the next test, where the step had already begun.
TEST(WebVisualMessageRelease, AHistoryRequestOutlivingItsControllerIsAnsweredNotAccepted)
{
    WebProbeHarness harness{document};
    ASSERT_TRUE(harness.waitUntilReady());
    // Shared with the callback, which keeps its own reference, so the answer has a place to go
    // however late it comes.
    auto reply = std::make_shared<std::optional<QVariantMap>>();
    harness.controller().handleWebVisualMessage(
        withFields(harness.identity(QStringLiteral("history")), {{"action", "undo"}}), harness.probe().messageHandler(),
        [reply](const QVariantMap& answer) { *reply = answer; });
    // The request is answered once the step ends, never while it is handed over.
    EXPECT_FALSE(reply->has_value());
    harness.destroyProbe();
    // Called on the class because the probe is already gone; only the event loop has to run for
    // the answer to arrive.
    ASSERT_TRUE(WebProbeHarness::waitFor([&] { return reply->has_value(); }));
    EXPECT_EQ(**reply, (QVariantMap{{"accepted", false}}));
}

TEST(WebVisualMessageRelease, AHistoryRequestWhoseControllerGoesDuringTheStepIsAnsweredOnce)
{
    WebProbeHarness harness{document};
    ASSERT_TRUE(harness.waitUntilReady());
    // The page never answers the freeze: the step is still waiting when its controller goes.
    harness.script(QStringLiteral("freezeHistory"), QStringLiteral("() => new Promise(() => {})"));
    // Drops the recorded load, so that the list compared below holds nothing but the freeze.
    harness.clearCalls();
    // A list instead of a single value, so that two answers arriving together could not pass for
    // one.
    auto replies = std::make_shared<QList<QVariantMap>>();
    harness.controller().handleWebVisualMessage(
        withFields(harness.identity(QStringLiteral("history")), {{"action", "undo"}}), harness.probe().messageHandler(),
        [replies](const QVariantMap& answer) { replies->append(answer); });
    // The page has been asked to freeze and will not answer, so destroying the probe now is sure
    // to hit the step in the middle.
    ASSERT_TRUE(harness.waitFor([&] { return harness.calledMethods() == QStringList{"freezeHistory"}; }));

    harness.destroyProbe();
    ASSERT_TRUE(WebProbeHarness::waitFor([&] { return !replies->isEmpty(); }));
    // A step cut short while it waits for the page reports it as unavailable, in exactly one
    // reply.
    EXPECT_EQ(*replies, (QList<QVariantMap>{
                            {{"accepted", false}, {"error", probeText(WebVisualProbeError::Case::unavailable)}}}));
}

} // namespace
} // namespace lumaroo
