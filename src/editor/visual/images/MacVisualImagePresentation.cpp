/*
 * Loads, caches and renews the thumbnails of the images in view, keeping its state on the main
 * thread and reading in jobs. refresh records what is visible and calls request for each distinct
 * image; a job asks Currency whether it still counts, produces a result and posts it to deliver,
 * which hands it to store. A change to the pending requests, the visible samplings or the
 * generation must be followed by publishCurrency, as jobs see just that copy. store keeps the
 * cache within its byte and entry budgets.
 */
#include "editor/visual/images/MacVisualImagePresentation.h"

#include "editor/visual/images/MacVisualImageReading.h"
#include "workspace/assets/MacVisualImageAccess.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

#include <algorithm>

namespace lumaroo {

struct MacVisualImagePresentation::Currency {
    // Guards the fields below. Jobs hold this struct by shared pointer, so it outlives a
    // presentation destroyed while they are on their way.
    QMutex mutex;
    bool alive = true;
    quint64 generation = 0;
    QHash<QString, quint64> pendingTokens;
    QHash<QString, Sampling> visibleSampling;

    // The sampling a job of this request may work under, or none when it has been overtaken or left the view.
    enum class Answer { current, overtaken, outOfView };
    Answer check(const QString& key, quint64 token, quint64 requestGeneration, Sampling& sampling)
    {
        // One lock covers the whole answer, so generation, token and sampling belong to the same
        // publication. `sampling` is written for `current` alone.
        QMutexLocker locker(&mutex);
        if (!alive || generation != requestGeneration || pendingTokens.value(key) != token)
            return Answer::overtaken;
        const auto found = visibleSampling.constFind(key);
        if (found == visibleSampling.constEnd())
            return Answer::outOfView;
        sampling = *found;
        return Answer::current;
    }
};

namespace {

// Runs work on the main thread. The application object is the context, as it outlives every presentation: a
// presentation may go while a job is on its way, and the work checks for it there, where that check is safe.
void postToMainThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace

MacVisualImagePresentation::MacVisualImagePresentation(MacVisualImageResourceContext context, Jobs jobs)
    : m_context(std::move(context)), m_jobs(std::move(jobs)), m_currency(std::make_shared<Currency>()),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("visual-image-thumbnail"), QThread::HighPriority))
{
}

// Marks the state dead before cancelling, so that a job about to start already finds itself
// overtaken. The tickets are cancelled outside the mutex because cancelling runs their handlers.
// Resetting the queue here ends the running job while the other members still exist.
MacVisualImagePresentation::~MacVisualImagePresentation()
{
    {
        QMutexLocker locker(&m_currency->mutex);
        m_currency->alive = false;
    }
    for (const PendingRequest& pending : std::as_const(m_pending))
        pending.ticket->cancel();
    // The queue's destructor waits for the job running now; every job finds the presentation gone.
    m_queue.reset();
}

QString MacVisualImagePresentation::resourceKey(const QString& destination,
                                                const MacVisualImageResourceContext& context)
{
    QString key;
    // The length in front of each piece keeps joined pieces apart: `ab` and `c` give 2:ab1:c,
    // while `a` and `bc` give 1:a2:bc.
    const auto append = [&key](const QString& piece) { key += QString::number(piece.toUtf8().size()) + u':' + piece; };
    append(destination);
    append(context.baseURL ? context.baseURL->toString(QUrl::FullyEncoded) : QString());
    for (const QUrl& url : context.accessURLs)
        append(url.toString(QUrl::FullyEncoded));
    return key;
}

// Halves the largest limit until it fits an equal share of the budget. Were the budget 100, the
// largest limit 64 and the smallest 8, two keys with a share of 50 and three with 33 would both
// get 32, and four with 25 would get 16. The steps hold the limit steady through many small
// changes in the number of images.
qint64 MacVisualImagePresentation::perImageByteLimit(qsizetype distinctVisibleKeys)
{
    const qint64 count = std::max<qsizetype>(distinctVisibleKeys, 1);
    const qint64 share = std::max(cacheByteBudget / count, smallestImageByteLimit);
    qint64 limit = largestImageByteLimit;
    while (limit > share && limit > smallestImageByteLimit)
        limit /= 2;
    return std::max(limit, smallestImageByteLimit);
}

// Counts the bytes of the pixel rows, padding included. A failure costs 1, so it barely weighs on
// the byte budget while still taking a place in the entry budget.
qint64 MacVisualImagePresentation::cost(const Result& result)
{
    if (const auto* thumbnail = std::get_if<MacVisualImageThumbnail>(&result))
        return qint64(thumbnail->image.bytesPerLine()) * thumbnail->image.height();
    return 1;
}

