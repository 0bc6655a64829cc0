#include "editor/visual/images/MacVisualRemoteImageLoader.h"

#include "editor/visual/images/ScriptedHttpServer.h"
#include "platform/tasks/SerialQueue.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumaroo {
namespace {

using Loader = MacVisualRemoteImageLoader;
using Server = test::ScriptedHttpServer;
using namespace std::chrono_literals;

// Small limits, so that the byte limits are cheap to reach and the time-outs quick to pass.
Loader::Limits smallLimits()
{
    Loader::Limits limits;
    limits.sharedBudget = 4000;
    limits.perResponseLimit = 1000;
    limits.requestTimeout = 5s;
    limits.resourceTimeout = 10s;
    return limits;
}

// One line per outcome, so that a failing expectation reads as what arrived.
QString describe(const Loader::Outcome& outcome)
{
    if (const QByteArray* bytes = std::get_if<QByteArray>(&outcome)) {
        return QStringLiteral("bytes %1").arg(bytes->size());
    }
    return std::visit(
        [](const auto& error) -> QString {
            using Error = std::decay_t<decltype(error)>;
            if constexpr (std::is_same_v<Error, Loader::HttpStatus>) {
                return QStringLiteral("httpStatus %1").arg(error.status);
            } else if constexpr (std::is_same_v<Error, Loader::Network>) {
                return QStringLiteral("network %1").arg(int(error.code));
            } else if constexpr (std::is_same_v<Error, Loader::InvalidHost>) {
                return QStringLiteral("invalidHost");
            } else if constexpr (std::is_same_v<Error, Loader::Cancelled>) {
                return QStringLiteral("cancelled");
            } else if constexpr (std::is_same_v<Error, Loader::RedirectBlocked>) {
                return QStringLiteral("redirectBlocked");
            } else if constexpr (std::is_same_v<Error, Loader::ByteLimitExceeded>) {
                return QStringLiteral("byteLimitExceeded");
            } else if constexpr (std::is_same_v<Error, Loader::NonImageMimeType>) {
                return QStringLiteral("nonImageMimeType");
            } else if constexpr (std::is_same_v<Error, Loader::EmptyResponse>) {
                return QStringLiteral("emptyResponse");
            } else {
                return QStringLiteral("sharedBudgetExceeded");
            }
        },
        std::get<Loader::LoadError>(outcome));
}

// Collects the completions of one load, from whichever thread they come.
class Recorder final {
public:
    Loader::Completion completion()
    {
        return [state = m_state](Loader::Outcome outcome) {
            std::lock_guard guard(state->lock);
            state->outcomes.push_back(std::move(outcome));
            state->threads.push_back(QThread::currentThread());
        };
    }
    int count() const
    {
        std::lock_guard guard(m_state->lock);
        return int(m_state->outcomes.size());
    }
    // Waits, keeping the test's event loop (and so the server) running.
    bool waitFor(int count = 1, int milliseconds = 15000) const
    {
        return QTest::qWaitFor([&] { return this->count() >= count; }, milliseconds);
    }
    Loader::Outcome outcome(int index = 0) const
    {
        std::lock_guard guard(m_state->lock);
        return m_state->outcomes.at(index);
    }
    QThread* thread(int index = 0) const
    {
        std::lock_guard guard(m_state->lock);
        return m_state->threads.at(index);
    }

private:
    struct State {
        mutable std::mutex lock;
        std::vector<Loader::Outcome> outcomes;
        std::vector<QThread*> threads;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// A door a thread waits at until the test opens it; tells whether someone is waiting.
class Gate final {
public:
    void pass()
    {
        std::unique_lock guard(m_lock);
        m_waiting = true;
        m_changed.wait(guard, [this] { return m_open; });
    }
    void open()
    {
        std::lock_guard guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    bool isWaiting() const
    {
        std::lock_guard guard(m_lock);
        return m_waiting;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_waiting = false;
    bool m_open = false;
};

std::shared_ptr<MacVisualImageLoadTicket> newTicket()
{
    return std::make_shared<MacVisualImageLoadTicket>();
}

bool waitUntilIdle(const Loader& loader)
{
    return QTest::qWaitFor(
        [&] {
            const Loader::Counters counters = loader.counters();
            return counters.occupiedSlots == 0 && counters.inFlightBytes == 0;
        },
        5000);
}

TEST(MacVisualImageLoadTicket, CancelsOnceAndRunsItsHandlerOnceOutsideItsLock)
{
    auto ticket = newTicket();
    std::atomic<int> runs = 0;
    ticket->setCancelHandler([&] {
        // Reading the ticket from its own handler would deadlock if the handler ran under the lock.
        EXPECT_TRUE(ticket->isCancelled());
        ++runs;
    });
    std::vector<std::thread> cancellers;
    for (int i = 0; i < 8; ++i) {
        cancellers.emplace_back([&] { ticket->cancel(); });
    }
    for (std::thread& canceller : cancellers) {
        canceller.join();
    }
    EXPECT_EQ(runs, 1);

    // A handler installed on a cancelled ticket runs at once, and is not kept for later.
    int lateRuns = 0;
    ticket->setCancelHandler([&] { ++lateRuns; });
    ticket->cancel();
    EXPECT_EQ(lateRuns, 1);
}

TEST(MacVisualRemoteImageLoader, AnswersEachResponseByItsStatusTypeAndSize)
{
    Server server;
    const QByteArray png = Server::png();
    Server::Route unannouncedTooLong = Server::image(QByteArray(1001, 'x'));
    unannouncedTooLong.delivery = Server::Delivery::unannounced;
    Server::Route authentication;
    authentication.status = 401;
    authentication.headers = {{"WWW-Authenticate", "Basic realm=\"images\""}};
    authentication.body = "who are you";
    Server::Route failure;
    failure.status = 500;
    failure.body = "broken";

    struct Case {
        QString path;
        Server::Route route;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"/image.png", Server::image(png), QStringLiteral("bytes %1").arg(png.size())},
        {"/untyped", Server::image(png, {}), QStringLiteral("bytes %1").arg(png.size())},
        {"/page", Server::image("<html></html>", "text/html"), "nonImageMimeType"},
        {"/xhtml", Server::image("<html/>", "Application/XHTML+XML; charset=utf-8"), "nonImageMimeType"},
        {"/script", Server::image("let x", "application/javascript"), "nonImageMimeType"},
        {"/empty", Server::image({}), "emptyResponse"},
        {"/at-limit", Server::image(QByteArray(1000, 'x')), "bytes 1000"},
        {"/over-limit", Server::image(QByteArray(1001, 'x')), "byteLimitExceeded"},
        {"/over-limit-unannounced", unannouncedTooLong, "byteLimitExceeded"},
        {"/locked", authentication, "httpStatus 401"},
        {"/failing", failure, "httpStatus 500"},
        {"/absent", {}, "httpStatus 404"}, // not routed: the server knows no such path
    };
    for (const Case& c : cases) {
        if (c.path != u"/absent") {
            server.route(c.path, c.route);
        }
    }

    Loader loader(smallLimits());
    SerialQueue decodeQueue(QStringLiteral("test.decode"));
    for (bool withQueue : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((c.path + (withQueue ? " on a decode queue" : "")).toStdString());
            Recorder recorder;
            loader.loadRemoteImage(server.url(c.path), newTicket(), withQueue ? &decodeQueue : nullptr,
                                   recorder.completion());
            ASSERT_TRUE(recorder.waitFor());
            EXPECT_EQ(describe(recorder.outcome()), c.expected);
            if (c.expected.startsWith(u"bytes") && c.path == u"/image.png") {
                EXPECT_EQ(std::get<QByteArray>(recorder.outcome()), png);
            }
            // Never on the main thread: it may block there, and it must not block the editor.
            EXPECT_NE(recorder.thread(), QThread::currentThread());
            const Loader::Outcome outcome = recorder.outcome();
            if (const auto* error = std::get_if<Loader::LoadError>(&outcome)) {
                EXPECT_FALSE(Loader::isWorthAskingAgain(*error));
            }
            QTest::qWait(20);
            EXPECT_EQ(recorder.count(), 1);
            EXPECT_TRUE(waitUntilIdle(loader));
        }
    }
    // Refusals never ask again: each path was requested once per round.
    EXPECT_EQ(server.requestedPaths().count(QStringLiteral("/locked")), 2);
}

TEST(MacVisualRemoteImageLoader, FollowsFiveRedirectsToAcceptableAddressesOnly)
{
    Server server;
    server.route(QStringLiteral("/image.png"), Server::image());
    const QByteArray origin = server.url({}).toEncoded(QUrl::StripTrailingSlash);
    // /chainN-K redirects to /chainN-(K+1); the last hop leads to the image.
    auto chain = [&](int hops) {
        for (int hop = 0; hop < hops; ++hop) {
            const QByteArray next = hop + 1 < hops
                                        ? "/chain" + QByteArray::number(hops) + "-" + QByteArray::number(hop + 1)
                                        : QByteArray("/image.png");
            server.route(QStringLiteral("/chain%1-%2").arg(hops).arg(hop),
                         Server::redirect(hop % 2 ? origin + next : next, hop % 2 ? 301 : 307));
        }
        return QStringLiteral("/chain%1-0").arg(hops);
    };
    const QByteArray port = QByteArray::number(server.url({}).port());
    server.route(QStringLiteral("/to-user"), Server::redirect("http://user:secret@127.0.0.1:" + port + "/image.png"));
    server.route(QStringLiteral("/to-ftp"), Server::redirect("ftp://127.0.0.1:" + port + "/image.png"));
    server.route(QStringLiteral("/to-invalid"), Server::redirect("http://images.Example.INVALID/image.png"));
    server.route(QStringLiteral("/to-protocol-relative"), Server::redirect("//images.example.invalid/image.png", 308));

    struct Case {
        QString path;
        QString expected;
    };
    const std::vector<Case> cases = {
        {chain(5), QStringLiteral("bytes %1").arg(Server::png().size())},
        {chain(6), "redirectBlocked"},
        {"/to-user", "redirectBlocked"},
        {"/to-ftp", "redirectBlocked"},
        {"/to-invalid", "redirectBlocked"},
        {"/to-protocol-relative", "redirectBlocked"},
    };
    Loader loader(smallLimits());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        Recorder recorder;
        loader.loadRemoteImage(server.url(c.path), newTicket(), nullptr, recorder.completion());
        ASSERT_TRUE(recorder.waitFor());
        EXPECT_EQ(describe(recorder.outcome()), c.expected);
        EXPECT_TRUE(waitUntilIdle(loader));
    }
    // The sixth redirect is never followed, and no blocked one is.
    EXPECT_TRUE(server.requestedPaths().contains(QStringLiteral("/chain6-5")));
    EXPECT_EQ(server.requestedPaths().count(QStringLiteral("/image.png")), 1);
}

TEST(MacVisualRemoteImageLoader, SendsNoCookieOrCredentialsAcrossRedirects)
{
    Server server;
    Server::Route first = Server::redirect("/second");
    first.headers.append(std::pair<QByteArray, QByteArray>("Set-Cookie", "session=secret; Path=/"));
    server.route(QStringLiteral("/first"), first);
    Server::Route second = Server::redirect("/image.png");
    second.headers.append(std::pair<QByteArray, QByteArray>("Set-Cookie", "tracking=1; Path=/"));
    server.route(QStringLiteral("/second"), second);
    server.route(QStringLiteral("/image.png"), Server::image());

    Loader loader(smallLimits());
    for (int round = 0; round < 2; ++round) {
        Recorder recorder;
        loader.loadRemoteImage(server.url(QStringLiteral("/first")), newTicket(), nullptr, recorder.completion());
        ASSERT_TRUE(recorder.waitFor());
        EXPECT_TRUE(std::holds_alternative<QByteArray>(recorder.outcome()))
            << describe(recorder.outcome()).toStdString();
    }
    ASSERT_EQ(server.requests().size(), 6);
    for (const Server::Request& request : server.requests()) {
        SCOPED_TRACE(request.path.toStdString());
        EXPECT_FALSE(request.headers.contains("cookie"));
        EXPECT_FALSE(request.headers.contains("authorization"));
    }
}

TEST(MacVisualRemoteImageLoader, FailsAtOnceForInvalidHostsAndReportsUnreachableOnes)
{
    Loader loader(smallLimits());
    for (const char* address : {"http://invalid/a.png", "https://Images.Example.INVALID/a.png",
                                "http://images.invalid./a.png", "http:/a.png"}) {
        SCOPED_TRACE(address);
        Recorder recorder;
        loader.loadRemoteImage(QUrl(QString::fromLatin1(address)), newTicket(), nullptr, recorder.completion());
        ASSERT_TRUE(recorder.waitFor());
        EXPECT_EQ(describe(recorder.outcome()), "invalidHost");
    }
    EXPECT_EQ(loader.counters().peakOccupiedSlots, 0);

    // A port just given up by a listener of our own has nobody behind it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    QUrl unreachable(QStringLiteral("http://127.0.0.1/a.png"));
    unreachable.setPort(probe.serverPort());
    probe.close();
    Recorder recorder;
    loader.loadRemoteImage(unreachable, newTicket(), nullptr, recorder.completion());
    ASSERT_TRUE(recorder.waitFor());
    EXPECT_EQ(describe(recorder.outcome()),
              QStringLiteral("network %1").arg(int(QNetworkReply::ConnectionRefusedError)));
}

TEST(MacVisualRemoteImageLoader, GivesUpOnAStalledOrEndlessDownload)
{
    Server server;
    Server::Route stalled = Server::image(QByteArray(500, 'x'));
    stalled.delivery = Server::Delivery::stall;
    server.route(QStringLiteral("/stalled"), stalled);
    Server::Route dripping = Server::image(QByteArray(500, 'x'));
    dripping.delivery = Server::Delivery::drip;
    dripping.dripIntervalMilliseconds = 40;
    server.route(QStringLiteral("/dripping"), dripping);

    struct Case {
        QString path;
        std::chrono::milliseconds requestTimeout;
        std::chrono::milliseconds resourceTimeout;
    };
    // A stall trips the request time-out long before the resource one; a drip never trips the request time-out,
    // and 500 bytes at 40 ms take 20 s, far beyond the resource time-out.
    const std::vector<Case> cases = {
        {"/stalled", 400ms, 20s},
        {"/dripping", 2s, 1s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        Loader::Limits limits = smallLimits();
        limits.requestTimeout = c.requestTimeout;
        limits.resourceTimeout = c.resourceTimeout;
        Loader loader(limits);
        Recorder recorder;
        QElapsedTimer elapsed;
        elapsed.start();
        loader.loadRemoteImage(server.url(c.path), newTicket(), nullptr, recorder.completion());
        ASSERT_TRUE(recorder.waitFor(1, 10000));
        EXPECT_EQ(describe(recorder.outcome()), QStringLiteral("network %1").arg(int(QNetworkReply::TimeoutError)));
        EXPECT_LT(elapsed.elapsed(), 8000);
        EXPECT_TRUE(waitUntilIdle(loader));
    }
}

TEST(MacVisualRemoteImageLoader, AFifthLoadWaitsForASlotAndACancelledOneLeavesTheQueue)
{
    Server server;
    for (int i = 1; i <= 4; ++i) {
        Server::Route held = Server::image();
        held.delivery = Server::Delivery::held;
        server.route(QStringLiteral("/held%1").arg(i), held);
    }
    server.route(QStringLiteral("/fifth"), Server::image());
    server.route(QStringLiteral("/withdrawn"), Server::image());

    Loader loader(smallLimits());
    SerialQueue firstDecodeQueue(QStringLiteral("test.decode.first"));
    Gate firstCaller;
    Recorder held[4];
    loader.loadRemoteImage(server.url(QStringLiteral("/held1")), newTicket(), &firstDecodeQueue,
                           [&, completion = held[0].completion()](Loader::Outcome outcome) {
                               firstCaller.pass();
                               completion(std::move(outcome));
                           });
    for (int i = 1; i < 4; ++i) {
        loader.loadRemoteImage(server.url(QStringLiteral("/held%1").arg(i + 1)), newTicket(), nullptr,
                               held[i].completion());
    }
    Recorder withdrawn;
    Recorder fifth;
    const auto withdrawnTicket = newTicket();
    loader.loadRemoteImage(server.url(QStringLiteral("/withdrawn")), withdrawnTicket, nullptr, withdrawn.completion());
    loader.loadRemoteImage(server.url(QStringLiteral("/fifth")), newTicket(), nullptr, fifth.completion());

    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 4; }, 5000));
    withdrawnTicket->cancel();
    ASSERT_TRUE(withdrawn.waitFor());
    EXPECT_EQ(describe(withdrawn.outcome()), "cancelled");
    QTest::qWait(200);
    EXPECT_EQ(server.requests().size(), 4);
    EXPECT_EQ(loader.counters().occupiedSlots, 4);

