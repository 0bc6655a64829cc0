// What the prototype's page can reach: only its own address, never the network or local files, no other page in
// its view, no window, no frame; and what is left when its process dies.

#include "editor/alternate/web/WebProbeHarness.h"

#include "editor/alternate/WebVisualMessageHandler.h"
#include "editor/alternate/WebVisualProbeError.h"
#include "editor/alternate/WebVisualProbePage.h"
#include "editor/alternate/WebVisualProbeWebView.h"
#include "support/LocalHttpServer.h"
#include "support/WebEngineTestSupport.h"

#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

namespace lumaroo {
namespace {

using test::WebProbeHarness;
using Case = WebVisualProbeError::Case;

// Asks the policy directly, without any page being loaded: true lets the navigation go ahead.
TEST(WebVisualProbeIsolation, AllowsOnlyItsOwnPageInTheMainFrame)
{
    struct Row {
        const char* name;
        // Without a value, the controller has no folder to load its page from.
        std::optional<QUrl> folder;
        QUrl requested;
        bool mainFrame;
        bool allowed;
    };
    const QUrl folder(QStringLiteral("lumaroo-visual:/"));
    const QUrl page(QStringLiteral("lumaroo-visual:/index.html"));
    // Addresses are compared after they are resolved, so "/sub/../index.html" counts as
    // "/index.html", while a query makes it another page. For a folder without its slash, plain
    // URL resolving would replace "pages" and give "/index.html"; the row expects
    // "/pages/index.html". Without a folder, only the empty address is let through.
    const Row rows[] = {
        {"the page", folder, page, true, true},
        {"the page by a detour", folder, QUrl(QStringLiteral("lumaroo-visual:/sub/../index.html")), true, true},
        {"the page in a subframe", folder, page, false, false},
        {"another page", folder, QUrl(QStringLiteral("lumaroo-visual:/other.html")), true, false},
        {"the page with a query", folder, QUrl(QStringLiteral("lumaroo-visual:/index.html?x=1")), true, false},
        {"the web", folder, QUrl(QStringLiteral("https://example.com/index.html")), true, false},
        {"a file", folder, QUrl(QStringLiteral("file:///index.html")), true, false},
        {"no address", folder, QUrl(), true, false},
        {"a folder without its slash", QUrl(QStringLiteral("lumaroo-visual:/pages")),
         QUrl(QStringLiteral("lumaroo-visual:/pages/index.html")), true, true},
        {"no folder, no address", std::nullopt, QUrl(), true, true},
        {"no folder, the page", std::nullopt, page, true, false},
    };
    for (const Row& row : rows) {
        // The folder is fixed when the controller is made, so each row needs a controller of its
        // own.
        const WebVisualEditingController controller(
            MarkdownEditingSession::untitled(QUuid::createUuid(), QStringLiteral("x")), row.folder);
        EXPECT_EQ(controller.decideNavigationPolicy(row.requested, row.mainFrame), row.allowed) << row.name;
    }
    const WebVisualEditingController withFolder(MarkdownEditingSession::untitled(QUuid::createUuid()), folder);
    EXPECT_EQ(withFolder.pageURL(), page);
}

// Every way a page reaches out, from the page's world and from the bridge's: the server hears nothing, the page stays.
// Once under the page's own content policy, once without it, where the profile's request filter alone holds.
TEST(WebVisualProbeIsolation, NothingLoadsFromTheNetworkOrTheDisk)
{
    for (const char* folder : {WebProbeHarness::scriptedFolder, ":/VisualProbeOpenTest"}) {
        SCOPED_TRACE(folder);
        // A new server for each folder, so its list of requested paths tells about this run only.
        test::LocalHttpServer server;
        ASSERT_TRUE(server.isListening());
        WebProbeHarness harness(MarkdownEditingSession::untitled(QUuid::createUuid(), QStringLiteral("text\n")), false,
                                QString::fromLatin1(folder));
        QWebEnginePage& page = *harness.probe().page();
        // The address is part of the condition because the blank document a view starts with can
        // be complete too, and the attempts would then run in the wrong page.
        ASSERT_TRUE(
            test::waitUntil(page, QStringLiteral("location.href === \"lumaroo-visual:/index.html\" && "
                                                 "document.readyState === \"complete\" && document.body !== null")));
        // Tries fetch, a new window, two frames and a link click in one go. Both outcomes of a
        // fetch are turned into a string, so Promise.all can't reject and always yields three
        // results. The page must have an element with the id "link"; without it the script throws
        // and never returns true.
        const QString attempts =
            QStringLiteral(
                "(() => { const tries = [%1, \"https://127.0.0.1:1/secure\", \"file:///etc/hostname\"].map((url) => "
                "fetch(url).then(() => \"loaded \" + url, () => \"refused\"));\n"
                "window.open(%2);\n"
                "const frame = document.createElement(\"iframe\"); frame.src = %3; document.body.appendChild(frame);\n"
                "const own = document.createElement(\"iframe\"); own.src = \"lumaroo-visual:/index.html\"; "
                "document.body.appendChild(own);\n"
                "const link = document.getElementById(\"link\"); link.href = %4; link.click();\n"
                "globalThis.outcome = undefined; Promise.all(tries).then((results) => { globalThis.outcome = "
                "{results}; });\n"
                "return true; })()")
                .arg(test::scriptLiteral(server.url(QStringLiteral("/fetch")).toString()),
                     test::scriptLiteral(server.url(QStringLiteral("/window")).toString()),
                     test::scriptLiteral(server.url(QStringLiteral("/frame")).toString()),
                     test::scriptLiteral(server.url(QStringLiteral("/link")).toString()));
        // The main world is where the page's own scripts run, the application world is separate
        // from it. Each has its own globalThis, so the outcome must be awaited and read in the
        // world that ran the attempts.
        for (const quint32 world :
             {quint32(QWebEngineScript::MainWorld), quint32(QWebEngineScript::ApplicationWorld)}) {
            SCOPED_TRACE(world);
            ASSERT_EQ(test::evaluate(page, attempts, 30000, world), QVariant(true));
            ASSERT_TRUE(test::waitUntil(page, QStringLiteral("globalThis.outcome !== undefined"), 30000, world));
            const QVariantMap outcome =
                test::evaluate(page, QStringLiteral("globalThis.outcome"), 30000, world).toMap();
            EXPECT_EQ(outcome.value(QStringLiteral("results")).toStringList(),
                      QStringList({QStringLiteral("refused"), QStringLiteral("refused"), QStringLiteral("refused")}));
        }
        // The frames and the link have had their turn once a page of the same origin answers again.
        EXPECT_EQ(test::evaluate(page, QStringLiteral("document.querySelectorAll(\"iframe\").length")).toInt(), 4);
        EXPECT_EQ(page.url(), QUrl(QStringLiteral("lumaroo-visual:/index.html")));
        // Not one request may have arrived, whichever attempt it came from. The other two fetches
        // don't go to this server, so only their "refused" results above speak for them.
        EXPECT_EQ(server.requestedPaths(), QStringList());
    }
}

// A refused link must leave the bridge as it was, not merely keep the address: still ready, in the
// same generation and without an error.
TEST(WebVisualProbeIsolation, TheScriptedPageStaysReadyWhileItsLinksAreRefused)
{
    test::LocalHttpServer server;
    WebProbeHarness harness(QStringLiteral("text\n"));
    ASSERT_TRUE(harness.waitUntilReady());
    const QString generation = harness.controller().generation();
    QWebEnginePage& page = *harness.probe().page();
    // The click is made by script; the trailing true only gives the evaluation a plain value to
    // return.
    test::evaluate(page, QStringLiteral("document.getElementById(\"link\").href = %1; "
                                        "document.getElementById(\"link\").click(); true")
                             .arg(test::scriptLiteral(server.url(QStringLiteral("/link")).toString())));
    // A call into the page answers only while the page is still the one that was loaded.
    EXPECT_EQ(test::run(harness.controller().evaluateBridgeCall(QStringLiteral("location.href"), {},
                                                                QStringLiteral("where"))),
              QVariant(QStringLiteral("lumaroo-visual:/index.html")));
    EXPECT_TRUE(harness.controller().isReady());
    // A reload would have given the controller a new generation, even if the address had ended up
    // the same.
    EXPECT_EQ(harness.controller().generation(), generation);
    EXPECT_FALSE(harness.controller().lastError());
    EXPECT_EQ(server.requestedPaths(), QStringList());
}

TEST(WebVisualProbeIsolation, AKilledPageProcessLeavesTheDocumentAndFailsWhatWaited)
{
    WebProbeHarness harness(QStringLiteral("keep **this** text\n"));
    ASSERT_TRUE(harness.waitUntilReady());
    WebVisualEditingController& controller = harness.controller();
    // Text and revision are kept from before the kill, to show at the end that losing the page did
    // not reach the document.
    const QString text = controller.session().buffer.documentBufferText();
    const quint64 revision = controller.session().history.revision();
    const QString generation = controller.generation();
    // A promise that never settles keeps the call waiting, so only the death of the process can
    // end it.
    harness.script(QStringLiteral("resume"), QStringLiteral("() => new Promise(() => {})"));
    // Three states in one: no value while the call is still waiting, a null pointer if it returned
    // normally, and an exception if it failed.
    std::optional<std::exception_ptr> outcome;
    // The lambda captures nothing and gets its references as parameters. Captures would live in
    // the lambda object, which is gone at the end of this statement while the coroutine is still
    // suspended; parameters are kept in the coroutine's own frame.
    [](WebVisualEditingController& visual, std::optional<std::exception_ptr>& result) -> QCoro::Task<> {
        try {
            co_await visual.invokePageMethod(QStringLiteral("resume"), {});
            result = std::exception_ptr();
        } catch (...) {
            result = std::current_exception();
        }
    }(controller, outcome);
    // Waits until the page has really received the call, so that the kill meets a call in
    // progress.
    ASSERT_TRUE(harness.waitFor([&] { return harness.calledMethods().contains(QStringLiteral("resume")); }));

    QSignalSpy terminated(harness.probe().page(), &QWebEnginePage::renderProcessTerminated);
    const qint64 pid = harness.probe().page()->renderProcessPid();
    // More than a sanity check: kill with 0 would signal the test's own process group, and with -1
    // every process it may signal.
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(terminated.wait(30000));
    // Waited for separately, since the signal and the end of the suspended call need not come in
    // the same turn of the event loop.
    ASSERT_TRUE(harness.waitFor([&] { return outcome.has_value(); }));

    // The value is there by now; this asks whether it holds an exception, as a null pointer would
    // mean the call had succeeded.
    ASSERT_TRUE(*outcome);
    EXPECT_EQ(test::as<WebVisualProbeError>(*outcome), WebVisualProbeError(Case::unavailable));
    EXPECT_FALSE(controller.isReady());
    EXPECT_FALSE(controller.isComposing());
    EXPECT_FALSE(controller.hasPendingInput());
    // Composing and pending end with the process, but input the page had not yet handed over may
    // be lost, so this flag is raised instead of cleared.
    EXPECT_TRUE(controller.hasUnconfirmedInput());
    EXPECT_FALSE(controller.canUndo());
    EXPECT_FALSE(controller.canRedo());
    // With a new generation, a message still carrying the old one counts as stale.
    EXPECT_NE(controller.generation(), generation);
    // The text says that the web process has exited, that unconfirmed input may not be recoverable
    // and that the original was not overwritten. The two checks that follow hold it to the last
    // part.
    EXPECT_EQ(controller.lastError(), QStringLiteral("Web 进程已退出；未确认输入可能无法恢复，原文未被覆盖。"));
    EXPECT_EQ(controller.session().buffer.documentBufferText(), text);
    EXPECT_EQ(controller.session().history.revision(), revision);

    // Nothing runs scripts in the page until it is loaded again: a call fails at once instead of waiting for ever.
    EXPECT_EQ(test::as<WebVisualProbeError>(test::failureOf(controller.invokePageMethod(QStringLiteral("resume"), {}))),
              WebVisualProbeError(Case::unavailable));
    EXPECT_EQ(controller.session().buffer.documentBufferText(), text);
}

// The handler outlives its controller here and has to answer for itself: a message arriving then
// is refused as stale.
TEST(WebVisualProbeIsolation, AMessageWithoutItsControllerStillGetsItsOneReply)
{
    WebProbeHarness harness(QStringLiteral("text\n"));
    ASSERT_TRUE(harness.waitUntilReady());
    // Fetched before the controller is deleted, as the handler is used on its own afterwards.
    WebVisualMessageHandler* handler = harness.probe().messageHandler();
    QSignalSpy replies(handler, &WebVisualMessageHandler::replied);
    delete harness.probe().controller();
    // Settling without a controller sends no reply: the only one counted below belongs to message
    // 7.
    handler->settle(1, true, QVariant(), QString());
    handler->post(7, QVariantMap{{QStringLiteral("kind"), QStringLiteral("benchmarkPing")}});
    // Counted without waiting, so the refusal must be sent within post itself. Its first value is
    // the number of the message it answers.
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies.first().value(0).toDouble(), 7);
    EXPECT_EQ(replies.first().value(1).toMap(),
              (QVariantMap{{QStringLiteral("accepted"), false},
                           {QStringLiteral("error"), WebVisualProbeError(Case::staleMessage).errorDescription()}}));
}

} // namespace
} // namespace lumaroo
