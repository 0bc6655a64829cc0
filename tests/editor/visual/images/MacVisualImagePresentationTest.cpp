/*
 * Drives the image presentation with fake read, decode and download jobs, and checks what it
 * caches, what it defers and what it asks for again. Apart from the first test, which checks two
 * pure calculations, the tests hand refresh the images in view, let waitForJobs finish the work,
 * and then compare the cache with the counts of reads or loads. The jobs hold a pointer to the
 * fake, so the fake is declared before the presentation and outlives it.
 */
#include "editor/visual/images/MacVisualImagePresentation.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Presentation = MacVisualImagePresentation;
using Placeholder = MacVisualImagePlaceholder;

// Images read by name: "N.png" or "N-anything.png" is an N × N picture, decoded whole or, when asked to fit, at most
// as wide as its box; a name listed as failing gives a placeholder. Every read is counted.
struct FakeImages {
    // Guards reads, which a job appends to while the test may be asking for the count. The tests
    // set failing and fitToBox without the lock, so they do it only before the first refresh or
    // after waitForJobs.
    QMutex mutex;
    QStringList reads;
    QStringList failing;
    bool fitToBox = false;
    // Must be set before a remote address is shown: loadRemote calls it unchecked, and calling an
    // empty std::function throws.
    std::function<Presentation::Jobs::RemoteOutcome(const QUrl&)> remote;

    Presentation::Jobs jobs()
    {
        Presentation::Jobs jobs;
        jobs.readLocal = [this](const QString& destination, const MacVisualImageResourceContext&,
                                const MacVisualImageSampling& sampling) -> MacVisualImageResult {
            QMutexLocker locker(&mutex);
            reads.append(destination);
            if (failing.contains(destination))
                return Placeholder::unavailable;
            // The side is the text before the first dash, then before the first dot: "4-12.png"
            // gives 4 and "800.png" gives 800. The part after the dash lets many images of one
            // size have different names.
            const int original = destination.section(u'-', 0, 0).section(u'.', 0, 0).toInt();
            // With bounds 100 wide, "800.png" becomes a picture of side 100 whose reported
            // original stays 800, which leaves a wider box something to gain from a second read.
            const int side = fitToBox ? std::min(original, int(sampling.bounds.width())) : original;
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::red);
            return MacVisualImageThumbnail{image, QSizeF(original, original), QSizeF(original, original)};
        };
        // The bytes are ignored, so a test can pass anything as a download and still get a
        // thumbnail.
        jobs.decodeRemote = [](const QByteArray&, const MacVisualImageSampling&) -> MacVisualImageResult {
            QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
            return MacVisualImageThumbnail{image, {}, {}};
        };
        jobs.loadRemote = [this](const QUrl& url, std::shared_ptr<MacVisualImageLoadTicket>, SerialQueue& queue,
                                 std::function<void(Presentation::Jobs::RemoteOutcome)> completion) {
            // The outcome is worked out here in the caller's thread, and only its delivery goes
            // through the queue. Both captures are copies because the queued block may run after
            // this call has returned.
            const Presentation::Jobs::RemoteOutcome outcome = remote(url);
            queue.async([completion, outcome] { completion(outcome); });
        };
        return jobs;
    }
    qsizetype readCount()
    {
        QMutexLocker locker(&mutex);
        return reads.size();
    }
};

Presentation::VisibleImage shown(const QString& destination, QSizeF bounds = {600, 400})
{
    return {destination, bounds};
}

// A cached entry alone is not enough, since a failure is cached too, as a placeholder. Only a
// thumbnail counts as an image shown.
bool showsImage(Presentation& presentation, const QString& destination)
{
    const auto cached = presentation.cachedImage(destination);
    return cached && std::holds_alternative<MacVisualImageThumbnail>(cached->value);
}