    // The first download completes, but its caller is still busy with the bytes: the slot stays taken.
    server.release(QStringLiteral("/held1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstCaller.isWaiting(); }, 5000));
    QTest::qWait(200);
    EXPECT_FALSE(server.requestedPaths().contains(QStringLiteral("/fifth")));
    EXPECT_EQ(loader.counters().occupiedSlots, 4);

    firstCaller.open();
    ASSERT_TRUE(fifth.waitFor());
    EXPECT_TRUE(std::holds_alternative<QByteArray>(fifth.outcome()));
    for (int i = 2; i <= 4; ++i) {
        server.release(QStringLiteral("/held%1").arg(i));
    }
    for (const Recorder& recorder : held) {
        ASSERT_TRUE(recorder.waitFor());
        EXPECT_TRUE(std::holds_alternative<QByteArray>(recorder.outcome()));
    }
    EXPECT_TRUE(waitUntilIdle(loader));
    EXPECT_EQ(loader.counters().peakOccupiedSlots, 4);
    EXPECT_EQ(withdrawn.count(), 1);
    EXPECT_FALSE(server.requestedPaths().contains(QStringLiteral("/withdrawn")));
}

TEST(MacVisualRemoteImageLoader, ACancellationOvertakingTheHandOverDeliversCancelledOnceAndFreesTheSlotAfterwards)
{
    Server server;
    server.route(QStringLiteral("/image.png"), Server::image());
    const qint64 size = Server::png().size();
    Loader loader(smallLimits());

    // Cancelled after the download succeeded, while the decode queue is still busy with earlier work: the caller
    // gets `cancelled` instead of the bytes.
    {
        SerialQueue decodeQueue(QStringLiteral("test.decode.busy"));
        Gate earlierWork;
        decodeQueue.async([&] { earlierWork.pass(); });
        Recorder recorder;
        const auto ticket = newTicket();
        loader.loadRemoteImage(server.url(QStringLiteral("/image.png")), ticket, &decodeQueue, recorder.completion());
        ASSERT_TRUE(QTest::qWaitFor([&] { return loader.counters().inFlightBytes == size; }, 5000));
        QTest::qWait(100);
        ticket->cancel();
        QTest::qWait(100);
        EXPECT_EQ(recorder.count(), 0);
        EXPECT_EQ(loader.counters().occupiedSlots, 1);
        EXPECT_EQ(loader.counters().inFlightBytes, size);
        earlierWork.open();
        decodeQueue.waitForIdle();
        ASSERT_EQ(recorder.count(), 1);
        EXPECT_EQ(describe(recorder.outcome()), "cancelled");
        EXPECT_TRUE(waitUntilIdle(loader));
    }
    // Cancelled while the caller already holds the bytes: nothing more arrives, and the slot waits for the caller.
    {
        SerialQueue decodeQueue(QStringLiteral("test.decode.caller"));
        Gate caller;
        Recorder recorder;
        const auto ticket = newTicket();
        loader.loadRemoteImage(server.url(QStringLiteral("/image.png")), ticket, &decodeQueue,
                               [&, completion = recorder.completion()](Loader::Outcome outcome) {
                                   completion(std::move(outcome));
                                   caller.pass();
                               });
        ASSERT_TRUE(QTest::qWaitFor([&] { return caller.isWaiting(); }, 5000));
        ticket->cancel();
        QTest::qWait(100);
        EXPECT_EQ(loader.counters().occupiedSlots, 1);
        caller.open();
        decodeQueue.waitForIdle();
        EXPECT_EQ(recorder.count(), 1);
        EXPECT_TRUE(std::holds_alternative<QByteArray>(recorder.outcome()));
        EXPECT_TRUE(waitUntilIdle(loader));
    }
}

TEST(MacVisualRemoteImageLoader, ARefusalForTheSharedBudgetAloneIsWorthAskingAgain)
{
    Server server;
    server.route(QStringLiteral("/first"), Server::image(QByteArray(600, 'a')));
    server.route(QStringLiteral("/announced"), Server::image(QByteArray(600, 'b')));
    Server::Route unannounced = Server::image(QByteArray(600, 'c'));
    unannounced.delivery = Server::Delivery::unannounced;
    server.route(QStringLiteral("/unannounced"), unannounced);

    Loader::Limits limits = smallLimits();
    limits.sharedBudget = 1000;
    limits.perResponseLimit = 1000;
    Loader loader(limits);
    SerialQueue decodeQueue(QStringLiteral("test.decode.holding"));
    Gate firstCaller;
    Recorder first;
    loader.loadRemoteImage(server.url(QStringLiteral("/first")), newTicket(), &decodeQueue,
                           [&, completion = first.completion()](Loader::Outcome outcome) {
                               completion(std::move(outcome));
                               firstCaller.pass();
                           });
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstCaller.isWaiting(); }, 5000));
    EXPECT_EQ(loader.counters().inFlightBytes, 600);

    // 600 more bytes fit no more while the first 600 are decoded, whether announced or not.
    for (const QString& path : {QStringLiteral("/announced"), QStringLiteral("/unannounced")}) {
        SCOPED_TRACE(path.toStdString());
        Recorder refused;
        loader.loadRemoteImage(server.url(path), newTicket(), nullptr, refused.completion());
        ASSERT_TRUE(refused.waitFor());
        ASSERT_EQ(describe(refused.outcome()), "sharedBudgetExceeded");
        EXPECT_TRUE(Loader::isWorthAskingAgain(std::get<Loader::LoadError>(refused.outcome())));
    }

    firstCaller.open();
    EXPECT_TRUE(waitUntilIdle(loader));
    for (const QString& path : {QStringLiteral("/announced"), QStringLiteral("/unannounced")}) {
        SCOPED_TRACE(path.toStdString());
        Recorder askedAgain;
        loader.loadRemoteImage(server.url(path), newTicket(), nullptr, askedAgain.completion());
        ASSERT_TRUE(askedAgain.waitFor());
        EXPECT_EQ(describe(askedAgain.outcome()), "bytes 600");
    }
    EXPECT_LE(loader.counters().peakInFlightBytes, 1000);
}

