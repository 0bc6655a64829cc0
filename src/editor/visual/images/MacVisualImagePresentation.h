#pragma once

#include "editor/visual/images/MacVisualImageLoadTicket.h"
#include "editor/visual/images/MacVisualImageResult.h"
#include "platform/tasks/SerialQueue.h"
#include "workspace/assets/MacVisualImageResourceContext.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lumaroo {

// The thumbnails of one visual editor: a cache keyed by where each image comes from, filled off the main thread
// for the images in or near view only, each decoded no larger than its box on this screen and within a byte budget
// shared by the images in view. Results a newer context or request has overtaken are dropped; failures are kept as
// placeholders until the context's revision changes. Main thread only, but for the jobs on its thumbnail queue.
class MacVisualImagePresentation final : public QObject {
    Q_OBJECT

public:
    using Sampling = MacVisualImageSampling;
    using Placeholder = MacVisualImagePlaceholder;
    using Result = MacVisualImageResult;

    struct CachedImage {
        Result value;
        std::optional<Sampling> sampling; // the visible sampling it was decoded under
        quint64 resourceRevision = 0;
    };

    // How images are read and fetched; tests give their own.
    struct Jobs {
        // On the thumbnail queue.
        std::function<Result(const QString& destination, const MacVisualImageResourceContext&, const Sampling&)>
            readLocal;
        std::function<Result(const QByteArray&, const Sampling&)> decodeRemote;
        // Starts a download whose completion comes back on the thumbnail queue, with the bytes or nothing; a failure
        // the loader says is worth asking again for leaves no placeholder.
        struct RemoteOutcome {
            std::optional<QByteArray> bytes;
            bool worthAskingAgain = false;
        };
        std::function<void(const QUrl&, std::shared_ptr<MacVisualImageLoadTicket>, SerialQueue&,
                           std::function<void(RemoteOutcome)>)>
            loadRemote;
        // The image reader and the process's remote loader.
        static Jobs standard();
    };

    // An image in or near view, in text order: where it comes from and the box it may fill.
    struct VisibleImage {
        QString destination;
        QSizeF bounds;
    };

    static constexpr qint64 cacheByteBudget = 33554432;
    static constexpr qsizetype cacheEntryBudget = 512;
    static constexpr qint64 smallestImageByteLimit = 1024;
    static constexpr qint64 largestImageByteLimit = 16777216;

    explicit MacVisualImagePresentation(MacVisualImageResourceContext context, Jobs jobs = Jobs::standard());
    ~MacVisualImagePresentation() override;

    // The editor's font size over 16; scales placeholder boxes.
    qreal displayScale = 1;
    // Device pixels per point of the screen the view is on.
    qreal backingScale = 1;
    // What the view shows may have changed; the owner refreshes soon after.
    std::function<void()> onNeedsDisplay;

    const MacVisualImageResourceContext& context() const { return m_context; }
    // A new context: outstanding requests are cancelled and placeholders dropped, decoded images kept.
    void setContext(const MacVisualImageResourceContext& context);
    // The refresh cycle over the images in or near view.
    void refresh(const QList<VisibleImage>& visible);
    // The cache entry of a destination, made most recently used; none while it is not cached.
    std::shared_ptr<const CachedImage> cachedImage(const QString& destination);

    static QString resourceKey(const QString& destination, const MacVisualImageResourceContext& context);
    // The largest bitmap each of that many distinct images in view may take: a power of two, 1 KiB to 16 MiB.
    static qint64 perImageByteLimit(qsizetype distinctVisibleKeys);
    static qint64 cost(const Result& result);

    // For tests and benchmarks.
    qint64 cachedPixelBytes() const { return m_cachedPixelBytes; }
    const QStringList& cacheOrder() const { return m_cacheOrder; }
    qsizetype pendingCount() const { return m_pending.size(); }
    qsizetype scheduledReadCount() const { return m_scheduledReadCount; }
    quint64 contextGeneration() const { return m_contextGeneration; }
    std::optional<Sampling> visibleSampling(const QString& key) const;
    std::optional<Sampling> deferredSampling(const QString& key) const;
    // Waits for the thumbnail queue and delivers what it produced; for tests.
    void waitForJobs();

private:
    struct PendingRequest {
        quint64 token = 0;
        quint64 generation = 0;
        std::shared_ptr<MacVisualImageLoadTicket> ticket;
    };
    // What jobs on the queue check before they work and before they deliver, copied under a lock.
    struct Currency;

    void invalidate();
    void request(const QString& key, const QString& destination, const Sampling& sampling);
    void deliver(const QString& key, quint64 token, quint64 generation, const Result& result, const Sampling& sampling,
                 quint64 revision);
    void dropPending(const QString& key, quint64 token);
    void store(const QString& key, std::shared_ptr<const CachedImage> entry, qint64 newCost);
    void removeEntry(const QString& key);
    void publishCurrency();
    void needsDisplay();
    void startLocalRead(const QString& key, const QString& destination, quint64 token, quint64 generation,
                        std::shared_ptr<MacVisualImageLoadTicket> ticket);
    void startRemoteLoad(const QString& key, const QUrl& url, quint64 token, quint64 generation,
                         std::shared_ptr<MacVisualImageLoadTicket> ticket);

    QHash<QString, std::shared_ptr<const CachedImage>> m_cache;
    QStringList m_cacheOrder;
    qint64 m_cachedPixelBytes = 0;
    QHash<QString, PendingRequest> m_pending;
    quint64 m_nextRequestToken = 0;
    quint64 m_contextGeneration = 0;
    QHash<QString, Sampling> m_visibleSampling;
    QHash<QString, Sampling> m_deferredSampling;
    qsizetype m_scheduledReadCount = 0;
    MacVisualImageResourceContext m_context;
    Jobs m_jobs;
    std::shared_ptr<Currency> m_currency;
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace lumaroo