TEST(MacVisualImagePresentation, TheByteLimitHalvesAsMoreImagesAreInView)
{
    struct Case {
        qsizetype images;
        qint64 limit;
    };
    // The limits fit 16777216 halved for each doubling of the count past two: 3 and 4 halve it
    // once, while 10 counts as 16 and halves it three times, to 2097152. By that rule 40000 would
    // count as 65536 and come to 512, so the last case shows a floor of 1024.
    const Case cases[] = {{0, 16777216}, {1, 16777216}, {2, 16777216}, {3, 8388608},
                          {4, 8388608},  {10, 2097152}, {40000, 1024}};
    for (const Case& c : cases)
        EXPECT_EQ(Presentation::perImageByteLimit(c.images), c.limit) << c.images;
    MacVisualImageResourceContext context{
        QUrl(QStringLiteral("file:///docs/")), {QUrl(QStringLiteral("file:///a"))}, 7};
    // Each part is preceded by its length in UTF-8 bytes, which is why the five characters of
    // "é.png" count as 6. The context's revision, 7, is not in the key, so an image can still be
    // found after the revision changes.
    EXPECT_EQ(Presentation::resourceKey(QStringLiteral("é.png"), context),
              QStringLiteral("6:é.png13:file:///docs/9:file:///a"));
}

TEST(MacVisualImagePresentation, EachImageInViewIsReadOnceAndKeptUntilTheContextChanges)
{
    FakeImages images;
    images.failing = {QStringLiteral("broken.png")};
    Presentation presentation({}, images.jobs());
    int redraws = 0;
    presentation.onNeedsDisplay = [&] { ++redraws; };

    presentation.refresh({shown(QStringLiteral("40.png"), {300, 200}), shown(QStringLiteral("40.png"), {100, 100}),
                          shown(QStringLiteral("broken.png"))});
    const QString key = Presentation::resourceKey(QStringLiteral("40.png"), presentation.context());
    EXPECT_EQ(presentation.visibleSampling(key)->bounds, QSizeF(300, 200)) << "the first of a key wins";
    // Three images are in view but they have only two keys, so two reads are pending.
    EXPECT_EQ(presentation.pendingCount(), 2);
    presentation.waitForJobs();
    EXPECT_EQ(images.readCount(), 2);
    EXPECT_TRUE(showsImage(presentation, QStringLiteral("40.png")));
    EXPECT_GT(redraws, 0);
    // The picture takes 40 rows of 40 pixels at 4 bytes each, 6400 in all. The 1 is the share of
    // the placeholder for the broken image, which is cached beside it.
    EXPECT_EQ(presentation.cachedPixelBytes(), 40 * 4 * 40 + 1);

    // Nothing is read again while the context holds, failures included.
    presentation.refresh({shown(QStringLiteral("40.png")), shown(QStringLiteral("broken.png"))});
    presentation.waitForJobs();
    EXPECT_EQ(images.readCount(), 2);

    // An equal context changes nothing; another drops the failures and keeps the images, to be checked by revision.
    presentation.setContext(presentation.context());
    EXPECT_EQ(presentation.contextGeneration(), 0u);
    presentation.setContext(MacVisualImageResourceContext{{}, {}, 1});
    EXPECT_EQ(presentation.contextGeneration(), 1u);
    EXPECT_FALSE(presentation.cachedImage(QStringLiteral("broken.png")));
    EXPECT_TRUE(showsImage(presentation, QStringLiteral("40.png")));
    presentation.refresh({shown(QStringLiteral("40.png")), shown(QStringLiteral("broken.png"))});
    presentation.waitForJobs();
    EXPECT_EQ(images.readCount(), 4) << "the image of the older revision and the failure are read again";
}

TEST(MacVisualImagePresentation, AResultForAnImageThatLeftTheViewIsDroppedAndAskedForAgainLater)
{
    FakeImages images;
    Presentation presentation({}, images.jobs());
    presentation.refresh({shown(QStringLiteral("40.png"))});
    // The image leaves the view before waitForJobs is called, so its result has no place to go
    // when the jobs are finished.
    presentation.refresh({});
    presentation.waitForJobs();
    EXPECT_FALSE(presentation.cachedImage(QStringLiteral("40.png")));
    EXPECT_EQ(presentation.pendingCount(), 0);
    presentation.refresh({shown(QStringLiteral("40.png"))});
    presentation.waitForJobs();
    EXPECT_TRUE(showsImage(presentation, QStringLiteral("40.png")));
    // One read for each refresh that showed the image. The empty refresh between them schedules
    // none.
    EXPECT_EQ(presentation.scheduledReadCount(), 2);
}