TEST(MacVisualRemoteImageLoader, TheSynchronousFormDecodesOffTheMainThreadAndNeverBlocksIt)
{
    Server server;
    server.route(QStringLiteral("/image.png"), Server::image());
    Loader loader(smallLimits());
    const MacVisualImageSampling sampling{QSizeF(100, 100), 1, 2, 1 << 20};
    std::atomic<int> decodes = 0;
    const Loader::Decoder decode = [&](const QByteArray& bytes, const MacVisualImageSampling& used) {
        ++decodes;
        EXPECT_EQ(used, sampling);
        return MacVisualImageResult(MacVisualImageThumbnail{QImage::fromData(bytes), std::nullopt, std::nullopt});
    };

    struct Case {
        QString path;
        bool decoded;
    };
    for (const Case& c : {Case{"/image.png", true}, Case{"/missing", false}}) {
        SCOPED_TRACE(c.path.toStdString());
        std::atomic<bool> done = false;
        MacVisualImageResult result;
        std::thread reader([&] {
            result = loader.loadRemoteImageSynchronously(server.url(c.path), sampling, decode);
            done = true;
        });
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
        reader.join();
        ASSERT_TRUE(finished);
        if (c.decoded) {
            ASSERT_TRUE(std::holds_alternative<MacVisualImageThumbnail>(result));
            EXPECT_EQ(std::get<MacVisualImageThumbnail>(result).image.size(), QSize(6, 5));
        } else {
            EXPECT_EQ(result, MacVisualImageResult(MacVisualImagePlaceholder::remote));
        }
    }
    EXPECT_EQ(decodes, 1);

    // On the main thread the server could not even answer while it waited.
    const int requests = int(server.requests().size());
    EXPECT_EQ(loader.loadRemoteImageSynchronously(server.url(QStringLiteral("/image.png")), sampling, decode),
              MacVisualImageResult(MacVisualImagePlaceholder::remote));
    QTest::qWait(100);
    EXPECT_EQ(server.requests().size(), requests);
}

