/*
 * Drives the AI result sheet through the fixture's real sheet binding and checks its buttons,
 * panels, keyboard handling and effect on the document. A test opens a document and starts or
 * finishes an action on a range. It then clicks a button, sends a key or changes the session
 * state, and reads the outcome from the sheet, the session and the document text. The on-device
 * model supplies complete answers, while a fake server that leaves its stream open holds a run in
 * the middle. Widgets are looked up by object name, and the helpers return button keys in one
 * fixed order so that whole rows can be compared.
 */
#include "ui/ai/AIResultSheet.h"

#include "ai/text/AILocalizedText.h"
#include "platform/localization/Localization.h"
#include "ui/ai/AIResultSheetFixture.h"
#include "ui/ai/AISymbolLabel.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Status = AIResultState::Status;

// The order matters: shownButtons() and disabledButtons() report keys in this order, so expected
// lists must be written in it too. A button missing from this list is not seen by the row checks.
const QStringList actionButtons = {"ai.action.stop", "command.cancel",  "ai.consent.agree",      "command.close",
                                   "ai.action.copy", "ai.action.retry", "ai.action.insertBelow", "ai.action.replace"};

// Yields null when no sheet is up. The callers dereference the result at once, so they need a
// presented sheet that contains the button.
QPushButton* button(const test::AIResultSheetFixture& f, const QString& key)
{
    return f.find<QPushButton>(key);
}

// Visibility is judged relative to the sheet through shows(), so the result does not depend on
// whether the sheet itself is on screen.
QStringList shownButtons(const test::AIResultSheetFixture& f)
{
    QStringList shown;
    for (const QString& key : actionButtons) {
        if (f.shows(key))
            shown.append(key);
    }
    return shown;
}

// Goes through hidden buttons too, so a default left behind on a hidden button is caught, and
// every listed button must exist in the sheet whatever the status. An empty result means that
// there is no default button.
QString defaultButton(const test::AIResultSheetFixture& f)
{
    QString found;
    for (const QString& key : actionButtons) {
        if (button(f, key)->isDefault()) {
            EXPECT_TRUE(found.isEmpty()) << "two default buttons: " << found.toStdString() << ", " << key.toStdString();
            found = key;
        }
    }
    return found;
}

// Considers shown buttons only, so a hidden button that is also disabled does not appear in the
// result.
QStringList disabledButtons(const test::AIResultSheetFixture& f)
{
    QStringList disabled;
    for (const QString& key : shownButtons(f)) {
        if (!button(f, key)->isEnabled())
            disabled.append(key);
    }
    return disabled;
}

// Builds one streamed data line holding a single piece of the answer. The content is pasted into
// the JSON unescaped, so it must not contain quotes, backslashes or line breaks.
QString stallingDelta(const QByteArray& content)
{
    return QString::fromUtf8("data: {\"choices\":[{\"delta\":{\"content\":\"" + content + "\"}}]}\n");
}

// Sends a single delta and leaves the connection open. The run therefore receives text but no end,
// which keeps it streaming until the test acts.
test::ScriptedResponse stalledAfter(const QByteArray& content)
{
    auto response = test::ScriptedResponse::streamed(200, {stallingDelta(content).toUtf8()});
    response.closeAtEnd = false;
    return response;
}