TEST(MacVisualImagePresentation, AFailedReloadKeepsTheImageShownAndIsNotAskedForAgain)
{
    FakeImages images;
    images.fitToBox = true;
    Presentation presentation({}, images.jobs());
    // The box is 100 wide, so the fake returns a thumbnail of side 100 from an original of 800,
    // too small for the box of 700 that follows.
    presentation.refresh({shown(QStringLiteral("800.png"), {100, 100})});
    presentation.waitForJobs();
    ASSERT_TRUE(showsImage(presentation, QStringLiteral("800.png")));

    // A wider box wants a larger thumbnail; this time the file fails.
    images.failing = {QStringLiteral("800.png")};
    presentation.refresh({shown(QStringLiteral("800.png"), {700, 700})});
    presentation.waitForJobs();
    EXPECT_TRUE(showsImage(presentation, QStringLiteral("800.png")));
    const QString key = Presentation::resourceKey(QStringLiteral("800.png"), presentation.context());
    // The sampling that failed is remembered under the image's key. The next refresh asks for the
    // same box and so must not start a read: the count stays at 2, the first load and the failed
    // one.
    EXPECT_TRUE(presentation.deferredSampling(key).has_value());
    presentation.refresh({shown(QStringLiteral("800.png"), {700, 700})});
    presentation.waitForJobs();
    EXPECT_EQ(images.readCount(), 2);
}

TEST(MacVisualImagePresentation, WithTheCacheFullOfImagesInViewANewResultWaitsAndIsNotAskedForAgain)
{
    FakeImages images;
    Presentation presentation({}, images.jobs());
    // One image more in view than the cache holds entries: none of the others may make room.
    QList<Presentation::VisibleImage> inView;
    // The bound is inclusive, which gives the one image too many. Each picture takes only 64 bytes
    // of pixels, so the cache runs out of entries and not of bytes.
    for (int i = 0; i <= Presentation::cacheEntryBudget; ++i)
        inView.append(shown(QStringLiteral("4-%1.png").arg(i)));
    presentation.refresh(inView);
    presentation.waitForJobs();
    EXPECT_EQ(presentation.cacheOrder().size(), Presentation::cacheEntryBudget);
    const QString last = inView.last().destination;
    EXPECT_FALSE(presentation.cachedImage(last));
    EXPECT_TRUE(presentation.deferredSampling(Presentation::resourceKey(last, presentation.context())).has_value());
    const qsizetype reads = images.readCount();
    presentation.refresh(inView);
    presentation.waitForJobs();
    EXPECT_EQ(images.readCount(), reads) << "the image that did not fit waits with its sampling";

    // Once another image leaves the view, it makes room.
    inView.removeFirst();
    presentation.refresh(inView);
    presentation.waitForJobs();
    EXPECT_TRUE(showsImage(presentation, last));
    // The size stays at the budget: one entry went out for the one that came in.
    EXPECT_EQ(presentation.cacheOrder().size(), Presentation::cacheEntryBudget);
}

TEST(MacVisualImagePresentation, ADownloadRefusedForWantOfSharedRoomIsAskedForAgainAndAFailureIsKept)
{
    FakeImages images;
    int loads = 0;
    bool roomy = false;
    // Without room, ok.png comes back with no bytes but worth asking again, so nothing is cached
    // for it. The other address comes back with no bytes and not worth asking again, which is a
    // lasting failure and is cached as a placeholder.
    images.remote = [&](const QUrl& url) {
        ++loads;
        Presentation::Jobs::RemoteOutcome outcome;
        if (url.path() == u"/ok.png" && roomy)
            outcome.bytes = QByteArray("png");
        else
            outcome.worthAskingAgain = url.path() == u"/ok.png";
        return outcome;
    };
    Presentation presentation({}, images.jobs());
    const QString ok = QStringLiteral("https://example.com/ok.png");
    const QString missing = QStringLiteral("https://example.com/missing.png");
    presentation.refresh({shown(ok), shown(missing)});
    presentation.waitForJobs();
    EXPECT_FALSE(presentation.cachedImage(ok));
    EXPECT_TRUE(presentation.cachedImage(missing));
    EXPECT_EQ(std::get<Placeholder>(presentation.cachedImage(missing)->value), Placeholder::remote);

    roomy = true;
    presentation.refresh({shown(ok), shown(missing)});
    presentation.waitForJobs();
    EXPECT_TRUE(showsImage(presentation, ok));
    // Two loads for the first refresh and one for the second, which asks for ok.png alone because
    // the placeholder of the other still stands.
    EXPECT_EQ(loads, 3);
}

} // namespace
} // namespace lumaroo