std::optional<MacVisualImageSampling> MacVisualImagePresentation::visibleSampling(const QString& key) const
{
    const auto found = m_visibleSampling.constFind(key);
    return found == m_visibleSampling.constEnd() ? std::nullopt : std::optional<Sampling>(*found);
}

std::optional<MacVisualImageSampling> MacVisualImagePresentation::deferredSampling(const QString& key) const
{
    const auto found = m_deferredSampling.constFind(key);
    return found == m_deferredSampling.constEnd() ? std::nullopt : std::optional<Sampling>(*found);
}

// Copies the main-thread state for the jobs in one step under the lock. If a request were
// published after its job ran, that job would see itself as overtaken and quit.
void MacVisualImagePresentation::publishCurrency()
{
    QMutexLocker locker(&m_currency->mutex);
    m_currency->generation = m_contextGeneration;
    m_currency->visibleSampling = m_visibleSampling;
    m_currency->pendingTokens.clear();
    for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it)
        m_currency->pendingTokens.insert(it.key(), it->token);
}

void MacVisualImagePresentation::needsDisplay()
{
    if (onNeedsDisplay)
        onNeedsDisplay();
}

// ---------------------------------------------------------------------------------------------------------
// Context

void MacVisualImagePresentation::setContext(const MacVisualImageResourceContext& context)
{
    if (context == m_context)
        return;
    m_context = context;
    invalidate();
}

// Raising the generation makes deliver discard results still on their way. The pending requests
// are taken out and the new state published before the tickets are cancelled, so that cancel
// handlers run against a consistent state.
void MacVisualImagePresentation::invalidate()
{
    ++m_contextGeneration;
    const QHash<QString, PendingRequest> cancelled = std::exchange(m_pending, {});
    m_deferredSampling.clear();
    // Failures are kept for their context only; decoded images stay, checked against their revision when asked for.
    const QStringList keys = m_cacheOrder;
    for (const QString& key : keys) {
        if (std::holds_alternative<Placeholder>(m_cache.value(key)->value))
            removeEntry(key);
    }
    publishCurrency();
    for (const PendingRequest& pending : cancelled)
        pending.ticket->cancel();
    needsDisplay();
}

// Keeps the map, the order list and the byte total in step. An absent key changes nothing, which
// store relies on when it adds a new image.
void MacVisualImagePresentation::removeEntry(const QString& key)
{
    const auto found = m_cache.constFind(key);
    if (found == m_cache.constEnd())
        return;
    m_cachedPixelBytes -= cost((*found)->value);
    m_cache.erase(found);
    // Stays last: store passes a key that lives inside this list, and it must not be read once the
    // element is gone.
    m_cacheOrder.removeOne(key);
}

// ---------------------------------------------------------------------------------------------------------
// The refresh cycle

std::shared_ptr<const MacVisualImagePresentation::CachedImage>
MacVisualImagePresentation::cachedImage(const QString& destination)
{
    const QString key = resourceKey(destination, m_context);
    const auto found = m_cache.constFind(key);
    if (found == m_cache.constEnd())
        return nullptr;
    // Moving the key to the back marks it as most recently used. The revision is not tested here,
    // so an outdated image can still be shown while a new one is read.
    m_cacheOrder.removeOne(key);
    m_cacheOrder.append(key);
    return *found;
}

void MacVisualImagePresentation::refresh(const QList<VisibleImage>& visible)
{
    struct Item {
        QString key;
        QString destination;
        Sampling sampling;
        bool oversize = false;
    };
    QHash<QString, QString> destinations;
    for (const VisibleImage& image : visible)
        destinations.insert(resourceKey(image.destination, m_context), image.destination);
    // An image that left the view loses its deferral and may be tried again when it returns.
    for (auto it = m_deferredSampling.begin(); it != m_deferredSampling.end();)
        it = destinations.contains(it.key()) ? std::next(it) : m_deferredSampling.erase(it);
    const qint64 limit = perImageByteLimit(destinations.size());

    m_visibleSampling.clear();
    QList<Item> items;
    for (const VisibleImage& image : visible) {
        const QString key = resourceKey(image.destination, m_context);
        if (m_visibleSampling.contains(key))
            continue;
        const Sampling sampling{image.bounds, displayScale, backingScale, limit};
        m_visibleSampling.insert(key, sampling);
        const std::shared_ptr<const CachedImage> cached = m_cache.value(key);
        const bool oversize =
            cached && std::holds_alternative<MacVisualImageThumbnail>(cached->value) && cost(cached->value) > limit;
        items.append(Item{key, image.destination, sampling, oversize});
    }
    // Published before the requests, so jobs already waiting pick up the new sampling or learn
    // that their image left the view.
    publishCurrency();
    // Images over the new limit first: their memory is what the others wait for.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.oversize && !b.oversize; });
    for (const Item& item : items)
        request(item.key, item.destination, item.sampling);
}

