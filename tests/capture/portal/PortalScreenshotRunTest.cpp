/*
 * Runs PortalScreenshotRun against a fake desktop portal on a session bus and checks what its
 * completion receives. A portal, where a test uses one, is started before begin(), and the results
 * are collected in a Completions that is declared before the run and so outlives it. The tests
 * turn the main event loop until a result or the portal call is in, and then flush the portal
 * before they count deliveries or closed requests. They hold the run to one result, on the main
 * thread, whether the answer comes early, late, on another request path or not at all.
 */
#include "capture/portal/PortalScreenshotRun.h"

#include "capture/portal/FakeScreenshotPortal.h"
#include "capture/portal/PortalScreenshotTestFiles.h"
#include "support/HangGuard.h"
#include "support/TemporaryDirectory.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lumaroo {
namespace {

using test::FakeScreenshotPortal;
using test::TemporaryDirectory;
using Answer = FakeScreenshotPortal::Answer;

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in a test
// body, ahead of anything that touches the bus. Inside a helper it would leave only the helper.
#define SKIP_WITHOUT_PRIVATE_BUS()                                                                                     \
    if (!qEnvironmentVariableIsSet("LUMAROO_TEST_PRIVATE_SESSION_BUS"))                                                \
    GTEST_SKIP() << "needs a private session bus (runs in ctest's capture_portal_on_private_bus)"

// Reduces a result to text that can be compared and printed on failure. The content of a payload
// is dropped, so any two captures compare equal here. A failure becomes the number of its
// enumerator, which is why the tests build their expected strings with this function instead of
// writing them out.
std::string describe(const ScreenCaptureResult& result)
{
    if (std::holds_alternative<ScreenCapturePayload>(result))
        return "captured";
    if (std::holds_alternative<ScreenCaptureCancelled>(result))
        return "cancelled";
    return "failed " + std::to_string(int(std::get<ScreenCaptureFailure>(result)));
}

// Every completion a run delivers, and whether it came on the main thread.
struct Completions {
    // A list and not a single slot, so that a second delivery raises the size instead of
    // overwriting the first.
    QList<ScreenCaptureResult> results;
    // Once false it stays false, whatever later deliveries do. It is also true when nothing was
    // delivered, so it means something only together with a check of the size.
    bool allOnMainThread = true;

