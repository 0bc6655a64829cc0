/*
 * Drives saves and file jobs through the file I/O layer on a scheduler and checks what its callers
 * rely on: saves of one document keep their order, a completion arrives once on the main thread,
 * and file access that was started is stopped again, also when the work throws. Jobs hand back an
 * outcome holding either a result or an exception pointer. Completions arrive through the event
 * loop, so a test starts its work, runs the loop until the outcome is there, and then checks it.
 * The last test builds an editing session directly, without a scheduler.
 */
#include "persistence/files/MarkdownFileIO.h"
#include "platform/files/SecurityScopedAccess.h"
#include "support/TemporaryDirectory.h"

#include "persistence/support/QtPrinters.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

using namespace lumaroo;

namespace {

using Buffer = MarkdownDocumentBuffer;
using SaveOutcome = MarkdownFileOutcome<MarkdownFileSaveReceipt>;

// Needs a living QCoreApplication: its thread is taken as the main one.
bool onMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened from looking like an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Runs the main thread's event loop until the condition holds. The guard timer only turns a
// completion that never comes into a failed expectation instead of a hung test.
void runEventLoopUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer check;
    // The condition is evaluated between events on the thread running this loop, where completions
    // are expected too, so tests can share plain variables with it.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
    loop.exec();
}

// A save request written by hand: the bytes, and the bytes the destination must hold before
// (none: it must not exist).
MarkdownSaveRequest requestToWrite(const QUuid& documentID, quint64 revision, const QUrl& destination,
                                   const QByteArray& bytes, const std::optional<QByteArray>& expected)
{
    MarkdownSaveRequest request;
    request.id = QUuid::createUuid();
    request.documentID = documentID;
    request.revision = revision;
    // The bytes go through the document buffer, which throws for data it cannot decode, so cases
    // here need valid text.
    request.snapshot = Buffer::makeDocumentBuffer(bytes).snapshot();
    request.destination = destination;
    request.expectation =
        expected ? MarkdownFileWriteExpectation::replace({destination, *expected, std::nullopt, std::nullopt})
                 : MarkdownFileWriteExpectation::createNew();
    return request;
}

// Gives each test its own directory, scheduler and context object. Members are destroyed in
// reverse order, context first and directory last, so the directory object outlives the scheduler
// whose jobs write into it.
class MarkdownFileIOTest : public ::testing::Test {
protected:
    test::TemporaryDirectory directory;
    MarkdownFileOperationScheduler scheduler;
    QObject context;

    QUrl url(const QString& name) const { return QUrl::fromLocalFile(directory.filePath(name)); }

    // Takes the start and stop functions as parameters so that a test can record or refuse access;
    // the fixture's scheduler is handed on, which lets a test wait for the jobs.
    MarkdownFileIO fileIO(MarkdownFileIO::StartAccess start = &SecurityScopedAccess::startAccessing,
                          MarkdownFileIO::StopAccess stop = &SecurityScopedAccess::stopAccessing)
    {
        return MarkdownFileIO(MarkdownFileStore(), &context, std::move(start), std::move(stop),
                              &MarkdownFileIO::defaultBuildSession, scheduler);
    }
};

TEST_F(MarkdownFileIOTest, ManySavesRunInOrderPerDocumentAndCompleteOnceOnTheMainThread)
{
    const MarkdownFileIO io = fileIO();
    constexpr int documentCount = 8;
    constexpr int savesPerDocument = 40;

    struct Delivery {
        int count = 0;
        bool onMainThread = true;
        bool succeeded = false;
    };
    std::map<QUuid, Delivery> deliveries;
    int delivered = 0;

    // Each save expects the bytes of the one before it to the same file: any reordering is an
    // external change. Every second save goes to the other file of its document.
    for (int document = 0; document < documentCount; ++document) {
        const QUuid documentID = QUuid::createUuid();
        std::map<QString, std::optional<QByteArray>> onDisk;
        for (int save = 0; save < savesPerDocument; ++save) {
            const QString name = QStringLiteral("doc%1-%2.md").arg(document).arg(save % 2);
            const QByteArray bytes = QStringLiteral("document %1, save %2\n").arg(document).arg(save).toUtf8();
            // onDisk[name] is read before the next line updates it. A file's first save finds an
            // empty entry there and so asks for a new file; save 2 expects the bytes of save 0.
            const MarkdownSaveRequest request = requestToWrite(documentID, save, url(name), bytes, onDisk[name]);
            onDisk[name] = bytes;
            // Makes the entry beforehand, so a completion that never comes shows up as a count of
            // 0.
            deliveries[request.id];
            // The ID is copied because the request ends with this round of the loop; the counters
            // are captured by reference and outlive the wait below.
            io.fileIOSave(request, {}, [&, id = request.id](SaveOutcome outcome) {
                Delivery& delivery = deliveries[id];
                ++delivery.count;
                delivery.onMainThread = delivery.onMainThread && onMainThread();
                delivery.succeeded = std::holds_alternative<MarkdownFileSaveReceipt>(outcome) &&
                                     std::get<MarkdownFileSaveReceipt>(outcome).requestID == id;
                ++delivered;
            });
        }
    }
    const int expected = documentCount * savesPerDocument;
    runEventLoopUntil([&] { return delivered >= expected; });
    // The loop stops at 320 completions; jobs still running must end first, or a surplus one could
    // be missed.
    scheduler.waitForIdle();
    QCoreApplication::processEvents(); // anything delivered twice would arrive now

    EXPECT_EQ(delivered, expected);
    for (const auto& [id, delivery] : deliveries) {
        EXPECT_EQ(delivery.count, 1);
        EXPECT_TRUE(delivery.onMainThread);
        EXPECT_TRUE(delivery.succeeded);
    }
    // Saves run from 0 to 39, so 39 is the last odd one and 38 the last even one.
    EXPECT_EQ(contents(directory.filePath(QStringLiteral("doc3-1.md"))), "document 3, save 39\n");
    EXPECT_EQ(contents(directory.filePath(QStringLiteral("doc5-0.md"))), "document 5, save 38\n");
}