void MacVisualImagePresentation::request(const QString& key, const QString& destination, const Sampling& sampling)
{
    // An entry from another revision skips this block and is read anew, staying in the cache
    // meanwhile.
    if (const std::shared_ptr<const CachedImage> cached = m_cache.value(key);
        cached && cached->resourceRevision == m_context.resourceRevision) {
        const auto* thumbnail = std::get_if<MacVisualImageThumbnail>(&cached->value);
        if (!thumbnail)
            return; // a failure is final for its revision
        const QSizeF pixels = thumbnail->image.size();
        const QSizeF logical = thumbnail->logicalSize.value_or(pixels);
        const QSizeF source = thumbnail->sourcePixelSize.value_or(pixels);
        const int target = MacVisualImageReading::thumbnailTargetPixelSize(logical, source, sampling);
        const qint64 entryCost = cost(cached->value);
        const int longest = std::max(thumbnail->image.width(), thumbnail->image.height());
        // One pixel of slack absorbs rounding: for a target of 400 an image 399 long is sharp
        // enough, one of 398 is not.
        if (entryCost <= sampling.byteLimit && longest >= target - 1)
            return;
        // The image is shorter than the target, but it was made for the same target under at least
        // this byte limit, so another read would give the same again. Without this test it would
        // be reloaded at each refresh.
        if (entryCost <= sampling.byteLimit && cached->sampling && cached->sampling->byteLimit >= sampling.byteLimit &&
            MacVisualImageReading::thumbnailTargetPixelSize(logical, source, *cached->sampling) == target)
            return;
    }
    // value gives a default sampling for a missing key, so contains must confirm that there is a
    // deferral.
    if (m_deferredSampling.value(key) == sampling && m_deferredSampling.contains(key))
        return;
    // A request in progress is left alone, as its job takes the newest published sampling from
    // Currency.
    if (m_pending.contains(key))
        return;
    ++m_scheduledReadCount;
    const quint64 token = ++m_nextRequestToken;
    auto ticket = std::make_shared<MacVisualImageLoadTicket>();
    m_pending.insert(key, PendingRequest{token, m_contextGeneration, ticket});
    publishCurrency();
    if (const std::optional<QUrl> remote = MacVisualImageAccess::remoteImageURL(destination))
        startRemoteLoad(key, *remote, token, m_contextGeneration, ticket);
    else
        startLocalRead(key, destination, token, m_contextGeneration, ticket);
}

// ---------------------------------------------------------------------------------------------------------
// Jobs and delivery

void MacVisualImagePresentation::startLocalRead(const QString& key, const QString& destination, quint64 token,
                                                quint64 generation, std::shared_ptr<MacVisualImageLoadTicket> ticket)
{
    // Tested inside the posted work, on the main thread. The job itself uses the copies it
    // captured and does not touch the presentation.
    QPointer<MacVisualImagePresentation> self(this);
    m_queue->async([self, currency = m_currency, read = m_jobs.readLocal, key, destination, token, generation, ticket,
                    context = m_context] {
        if (ticket->isCancelled())
            return;
        Sampling sampling;
        const Currency::Answer answer = currency->check(key, token, generation, sampling);
        if (answer == Currency::Answer::overtaken)
            return;
        if (answer == Currency::Answer::outOfView) {
            postToMainThread([self, key, token] {
                if (self)
                    self->dropPending(key, token);
            });
            return;
        }
        const Result result = read(destination, context, sampling);
        postToMainThread([self, key, token, generation, result, sampling, revision = context.resourceRevision] {
            if (self)
                self->deliver(key, token, generation, result, sampling, revision);
        });
    });
}

