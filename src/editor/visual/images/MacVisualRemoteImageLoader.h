#pragma once

#include "editor/visual/images/MacVisualImageLoadTicket.h"
#include "editor/visual/images/MacVisualImageResult.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <variant>

namespace lumaroo {

class SerialQueue;

// Downloads the images a document names by web address, for the visual editor. It runs a few downloads at once
// within one byte budget shared by all of them, follows a few redirects and only to acceptable addresses, sends no
// cookies, credentials or cache data, refuses responses that failed or are plainly no image, and drops any download
// the moment its ticket is cancelled. Its network work runs on a thread of its own (the application's network
// manager serves the assistant); every member may be called from any thread.
class MacVisualRemoteImageLoader final {
public:
    struct Limits {
        int downloadSlots = 4;
        qint64 sharedBudget = 67108864;     // bytes buffered across all downloads, decoding included
        qint64 perResponseLimit = 67108864; // bytes of one response
        int maximumRedirects = 5;
        std::chrono::milliseconds requestTimeout{15000};  // with nothing received
        std::chrono::milliseconds resourceTimeout{30000}; // for the whole download, redirects included
    };

    // Why a load gave no bytes.
    struct HttpStatus {
        int status = 0; // 0 for a response that is not HTTP
        bool operator==(const HttpStatus&) const = default;
    };
    struct Network {
        QNetworkReply::NetworkError code = QNetworkReply::UnknownNetworkError;
        QString description;
        bool operator==(const Network&) const = default;
    };
    struct InvalidHost {
        bool operator==(const InvalidHost&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    struct RedirectBlocked {
        bool operator==(const RedirectBlocked&) const = default;
    };
    // The response alone is larger than any download may be: asking again gives the same answer.
    struct ByteLimitExceeded {
        bool operator==(const ByteLimitExceeded&) const = default;
    };
    struct NonImageMimeType {
        bool operator==(const NonImageMimeType&) const = default;
    };
    struct EmptyResponse {
        bool operator==(const EmptyResponse&) const = default;
    };
    // The response would fit on its own, but the bytes other downloads hold left no room for it. Unlike every other
    // failure this one says nothing about the image: the presentation must not keep it, and asks again later.
    struct SharedBudgetExceeded {
        bool operator==(const SharedBudgetExceeded&) const = default;
    };
    using LoadError = std::variant<HttpStatus, Network, InvalidHost, Cancelled, RedirectBlocked, ByteLimitExceeded,
                                   NonImageMimeType, EmptyResponse, SharedBudgetExceeded>;
    using Outcome = std::variant<QByteArray, LoadError>;
    using Completion = std::function<void(Outcome)>;
    // Turns downloaded bytes into what the editor shows, under the sampling asked for.
    using Decoder = std::function<MacVisualImageResult(const QByteArray&, const MacVisualImageSampling&)>;

    // Slots and bytes held now, and the most held at any time so far.
    struct Counters {
        qint64 occupiedSlots = 0;
        qint64 peakOccupiedSlots = 0;
        qint64 inFlightBytes = 0;
        qint64 peakInFlightBytes = 0;
        bool operator==(const Counters&) const = default;
    };

    // The one loader of the process. It is never destroyed: the application shuts it down before it quits.
    static MacVisualRemoteImageLoader& shared();

    MacVisualRemoteImageLoader();
    explicit MacVisualRemoteImageLoader(Limits limits);
    ~MacVisualRemoteImageLoader(); // shuts down
    MacVisualRemoteImageLoader(const MacVisualRemoteImageLoader&) = delete;
    MacVisualRemoteImageLoader& operator=(const MacVisualRemoteImageLoader&) = delete;

    // Queues one download. The completion is called exactly once: with the bytes or with why there are none (a
    // cancellation that overtakes a success gives `Cancelled`). It runs on the decode queue when one is given,
    // otherwise on the loader's thread (on the calling thread once the loader has shut down, since it has no thread
    // left). The decode queue must outlive the load. The download keeps its slot and its bytes until a successful
    // completion has returned, so the caller's decoding counts against both.
    void loadRemoteImage(const QUrl& url, std::shared_ptr<MacVisualImageLoadTicket> ticket, SerialQueue* decodeQueue,
                         Completion completion);

    // Downloads and decodes one image, waiting at most the resource time-out and two seconds more; any failure is
    // the `remote` placeholder. For image reading off the main thread: called on the application's main thread or
    // on the loader's own thread it would block that thread (or wait for itself), so there it gives the placeholder
    // at once.
    MacVisualImageResult loadRemoteImageSynchronously(const QUrl& url, const MacVisualImageSampling& sampling,
                                                      const Decoder& decode);

    Counters counters() const;

    // Cancels every download, delivers their completions and stops the network thread. Later loads are cancelled
    // at once. For application exit and tests.
    void shutDown();

    // Whether the failure is one the presentation should not keep, but ask again for at its next refresh.
    static bool isWorthAskingAgain(const LoadError& error);

private:
    class Engine;
    std::shared_ptr<Engine> m_engine;
};

} // namespace lumaroo