TEST_F(MarkdownFileIOTest, AFailedSaveDeliversItsErrorOnce)
{
    const MarkdownFileIO io = fileIO();
    // The file was never created, so there is nothing to compare "old" with and the save must
    // fail.
    const MarkdownSaveRequest request =
        requestToWrite(QUuid::createUuid(), 1, url(QStringLiteral("missing.md")), "new", QByteArray("old"));
    std::vector<SaveOutcome> outcomes;
    io.fileIOSave(request, {}, [&](SaveOutcome outcome) { outcomes.push_back(std::move(outcome)); });
    runEventLoopUntil([&] { return !outcomes.empty(); });
    scheduler.waitForIdle();
    QCoreApplication::processEvents();

    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(outcomes[0]));
    // The outcome holds just an exception pointer; rethrowing is the way to reach its type and
    // error case. Another exception type would pass this handler and fail the test.
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(outcomes[0]));
    } catch (const MarkdownFileStoreError& error) {
        EXPECT_EQ(error.errorCase(), MarkdownFileStoreError::Case::baselineUnavailable);
    }
}

TEST_F(MarkdownFileIOTest, ScopedAccessOpensEachFileOnceAndClosesWhatItOpenedInReverse)
{
    std::mutex mutex;
    QStringList calls;
    const MarkdownFileIO io = fileIO(
        [&](const QUrl& url) {
            const std::lock_guard lock(mutex);
            calls.append(QStringLiteral("start ") + url.fileName());
            return !url.fileName().startsWith(QStringLiteral("refused"));
        },
        [&](const QUrl& url) {
            const std::lock_guard lock(mutex);
            calls.append(QStringLiteral("stop ") + url.fileName());
        });

    bool delivered = false;
    scheduler.scheduleFileJob({}, std::nullopt, [&] {
        // Six URLs lead to four starts: "x/../folder" is the folder already open under another
        // spelling, and the https URL is not a file.
        io.runFileJob<int>(
            {url(QStringLiteral("folder")), url(QStringLiteral("refused.md")),
             QUrl::fromLocalFile(directory.filePath(QStringLiteral("x/../folder"))),
             QUrl(QStringLiteral("https://example.com/web.md")), url(QStringLiteral("refused.md")),
             url(QStringLiteral("a.md"))},
            [] { return 1; }, [&](MarkdownFileOutcome<int>) { delivered = true; });
    });
    runEventLoopUntil([&] { return delivered; });

    // The refused file is tried again, since it was never recorded as started, and never stopped.
    EXPECT_EQ(calls, (QStringList{"start folder", "start refused.md", "start refused.md", "start a.md", "stop a.md",
                                  "stop folder"}));
}

TEST_F(MarkdownFileIOTest, WorkThatThrowsStillClosesAccessAndDeliversTheError)
{
    int open = 0;
    const MarkdownFileIO io = fileIO(
        [&](const QUrl&) {
            ++open;
            return true;
        },
        [&](const QUrl&) { --open; });
    std::optional<MarkdownFileOutcome<int>> outcome;
    scheduler.scheduleFileJob({}, std::nullopt, [&] {
        // The lambda names int as its result because a body that just throws would be deduced as
        // void.
        io.runFileJob<int>(
            {url(QStringLiteral("a.md"))}, []() -> int { throw std::runtime_error("failed"); },
            [&](MarkdownFileOutcome<int> result) { outcome = std::move(result); });
    });
    runEventLoopUntil([&] { return outcome.has_value(); });
    // The count must be back at zero by the time the test sees the outcome, so access may not stay
    // open past delivery.
    EXPECT_EQ(open, 0);
    EXPECT_TRUE(std::holds_alternative<std::exception_ptr>(*outcome));
}