void MacVisualImagePresentation::startRemoteLoad(const QString& key, const QUrl& url, quint64 token, quint64 generation,
                                                 std::shared_ptr<MacVisualImageLoadTicket> ticket)
{
    QPointer<MacVisualImagePresentation> self(this);
    const quint64 revision = m_context.resourceRevision;
    m_jobs.loadRemote(url, ticket, *m_queue,
                      [self, currency = m_currency, decode = m_jobs.decodeRemote, key, token, generation, ticket,
                       revision](Jobs::RemoteOutcome outcome) {
                          if (ticket->isCancelled())
                              return;
                          Sampling sampling;
                          const Currency::Answer answer = currency->check(key, token, generation, sampling);
                          if (answer == Currency::Answer::overtaken)
                              return;
                          if (answer == Currency::Answer::outOfView || (!outcome.bytes && outcome.worthAskingAgain)) {
                              // Out of view, or refused for want of room among other downloads: nothing is kept,
                              // and the image is asked for again when it is next in view.
                              postToMainThread([self, key, token] {
                                  if (self)
                                      self->dropPending(key, token);
                              });
                              return;
                          }
                          // Missing bytes that are not worth asking for again become a
                          // placeholder, which request then treats as final for this revision.
                          const Result result =
                              outcome.bytes ? decode(*outcome.bytes, sampling) : Result(Placeholder::remote);
                          if (ticket->isCancelled())
                              return;
                          postToMainThread([self, key, token, generation, result, sampling, revision] {
                              if (self)
                                  self->deliver(key, token, generation, result, sampling, revision);
                          });
                      });
}

// The token test keeps late work of an earlier request from removing a newer one for the same key.
// Once removed, the key can be requested again.
void MacVisualImagePresentation::dropPending(const QString& key, quint64 token)
{
    const auto found = m_pending.constFind(key);
    if (found == m_pending.constEnd() || found->token != token)
        return;
    m_pending.erase(found);
    publishCurrency();
}

// Runs on the main thread. The pending entry goes first on all paths, or the key could not be
// requested again. Results for a past context or an image out of view are then discarded.
void MacVisualImagePresentation::deliver(const QString& key, quint64 token, quint64 generation, const Result& result,
                                         const Sampling& sampling, quint64 revision)
{
    dropPending(key, token);
    if (generation != m_contextGeneration || !m_visibleSampling.contains(key))
        return;
    auto entry = std::make_shared<const CachedImage>(CachedImage{result, sampling, revision});
    // A failed reload under an unchanged revision leaves the image shown.
    if (const std::shared_ptr<const CachedImage> present = m_cache.value(key);
        present && std::holds_alternative<Placeholder>(result) &&
        std::holds_alternative<MacVisualImageThumbnail>(present->value) && present->resourceRevision == revision) {
        // The deferral stops refresh from repeating the failed read with the same sampling.
        m_deferredSampling.insert(key, m_visibleSampling.value(key));
        return;
    }
    const qint64 newCost = cost(result);
    if (newCost > m_visibleSampling.value(key).byteLimit) {
        needsDisplay(); // the limit shrank while the job ran: the next refresh asks again
        return;
    }
    store(key, std::move(entry), newCost);
}

// Adds or replaces an entry, evicting until it fits. With a budget of 100, 90 bytes cached, an old
// entry of 20 and a new one of 40, the total would be 110; evicting an entry of 15 brings it to 95
// and the image goes in. Each round removes an entry or returns, so the loop ends.
void MacVisualImagePresentation::store(const QString& key, std::shared_ptr<const CachedImage> entry, qint64 newCost)
{
    const std::shared_ptr<const CachedImage> present = m_cache.value(key);
    const qint64 oldCost = present ? cost(present->value) : 0;
    while (true) {
        const qsizetype others = m_cacheOrder.size() - (present ? 1 : 0);
        if (m_cachedPixelBytes - oldCost + newCost <= cacheByteBudget && others < cacheEntryBudget) {
            removeEntry(key);
            m_cache.insert(key, std::move(entry));
            m_cacheOrder.append(key);
            m_cachedPixelBytes += newCost;
            // Room may have changed with this entry, so images turned away before get another
            // chance.
            m_deferredSampling.clear();
            needsDisplay();
            return;
        }
        // The least recently used entry out of view makes room; images in view are never evicted.
        const auto evictable = std::find_if(m_cacheOrder.cbegin(), m_cacheOrder.cend(), [&](const QString& candidate) {
            return candidate != key && !m_visibleSampling.contains(candidate);
        });
        if (evictable == m_cacheOrder.cend()) {
            // No room can be made, so the new image is dropped, and the deferral keeps refresh
            // from reading it again with the same sampling. Entries evicted in earlier rounds stay
            // gone.
            m_deferredSampling.insert(key, m_visibleSampling.value(key));
            return;
        }
        removeEntry(*evictable);
    }
}

void MacVisualImagePresentation::waitForJobs()
{
    // The queue must be idle first, as its jobs post their results. The posted calls are then run
    // here, on the main thread; they are addressed to the application object, the context
    // postToMainThread uses.
    m_queue->waitForIdle();
    QCoreApplication::sendPostedEvents(QCoreApplication::instance());
}

} // namespace lumaroo