// Each case first completes a genuine run and then forces the status and the cut flag onto its
// session, so that every combination is reached without staging a real failure or consent.
TEST(AIResultSheet, ActionRowFollowsTheStatusAndTheAction)
{
    // The finished row for a report. Actions that yield a new version append the replace button,
    // which also comes last in actionButtons, so the concatenated list keeps the compared order.
    const QStringList done = {"command.close", "ai.action.copy", "ai.action.retry", "ai.action.insertBelow"};
    struct Case {
        const char* name;
        AITextAction action;
        Status status;
        bool truncated;
        QStringList buttons;
        // Empty when Return must have nothing to trigger, as while streaming, after a failure or
        // for a cut answer.
        QString defaultKey;
    } cases[] = {
        {"report, consent",
         AITextAction::document(AIDocumentCommand::summarize),
         Status::needsConsent,
         false,
         {"command.cancel", "ai.consent.agree"},
         "ai.consent.agree"},
        {"report, streaming",
         AITextAction::document(AIDocumentCommand::summarize),
         Status::streaming,
         false,
         {"ai.action.stop"},
         ""},
        {"report, done", AITextAction::document(AIDocumentCommand::summarize), Status::done, false, done,
         "ai.action.insertBelow"},
        {"report, done but cut", AITextAction::document(AIDocumentCommand::summarize), Status::done, true, done, ""},
        {"report, failed",
         AITextAction::document(AIDocumentCommand::summarize),
         Status::failed,
         false,
         {"command.close", "ai.action.retry"},
         ""},
        {"new version, consent",
         AITextAction::polish(),
         Status::needsConsent,
         false,
         {"command.cancel", "ai.consent.agree"},
         "ai.consent.agree"},
        {"new version, streaming", AITextAction::polish(), Status::streaming, false, {"ai.action.stop"}, ""},
        {"new version, done", AITextAction::polish(), Status::done, false, done + QStringList{"ai.action.replace"},
         "ai.action.replace"},
        {"new version, done but cut", AITextAction::polish(), Status::done, true,
         done + QStringList{"ai.action.replace"}, ""},
        {"new version, failed",
         AITextAction::polish(),
         Status::failed,
         false,
         {"command.close", "ai.action.retry"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AIResultSheetFixture f;
        f.open("Para one.\n\nPara two.\n");
        // The range covers the nine characters of "Para one.", leaving the second paragraph
        // outside the run.
        ASSERT_NE(f.finish(c.action, {0, 9}, "Better."), nullptr);
        const auto state = f.ai().session();
        // The sheet is already showing the finished answer, so the checks below also prove that it
        // follows later changes of its session.
        state->setTruncated(c.truncated);
        state->setStatus(c.status);

        EXPECT_EQ(shownButtons(f), c.buttons);
        EXPECT_EQ(defaultButton(f), c.defaultKey);
        EXPECT_EQ(disabledButtons(f), QStringList()) << "the run still fits the document";
        EXPECT_EQ(f.shows("aiResultStreamingProgress"), c.status == Status::streaming);
        EXPECT_EQ(f.shows("aiResultTruncatedWarning"), c.truncated);
        if (c.truncated) {
            EXPECT_EQ(f.find<AISymbolLabel>("aiResultTruncatedWarning")->text(),
                      localizedString("ai.result.truncated"));
        }
        EXPECT_EQ(f.shows("aiResultConsent"), c.status == Status::needsConsent);
        EXPECT_EQ(f.shows("aiResultFailure"), c.status == Status::failed);
        // The preview gives way to the consent and failure panels, so it belongs to the streaming
        // and done states alone.
        EXPECT_EQ(f.shows("aiResultPreview"), c.status == Status::streaming || c.status == Status::done);
    }
}

TEST(AIResultSheet, ReturnAppliesOnlyThroughAnEnabledDefaultButton)
{
    struct Case {
        const char* name;
        AITextAction action;
        // Runs between the finished answer and the key press; null leaves the run as it ended. The
        // hooks remove the default button by a cut or a failure, or make applying unavailable by
        // editing the source text.
        std::function<void(test::AIResultSheetFixture&, const QUuid&)> before;
        QString documentAfter; // empty: unchanged, the sheet still up
    } cases[] = {
        {"new version replaces", AITextAction::polish(), nullptr, "Better.\n\nPara two.\n"},
        {"report inserts below", AITextAction::markdown(AIMarkdownCommand::qualitySuggestions), nullptr,
         "Para one.\n\nBetter.\n\nPara two.\n"},
        {"cut answer", AITextAction::polish(),
         [](test::AIResultSheetFixture& f, const QUuid&) { f.ai().session()->setTruncated(true); }, ""},
        {"failed run", AITextAction::polish(),
         [](test::AIResultSheetFixture& f, const QUuid&) { f.ai().session()->setStatus(Status::failed); }, ""},
        {"document changed", AITextAction::polish(),
         [](test::AIResultSheetFixture& f, const QUuid& id) { f.edit(id, "Para one!\n\nPara two.\n"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AIResultSheetFixture f;
        const QUuid id = f.open("Para one.\n\nPara two.\n");
        // The surrounding white space is deliberate: the expected documents contain a bare
        // "Better.", so applying has to trim the answer before placing it.
        AIResultSheet* sheet = f.finish(c.action, {0, 9}, "  Better.\n");
        ASSERT_NE(sheet, nullptr);
        if (c.before)
            c.before(f, id);
        // Taken after the hook, so the "document changed" case is compared with the edited text
        // and not with the text first opened.
        const QString before = f.documentText();
        QTest::keyClick(sheet, Qt::Key_Return);
        if (c.documentAfter.isEmpty()) {
            EXPECT_EQ(f.documentText(), before);
            // The very same sheet must remain, which rules out its being closed and presented
            // again.
            EXPECT_EQ(f.sheet(), sheet);
        } else {
            EXPECT_EQ(f.documentText(), c.documentAfter);
            EXPECT_EQ(f.ai().session(), nullptr);
            EXPECT_EQ(f.sheet(), nullptr);
        }
    }
}

TEST(AIResultSheet, EscapeWhileStreamingEndsTheSessionAndClosesTheConnection)
{
    test::AIResultSheetFixture f;
    test::FakeTlsServer server;
    server.setResponse(stalledAfter("Better "));
    f.useCloud(server);
    f.open("Para one.\n");
    AIResultSheet* sheet = f.start(AITextAction::polish(), {0, 9});
    ASSERT_NE(sheet, nullptr);
    // useCloud() stores a key but gives no consent, so the run halts here before contacting the
    // server.
    ASSERT_EQ(f.ai().session()->status(), Status::needsConsent);
    EXPECT_TRUE(f.shows("aiResultConsent"));
    EXPECT_EQ(f.find<QLabel>("aiResultConsentMessage")->text(),
              aiLocalizedFormat("ai.consent.message", {f.ai().session()->engineLabel()}));
    EXPECT_TRUE(server.requests().isEmpty());

    button(f, "ai.consent.agree")->click();
    // Waits for the text itself, since the delta arrives through the event loop some time after
    // the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ai().session()->text() == "Better "; }, 30'000));
    EXPECT_EQ(f.ai().session()->status(), Status::streaming);
    EXPECT_EQ(f.sheet(), sheet) << "the same session keeps its sheet";
    // Counted before Escape, so that only a disconnection following the key satisfies the wait
    // below.
    const int disconnected = server.disconnectedClients();

    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(f.ai().session(), nullptr);
    EXPECT_EQ(f.sheet(), nullptr);
    // The session and sheet go at once, but the server learns of the closed connection only as
    // events are processed, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.disconnectedClients() > disconnected; }, 30'000))
        << "the stream's connection is closed";
}

// What counts as text is decided after ignoring white space: "Better " ends as done with its
// trailing blank kept, while two blanks end as failed.
TEST(AIResultSheet, StopKeepsAnyTextAndFailsWhenThereIsNone)
{
    struct Case {
        const char* name;
        QByteArray delta;
        Status status;
    } cases[] = {
        {"some text", "Better ", Status::done},
        {"only white space", "  ", Status::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AIResultSheetFixture f;
        test::FakeTlsServer server;
        server.setResponse(stalledAfter(c.delta));
        f.useCloud(server);
        // Consent given beforehand lets start() go straight to the request, without the consent
        // panel.
        f.ai().setCloudConsentGiven(true);
        f.open("Para one.\n");
        ASSERT_NE(f.start(AITextAction::polish(), {0, 9}), nullptr);
        // Tests the raw text for emptiness, so the two blanks also end the wait and Stop is
        // pressed only after the delta has arrived.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.ai().session()->text().isEmpty(); }, 30'000));

        button(f, "ai.action.stop")->click();
        const auto state = f.ai().session();
        ASSERT_NE(state, nullptr) << "the sheet stays";
        EXPECT_EQ(state->status(), c.status);
        if (c.status == Status::done) {
            EXPECT_EQ(state->text(), "Better ");
            EXPECT_TRUE(f.shows("aiResultPreview"));
        } else {
            EXPECT_TRUE(f.shows("aiResultFailure"));
            EXPECT_EQ(f.find<QPlainTextEdit>("aiResultFailureMessage")->toPlainText(),
                      localizedString("ai.result.stopped"));
            // Retry is emphasised through a property only; the action row test expects no default
            // button after a failure.
            EXPECT_EQ(button(f, "ai.action.retry")->property("prominent"), true);
        }
    }
}

TEST(AIResultSheet, CopyPutsTheAnswerAsItCameOnTheClipboard)
{
    test::AIResultSheetFixture f;
    // Seeds the clipboard so that content left from before cannot pass for the copied answer.
    QGuiApplication::clipboard()->setText("earlier");
    f.open("Para one.\n");
    // Blank space at both ends shows that copying, unlike applying, does not trim.
    const QString answer = "\n  Better text.  \n\n";
    ASSERT_NE(f.finish(AITextAction::polish(), {0, 9}, answer), nullptr);

    button(f, "ai.action.copy")->click();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text(), answer);
    // Only plain text may be offered, so that pasting elsewhere brings no formatting along.
    EXPECT_FALSE(copied->hasHtml());
    EXPECT_EQ(f.ai().session(), nullptr);
    EXPECT_EQ(f.sheet(), nullptr);
    EXPECT_EQ(f.documentText(), "Para one.\n");
}

// The steps share one run and build on each other, so their order matters: each change that blocks
// applying is followed by the one that undoes it.
TEST(AIResultSheet, ApplyWarningFollowsTheDocumentThereAndBack)
{
    test::AIResultSheetFixture f;
    const QUuid id = f.open("Para one.\n\nPara two.\n");
    ASSERT_NE(f.finish(AITextAction::polish(), {0, 9}, "Better."), nullptr);
    EXPECT_FALSE(f.shows("aiResultApplyWarning"));

    // Created once outside the steps, because the tab step needs the same session both to add it
    // and to activate it by its ID.
    const DocumentSession other("Another tab.\n", std::nullopt);
    struct Step {
        const char* name;
        std::function<void()> change;
        // No value means that the warning is hidden and every shown button is enabled.
        std::optional<QString> warningKey;
    } steps[] = {
        {"text changed", [&] { f.edit(id, "Para one.\n\nPara two!\n"); }, "ai.source.documentChanged"},
        {"text changed back", [&] { f.edit(id, "Para one.\n\nPara two.\n"); }, std::nullopt},
        {"another tab active",
         [&] {
             // Appends to the current list, so the run's own tab stays open and can be activated
             // again in the last step.
             QList<DocumentSession> sessions = f.w.tabs().sessions();
             sessions.append(other);
             f.w.tabs().setSessions(sessions);
             f.w.tabs().setActiveSessionID(other.id);
         },
         "ai.source.differentDocument"},
        {"the run's tab active again", [&] { f.w.tabs().setActiveSessionID(id); }, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(f.shows("aiResultApplyWarning"), step.warningKey.has_value());
        if (step.warningKey) {
            EXPECT_EQ(f.find<AISymbolLabel>("aiResultApplyWarning")->text(), localizedString(*step.warningKey));
            // Close and copy stay enabled, as neither depends on the source document still
            // matching the run.
            EXPECT_EQ(disabledButtons(f),
                      (QStringList{"ai.action.retry", "ai.action.insertBelow", "ai.action.replace"}));
        } else {
            EXPECT_EQ(disabledButtons(f), QStringList());
        }
    }
}

} // namespace
} // namespace lumaroo
