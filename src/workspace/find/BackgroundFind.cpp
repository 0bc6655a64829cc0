/*
 * Foreground and background searches share one lock around the cache of folded text, so whichever
 * comes second waits and can reuse the first one's fold. searchNow() and the job queued by
 * search() both go through run(), which turns a pattern error into part of the answer;
 * findMatches() takes the same lock but lets the error reach its caller. clear() doesn't wait: if
 * the lock is taken, it leaves a flag that run() checks after searching.
 */
#include "workspace/find/BackgroundFind.h"

#include <QMetaObject>
#include <QPointer>

namespace lumaroo {

BackgroundFind::BackgroundFind() : m_shared(std::make_shared<Shared>()) {}

BackgroundFind::~BackgroundFind() = default;

BackgroundFind::Answer BackgroundFind::run(Shared& shared, Request request)
{
    Answer answer;
    {
        std::lock_guard guard(shared.lock);
        try {
            answer.ranges =
                MarkdownSearchEngine::findMatches(request.text, request.query, request.options, shared.cache);
        } catch (const RegularExpressionError& failure) {
            // The throw skips the assignment, so an answer with an error has no ranges.
            answer.error = failure.kind();
        }
        if (shared.clearWhenDone.exchange(false))
            shared.cache.clear();
    }
    answer.request = std::move(request);
    return answer;
}

BackgroundFind::Answer BackgroundFind::searchNow(Request request)
{
    return run(*m_shared, std::move(request));
}

void BackgroundFind::search(Request request, QObject* receiver, std::function<void(Answer)> answer)
{
    // A search asked for after the bar closed wants the fold again.
    m_shared->clearWhenDone = false;
    QPointer<QObject> target(receiver);
    m_queue.submit({[shared = m_shared, request = std::move(request), target, answer = std::move(answer)] {
                        // Held through a pointer because the lambda below is const and could not
                        // move the answer out of a captured value.
                        auto found = std::make_shared<Answer>(run(*shared, request));
                        if (!target)
                            return;
                        QMetaObject::invokeMethod(
                            target.data(), [answer, found] { answer(std::move(*found)); }, Qt::QueuedConnection);
                    },
                    {}});
}

QList<DocumentTextRange> BackgroundFind::findMatches(const QString& text, const QString& query,
                                                     const SearchOptions& options)
{
    std::lock_guard guard(m_shared->lock);
    return MarkdownSearchEngine::findMatches(text, query, options, m_shared->cache);
}

void BackgroundFind::clear()
{
    std::unique_lock guard(m_shared->lock, std::try_to_lock);
    if (!guard.owns_lock()) {
        m_shared->clearWhenDone = true;
        return;
    }
    m_shared->cache.clear();
}

} // namespace lumaroo