TEST(MacVisualRemoteImageLoader, ShuttingDownCancelsEveryLoadOnceAndRefusesLaterOnes)
{
    Server server;
    Server::Route held = Server::image();
    held.delivery = Server::Delivery::held;
    server.route(QStringLiteral("/held"), held);

    Loader::Limits limits = smallLimits();
    limits.downloadSlots = 1;
    Loader loader(limits);
    Recorder running;
    Recorder waiting;
    loader.loadRemoteImage(server.url(QStringLiteral("/held")), newTicket(), nullptr, running.completion());
    loader.loadRemoteImage(server.url(QStringLiteral("/held")), newTicket(), nullptr, waiting.completion());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 5000));

    loader.shutDown();
    ASSERT_EQ(running.count(), 1);
    ASSERT_EQ(waiting.count(), 1);
    EXPECT_EQ(describe(running.outcome()), "cancelled");
    EXPECT_EQ(describe(waiting.outcome()), "cancelled");
    EXPECT_EQ(loader.counters().occupiedSlots, 0);

    Recorder later;
    loader.loadRemoteImage(server.url(QStringLiteral("/held")), newTicket(), nullptr, later.completion());
    ASSERT_EQ(later.count(), 1);
    EXPECT_EQ(describe(later.outcome()), "cancelled");
    server.release(QStringLiteral("/held"));
    QTest::qWait(100);
    EXPECT_EQ(running.count(), 1);
    EXPECT_EQ(server.requests().size(), 1);
}

} // namespace
} // namespace lumaroo