    ScreenCaptureCompletion completion()
    {
        // The closure keeps a plain pointer to this object, so a Completions must stay in place
        // and outlive the run that was given it.
        return [this](const ScreenCaptureResult& result) {
            results.append(result);
            allOnMainThread = allOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        };
    }
    // Returns at once if a result is already there, as after a begin() that fails synchronously.
    // Otherwise it sleeps between events, so the result has to come through this thread's event
    // loop to end the wait.
    void waitForFirst()
    {
        const test::HangGuard guard("a screenshot run");
        while (results.isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};

// The defaults describe an answer with code 0 and no results. Fields not set here keep the
// configuration's own defaults.
FakeScreenshotPortal::Configuration answering(Answer answer, uint response = 0, QVariantMap results = {})
{
    FakeScreenshotPortal::Configuration configuration;
    configuration.answer = answer;
    configuration.response = response;
    configuration.results = std::move(results);
    return configuration;
}

QVariantMap uriResult(const QString& path)
{
    // The URI is percent-encoded, so "Screenshot 1.png" is sent as "Screenshot%201.png" and the
    // run has to decode it to find the file.
    return {{QStringLiteral("uri"), QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)}};
}

// Ends when the fake has counted a call, which does not yet mean that the run has seen the reply.
// Tests that need the reply flush the portal afterwards.
void waitForCall(const FakeScreenshotPortal& portal)
{
    const test::HangGuard guard("the fake portal's Screenshot call");
    while (portal.screenshotCalls() == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

TEST(PortalScreenshotRun, AScreenshotComesBackAsOurOwnPNGAndTheDesktopsFileStays)
{
    SKIP_WITHOUT_PRIVATE_BUS();
    const TemporaryDirectory folder;
    // The space in the name makes the URI differ from the plain path.
    const QString path = folder.filePath(QStringLiteral("Screenshot 1.png"));
    // Unequal sides, so that swapped width and height would show.
    const QImage shown = test::distinctPixels(19, 11);
    const QByteArray desktopBytes = test::desktopPNG(shown);
    ASSERT_TRUE(test::writeFile(path, desktopBytes));
    FakeScreenshotPortal portal(answering(Answer::afterReply, 0, uriResult(path)));
    ASSERT_TRUE(portal.start());

    Completions completions;
    PortalScreenshotRun run(completions.completion(), QDBusConnection::sessionBus());
    run.begin();
    completions.waitForFirst();
    portal.flush(QDBusConnection::sessionBus());

    ASSERT_EQ(completions.results.size(), 1);
    EXPECT_TRUE(completions.allOnMainThread);
    const ScreenCaptureResult& result = completions.results.front();
    ASSERT_TRUE(std::holds_alternative<ScreenCapturePayload>(result)) << describe(result);
    const auto& payload = std::get<ScreenCapturePayload>(result);
    // Equal pixels but different bytes show that the picture was encoded anew and the desktop's
    // file was not passed through.
    EXPECT_NE(payload.pngData, desktopBytes);
    const QImage ours = test::decodePNG(payload.pngData);
    // A decoder may pick another pixel format, and QImage's comparison takes the format into
    // account, so both sides are brought to ARGB32 first.
    EXPECT_EQ(ours.convertToFormat(QImage::Format_ARGB32), shown);
    // The desktop's file says 3780 dots per metre, which is 96 dpi. The run's PNG says 2835, which
    // is 72 dpi, so one pixel is one point and 19 x 11 pixels measure 19 x 11 points. Had the 96
    // dpi been kept, the size would be 14.25 x 8.25.
    EXPECT_EQ(ours.dotsPerMeterX(), 2835);
    EXPECT_EQ(payload.pointSize, QSizeF(19, 11));
    EXPECT_EQ(test::fileBytes(path), desktopBytes);

    // What the desktop was asked: its own interactive, modal picker, and a request path we could predict.
    ASSERT_EQ(portal.screenshotCalls(), 1);
    ASSERT_EQ(portal.screenshotArguments().size(), 2);
    EXPECT_EQ(portal.screenshotArguments().at(0).toString(), QString());
    // A nested map arrives over D-Bus as a QDBusArgument inside the variant, so it needs
    // qdbus_cast to be unpacked.
    const QVariantMap options = qdbus_cast<QVariantMap>(portal.screenshotArguments().at(1));
    EXPECT_EQ(options.value(QStringLiteral("interactive")), QVariant(true));
    EXPECT_EQ(options.value(QStringLiteral("modal")), QVariant(true));
    EXPECT_FALSE(options.value(QStringLiteral("handle_token")).toString().isEmpty());
    // A request that was answered has ended by itself, and the run must not close it as well.
    EXPECT_TRUE(portal.closedRequests().isEmpty());
}

TEST(PortalScreenshotRun, EachAnswerOfTheDesktopEndsTheRunOnce)
{
    SKIP_WITHOUT_PRIVATE_BUS();
    const TemporaryDirectory folder;
    const QString image = folder.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(test::writeFile(image, test::desktopPNG(test::distinctPixels(5, 5))));
    const QString wide = folder.filePath(QStringLiteral("wide.png"));
    // A single row keeps the file small while its width alone takes it past the limit.
    ASSERT_TRUE(test::writeFile(wide, test::desktopPNG(test::distinctPixels(16385, 1))));
    const QString fifo = folder.filePath(QStringLiteral("fifo.png"));
    // Nobody writes to this FIFO, so a plain blocking open for reading would never return. The run
    // has to turn it down without waiting on it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = folder.filePath(QStringLiteral("link.png"));
    // The link points to the very image that the first case captures, so a failure here is due to
    // the link and not to the picture.
    ASSERT_TRUE(QFile::link(image, link));

    struct Case {
        const char* what;
        Answer answer;
        uint response;
        QVariantMap results;
        std::string expected;
    };
    // Code 7 stands for any code the run does not know and ends like 2, as a refusal. In the two
    // beforeReply cases the Response comes ahead of the method's reply, so they pass only if the
    // run already listens on the path predicted from its token.
    const Case cases[] = {
        {"0 with a PNG", Answer::afterReply, 0, uriResult(image), "captured"},
        {"1", Answer::afterReply, 1, {}, describe(ScreenCaptureCancelled{})},
        {"2", Answer::afterReply, 2, {}, describe(ScreenCaptureFailure::permissionDenied)},
        {"an unknown code", Answer::afterReply, 7, {}, describe(ScreenCaptureFailure::permissionDenied)},
        {"0 without a uri", Answer::afterReply, 0, {}, describe(ScreenCaptureFailure::captureFailed)},
        {"0 with an image past the pixel limit", Answer::afterReply, 0, uriResult(wide),
         describe(ScreenCaptureFailure::selectionTooLarge)},
        {"0 with a FIFO", Answer::afterReply, 0, uriResult(fifo), describe(ScreenCaptureFailure::captureFailed)},
        {"0 with a link", Answer::afterReply, 0, uriResult(link), describe(ScreenCaptureFailure::captureFailed)},
        {"2 before the reply to the call",
         Answer::beforeReply,
         2,
         {},
         describe(ScreenCaptureFailure::permissionDenied)},
        {"0 with a PNG before the reply to the call", Answer::beforeReply, 0, uriResult(image), "captured"},
    };
    // Each case gets a new portal, recorder and run, so nothing carries over. The run is declared
    // last and therefore destroyed first, while the portal and the recorder still exist.
    for (const Case& c : cases) {
        FakeScreenshotPortal portal(answering(c.answer, c.response, c.results));
        ASSERT_TRUE(portal.start()) << c.what;
        Completions completions;
        PortalScreenshotRun run(completions.completion(), QDBusConnection::sessionBus());
        run.begin();
        completions.waitForFirst();
        // Flushing before the count gives a second delivery the chance to show up in it.
        portal.flush(QDBusConnection::sessionBus());

        // This has to be an ASSERT, because front() on an empty list is undefined.
        ASSERT_EQ(completions.results.size(), 1) << c.what;
        EXPECT_EQ(describe(completions.results.front()), c.expected) << c.what;
        EXPECT_TRUE(completions.allOnMainThread) << c.what;
    }
}

TEST(PortalScreenshotRun, TheAnswerIsTakenFromTheRequestTheDesktopNames)
{
    SKIP_WITHOUT_PRIVATE_BUS();
    // The desktop's reply names a request path of its own; a Response on the path our token predicted (here a
    // refusal) is no longer ours once the reply is in.
    FakeScreenshotPortal portal(answering(Answer::onAnotherHandle));
    ASSERT_TRUE(portal.start());
    Completions completions;
    PortalScreenshotRun run(completions.completion(), QDBusConnection::sessionBus());
    run.begin();
    waitForCall(portal);
    portal.flush(QDBusConnection::sessionBus());
    // If the two paths were equal, the rest of the test would prove nothing about which one the
    // run follows.
    ASSERT_NE(portal.requestPath(), portal.predictedRequestPath());

    // The subscription to the named request reaches the bus on its own time; the desktop's answer is sent until
    // it arrives, and every answer after the first is ignored.
    {
        const test::HangGuard guard("the answer on the named request");
        while (completions.results.isEmpty()) {
            portal.respond(1, {});
            portal.flush(QDBusConnection::sessionBus());
        }
    }
    ASSERT_EQ(completions.results.size(), 1);
    // The two paths carry different answers: code 1 on the named request reads as cancelled, while
    // the refusal on the predicted path would read as a failure. The text therefore tells which
    // one was taken.
    EXPECT_EQ(describe(completions.results.front()), describe(ScreenCaptureCancelled{}));
}

TEST(PortalScreenshotRun, WithoutAScreenshotPortalTheCaptureFails)
{
    SKIP_WITHOUT_PRIVATE_BUS();
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_NE(bus, nullptr);
    // An unowned name is not enough for this test. The bus starts an activatable service on the
    // first call to it, and a real portal would then answer.
    if (bus->activatableServiceNames().value().contains(QStringLiteral("org.freedesktop.portal.Desktop")))
        GTEST_SKIP() << "this bus would start the machine's own portal";

    struct Case {
        const char* what;
        bool portalRuns;
    };
    const Case cases[] = {
        {"nobody owns the portal's name", false},
        {"the portal has no Screenshot interface", true},
    };
    for (const Case& c : cases) {
        // Left empty in the first case, so that nothing at all is registered under the portal's
        // name.
        std::optional<FakeScreenshotPortal> portal;
        if (c.portalRuns) {
            FakeScreenshotPortal::Configuration withoutScreenshot;
            withoutScreenshot.exportsScreenshot = false;
            portal.emplace(withoutScreenshot);
            ASSERT_TRUE(portal->start()) << c.what;
        }
        Completions completions;
        PortalScreenshotRun run(completions.completion(), QDBusConnection::sessionBus());
        run.begin();
        completions.waitForFirst();
        if (portal)
            portal->flush(QDBusConnection::sessionBus());

        ASSERT_EQ(completions.results.size(), 1) << c.what;
        EXPECT_EQ(describe(completions.results.front()), describe(ScreenCaptureFailure::captureFailed)) << c.what;
        EXPECT_TRUE(completions.allOnMainThread) << c.what;
    }
}

TEST(PortalScreenshotRun, ACancellationBeforeTheAnswerClosesTheRequestAndALateAnswerIsIgnored)
{
    SKIP_WITHOUT_PRIVATE_BUS();
    const TemporaryDirectory folder;
    const QString image = folder.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(test::writeFile(image, test::desktopPNG(test::distinctPixels(5, 5))));

    struct Case {
        const char* what;
        Answer answer;
        // Without a value the cancellation is reported as cancelled, with one as that failure.
        std::optional<ScreenCaptureFailure> failure;
        bool waitForReply;
        std::string expected;
    };
    const Case cases[] = {
        {"cancelled after the reply", Answer::held, std::nullopt, true, describe(ScreenCaptureCancelled{})},
        {"cancelled before the reply", Answer::held, std::nullopt, false, describe(ScreenCaptureCancelled{})},
        {"failed after the reply", Answer::held, ScreenCaptureFailure::displayConfigurationChanged, true,
         describe(ScreenCaptureFailure::displayConfigurationChanged)},
        // Both the request our token predicted and the one the late reply names are closed.
        {"cancelled before a reply naming another request", Answer::onAnotherHandle, std::nullopt, false,
         describe(ScreenCaptureCancelled{})},
    };
    for (const Case& c : cases) {
        FakeScreenshotPortal portal(answering(c.answer));
        ASSERT_TRUE(portal.start()) << c.what;
        Completions completions;
        PortalScreenshotRun run(completions.completion(), QDBusConnection::sessionBus());
        run.begin();
        // When this is skipped, no event has been processed since begin(), so the run cannot have
        // seen a reply yet.
        if (c.waitForReply) {
            waitForCall(portal);
            portal.flush(QDBusConnection::sessionBus());
        }

        // The result must be there when this returns: the size is checked next, with no turn of
        // the event loop between.
        run.requestCancellation(c.failure);
        ASSERT_EQ(completions.results.size(), 1) << c.what;
        EXPECT_EQ(describe(completions.results.front()), c.expected) << c.what;

        // The call still reaches the portal after an early cancellation, and the request paths
        // compared below are known only then.
        waitForCall(portal);
        // A valid image with code 0, so that a run still listening would deliver a second result.
        // The second cancellation must add none either.
        portal.respond(0, uriResult(image));
        run.requestCancellation(ScreenCaptureFailure::captureFailed);
        // The predicted path comes first because the run knows it from the start, while a
        // different named path is learned only from the reply. With Answer::onAnotherHandle two
        // closes are expected, in this order.
        QStringList expectedClosed{portal.predictedRequestPath()};
        if (portal.requestPath() != portal.predictedRequestPath())
            expectedClosed.append(portal.requestPath());
        {
            const test::HangGuard guard("the close of the request");
            while (portal.closedRequests().size() < expectedClosed.size())
                portal.flush(QDBusConnection::sessionBus());
        }
        // Comparing whole lists also catches a path closed twice by then, or in the wrong order.
        EXPECT_EQ(portal.closedRequests(), expectedClosed) << c.what;
        EXPECT_EQ(completions.results.size(), 1) << c.what;
        EXPECT_TRUE(completions.allOnMainThread) << c.what;
    }
}

TEST(PortalScreenshotRun, ARunGoneBeforeTheAnswerClosesTheRequestAndHearsNoMore)
{
    SKIP_WITHOUT_PRIVATE_BUS();
    FakeScreenshotPortal portal(answering(Answer::held));
    ASSERT_TRUE(portal.start());
    Completions completions;
    {
        // The inner scope destroys the run after the call was made but before any answer. The
        // recorder lives on outside it, so a late delivery would be seen.
        PortalScreenshotRun run(completions.completion(), QDBusConnection::sessionBus());
        run.begin();
        waitForCall(portal);
        portal.flush(QDBusConnection::sessionBus());
    }
    portal.respond(2, {});
    {
        const test::HangGuard guard("the close of the request");
        while (portal.closedRequests().isEmpty())
            portal.flush(QDBusConnection::sessionBus());
    }
    EXPECT_EQ(portal.closedRequests(), QStringList{portal.requestPath()});
    // Destruction is silent: unlike requestCancellation(), it does not even report a cancellation.
    EXPECT_TRUE(completions.results.isEmpty());
}

// Needs no private bus, since it connects to a socket path that does not exist. The failure must
// come out of begin() itself, as no event loop runs here, and a later cancellation must not add a
// second result.
TEST(PortalScreenshotRun, ARunWithoutABusFailsAtOnce)
{
    Completions completions;
    PortalScreenshotRun run(
        completions.completion(),
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus")));
    run.begin();
    ASSERT_EQ(completions.results.size(), 1);
    EXPECT_EQ(describe(completions.results.front()), describe(ScreenCaptureFailure::captureFailed));
    run.requestCancellation(std::nullopt);
    EXPECT_EQ(completions.results.size(), 1);
    // Qt keeps a named connection registered until it is disconnected by that name, even a failed
    // one.
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

} // namespace
} // namespace lumaroo