TEST_F(MarkdownFileIOTest, ACompletionForADestroyedContextIsDropped)
{
    auto* shortLived = new QObject;
    const MarkdownFileIO io(MarkdownFileStore(), shortLived, &SecurityScopedAccess::startAccessing,
                            &SecurityScopedAccess::stopAccessing, &MarkdownFileIO::defaultBuildSession, scheduler);
    bool called = false;
    scheduler.scheduleFileJob({}, std::nullopt, [&] {
        io.runFileJob<int>(
            {}, [] { return 1; }, [&](MarkdownFileOutcome<int>) { called = true; });
    });
    // Waits without running events, so the finished job can at most have queued its completion.
    scheduler.waitForIdle();
    // Qt discards events posted to an object when it is deleted. Were the completion queued
    // elsewhere, the next line would run it and set the flag.
    delete shortLived;
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(MarkdownFileIOTest, WithoutAContextEveryCompletionRunsOnTheConstructingThread)
{
    // With a null context, completions go to the thread this object is made on, which is the main
    // one in this test.
    const MarkdownFileIO io(MarkdownFileStore(), nullptr, &SecurityScopedAccess::startAccessing,
                            &SecurityScopedAccess::stopAccessing, &MarkdownFileIO::defaultBuildSession, scheduler);
    std::optional<SaveOutcome> saved;
    std::optional<SaveOutcome> refused;
    bool allOnMainThread = true;
    const QUuid documentID = QUuid::createUuid();
    io.fileIOSave(requestToWrite(documentID, 1, url("new.md"), "text", std::nullopt), {}, [&](SaveOutcome outcome) {
        allOnMainThread = allOnMainThread && onMainThread();
        saved = std::move(outcome);
    });
    io.fileIOSave(requestToWrite(documentID, 2, url("missing.md"), "text", QByteArray("before")), {},
                  [&](SaveOutcome outcome) {
                      allOnMainThread = allOnMainThread && onMainThread();
                      refused = std::move(outcome);
                  });
    runEventLoopUntil([&] { return saved && refused; });
    // The loop can also end by its guard timer, so both are checked before they are dereferenced.
    ASSERT_TRUE(saved && refused);
    EXPECT_TRUE(allOnMainThread);
    EXPECT_TRUE(std::holds_alternative<MarkdownFileSaveReceipt>(*saved));
    EXPECT_TRUE(std::holds_alternative<std::exception_ptr>(*refused));
    EXPECT_EQ(contents(directory.filePath(QStringLiteral("new.md"))), "text");
}

TEST(MarkdownFileIOBuildSession, BuildsAFreshSavedSessionWithinTheRequestedLimits)
{
    const MarkdownFileSnapshot snapshot{QUrl::fromLocalFile(QStringLiteral("/a.md")), "one\r\ntwo", std::nullopt, 8};
    // The three limits go to the history in this order; the grouping policy takes the first, 10,
    // and the last, 1000.
    const MarkdownFileOpenRequest request{QUuid::createUuid(), QUuid::createUuid(), snapshot.url, 10, 100, 1000};
    const MarkdownEditingSession session = MarkdownFileIO::defaultBuildSession(snapshot, request);
    EXPECT_EQ(session.documentID(), request.documentID);
    EXPECT_EQ(session.savedRevision, 0u);
    EXPECT_EQ(session.fileSnapshot, snapshot);
    EXPECT_FALSE(session.sessionHasUnsavedChanges());
    EXPECT_EQ(session.history.limits(), (DocumentTransactionHistory::Limits{10, 100, 1000}));
    EXPECT_EQ(session.groupingPolicy.maximumTransactionsPerGroup, 10);
    EXPECT_EQ(session.groupingPolicy.maximumBytesPerGroup, 1000);
    // The text has a plain line feed where the snapshot keeps the file's CRLF bytes.
    EXPECT_EQ(session.history.textStorage().text(), QStringLiteral("one\ntwo"));

    MarkdownFileSnapshot invalid = snapshot;
    // The byte 0xFF occurs in no valid UTF-8, and the builder must throw rather than return a
    // session.
    invalid.data = "\xFF";
    EXPECT_THROW(MarkdownFileIO::defaultBuildSession(invalid, request), Buffer::BufferError);
}

} // namespace
