/*
 * Makes threads of this process wait for one another when they use the same path. A coordinate
 * call turns its URLs into normalised strings, merges them into one claim per path and builds a
 * ClaimHolder, which blocks in the shared table until the whole set can be granted. The accessor
 * then runs without the table's mutex, so work on other paths goes on meanwhile. Leaving the call,
 * by return or by exception, gives the claims back and wakes the waiters.
 */
#include "platform/files/FileCoordinator.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace lumaroo {

namespace {

struct Claim {
    QString path;
    bool exclusive = false;
};

struct Holders {
    int readers = 0;
    bool writer = false;
};

class ClaimTable final {
public:
    // Never destroyed, like the file scheduler's pool: a job still running on it while the process
    // exits must find the table intact, and a destroyed mutex or map would be undefined behaviour.
    static ClaimTable& shared()
    {
        static auto* const table = new ClaimTable;
        return *table;
    }

    void acquire(const std::vector<Claim>& claims)
    {
        std::unique_lock lock(m_mutex);
        // The test and the recording below happen under one hold of the mutex, so no other thread
        // can take a path in between. A waiting call has recorded nothing yet.
        m_released.wait(lock, [&] { return grantable(claims); });
        for (const Claim& claim : claims) {
            Holders& holders = m_holders[claim.path];
            if (claim.exclusive)
                holders.writer = true;
            else
                ++holders.readers;
        }
    }

    void release(const std::vector<Claim>& claims)
    {
        {
            const std::lock_guard lock(m_mutex);
            for (const Claim& claim : claims) {
                // Must be given the same claims that acquire recorded: the entry is used without
                // checking that it was found.
                const auto found = m_holders.find(claim.path);
                if (claim.exclusive)
                    found->second.writer = false;
                else
                    --found->second.readers;
                // Of two readers, the first to leave keeps the entry at 1 and the second erases
                // it, so the table holds only paths in use.
                if (!found->second.writer && found->second.readers == 0)
                    m_holders.erase(found);
            }
        }
        // Waiters may want different paths, so waking just one could pick a call that still has to
        // wait.
        m_released.notify_all();
    }

private:
    bool grantable(const std::vector<Claim>& claims) const
    {
        for (const Claim& claim : claims) {
            const auto found = m_holders.find(claim.path);
            if (found == m_holders.end())
                continue;
            // With two readers on a path, another read is granted and makes three, while a write
            // waits for zero.
            if (found->second.writer || (claim.exclusive && found->second.readers > 0))
                return false;
        }
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_released;
    std::map<QString, Holders> m_holders;
};

QString claimPath(const QUrl& url)
{
    return url.adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
}

// One claim per distinct path; a path claimed for writing and reading is claimed for writing.
std::vector<Claim> mergedClaims(std::initializer_list<Claim> claims)
{
    std::vector<Claim> merged;
    for (const Claim& claim : claims) {
        bool found = false;
        for (Claim& existing : merged) {
            if (existing.path == claim.path) {
                // Without the merge, coordinateWritingBoth given one path twice would release it
                // twice, and the second release would look for an entry already erased.
                existing.exclusive = existing.exclusive || claim.exclusive;
                found = true;
            }
        }
        if (!found)
            merged.push_back(claim);
    }
    return merged;
}

class ClaimHolder final {
public:
    explicit ClaimHolder(std::vector<Claim> claims) : m_claims(std::move(claims))
    {
        ClaimTable::shared().acquire(m_claims);
    }
    ~ClaimHolder() { ClaimTable::shared().release(m_claims); }
    ClaimHolder(const ClaimHolder&) = delete;
    ClaimHolder& operator=(const ClaimHolder&) = delete;

private:
    std::vector<Claim> m_claims;
};

} // namespace

void FileCoordinator::coordinateReading(const QUrl& url, const std::function<void(const QUrl&)>& accessor)
{
    // Needs a name: a temporary would give the claim back before the accessor runs.
    const ClaimHolder holder(mergedClaims({{claimPath(url), false}}));
    accessor(url);
}

void FileCoordinator::coordinateWriting(const QUrl& url, WritingOption,
                                        const std::function<void(const QUrl&)>& accessor)
{
    const ClaimHolder holder(mergedClaims({{claimPath(url), true}}));
    accessor(url);
}

void FileCoordinator::coordinateReadingAndWriting(const QUrl& readingURL, const QUrl& writingURL,
                                                  const std::function<void(const QUrl&, const QUrl&)>& accessor)
{
    const ClaimHolder holder(mergedClaims({{claimPath(readingURL), false}, {claimPath(writingURL), true}}));
    accessor(readingURL, writingURL);
}

void FileCoordinator::coordinateWritingBoth(const QUrl& firstURL, WritingOption, const QUrl& secondURL, WritingOption,
                                            const std::function<void(const QUrl&, const QUrl&)>& accessor)
{
    const ClaimHolder holder(mergedClaims({{claimPath(firstURL), true}, {claimPath(secondURL), true}}));
    accessor(firstURL, secondURL);
}

void FileCoordinator::itemAtURLWillMove(const QUrl&, const QUrl&) {}

void FileCoordinator::itemAtURLDidMove(const QUrl&, const QUrl&) {}

} // namespace lumaroo
