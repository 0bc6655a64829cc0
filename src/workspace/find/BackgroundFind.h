#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "platform/regex/RegularExpression.h"
#include "platform/tasks/LatestJobQueue.h"
#include "workspace/find/MarkdownSearchEngine.h"
#include "workspace/tabs/SearchTypes.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lumaroo {

// Runs the plain and regular-expression searches of the find bar, over the folded text kept from the last
// search. A large text is searched on a background thread, so that folding it never holds up the keys typed
// into the find field; a caller that acts on the matches at once (replace, next) searches in its own thread,
// waiting for a background search under way and then reusing what it worked out.
class BackgroundFind final {
public:
    // Texts at least this long are searched in the background; shorter ones answer at once.
    static constexpr qsizetype backgroundTextLength = 256 * 1024;

    struct Request {
        QUuid documentID;
        QString text; // shares the tab's buffer, which tells whether the tab still holds this text
        QString query;
        SearchOptions options;
        bool reveal = false;
    };

    struct Answer {
        Request request;
        QList<DocumentTextRange> ranges;
        std::optional<RegularExpressionError::Kind> error;
    };

    BackgroundFind();
    ~BackgroundFind(); // waits for the search under way
    BackgroundFind(const BackgroundFind&) = delete;
    BackgroundFind& operator=(const BackgroundFind&) = delete;

    static bool searchesInBackground(const QString& text) { return text.size() >= backgroundTextLength; }

    // Searches in the calling thread, after any background search has finished.
    Answer searchNow(Request request);

    // Searches on a background thread and hands the answer to `answer` on the receiver's thread, unless the
    // receiver is gone. Only the newest request waiting counts: one handed over while another waits replaces it.
    void search(Request request, QObject* receiver, std::function<void(Answer)> answer);

    // The hits of `query` in `text` with the folded text kept, in the calling thread.
    QList<DocumentTextRange> findMatches(const QString& text, const QString& query, const SearchOptions& options);

    // Gives the folded text's memory back, now or, while a search is under way, once it ends.
    void clear();

    // Blocks until no search runs or waits; for tests.
    void waitForIdle() { m_queue.waitForIdle(); }

private:
    struct Shared {
        std::mutex lock;
        MarkdownSearchEngine::PlainSearchCache cache;
        std::atomic<bool> clearWhenDone = false;
    };

    static Answer run(Shared& shared, Request request);

    std::shared_ptr<Shared> m_shared;
    LatestJobQueue m_queue;
};

} // namespace lumaroo
