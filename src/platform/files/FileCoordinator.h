#pragma once

#include <QUrl>

#include <functional>

namespace lumaroo {

// Orders the application's own accesses to one file: any number of coordinated reads of a path at
// once, or one coordinated write and nothing else. Linux has no system-wide coordination between
// programs, so this serialises only within the process; other programs are caught by the callers'
// comparisons with what they last read.
//
// Paths are compared in standardised form ("." and ".." removed, links not resolved). An operation
// that claims two paths takes both at once, so two operations never deadlock on each other's
// paths. Accessors must not start another coordinated access to a path they hold. Cheap to make:
// every instance shares one table of claims.
class FileCoordinator final {
public:
    enum class WritingOption { none, forMoving, forReplacing };

    // Each runs the accessor on the calling thread, synchronously, with the URLs as given.
    void coordinateReading(const QUrl& url, const std::function<void(const QUrl&)>& accessor);
    void coordinateWriting(const QUrl& url, WritingOption option, const std::function<void(const QUrl&)>& accessor);
    void coordinateReadingAndWriting(const QUrl& readingURL, const QUrl& writingURL,
                                     const std::function<void(const QUrl&, const QUrl&)>& accessor);
    void coordinateWritingBoth(const QUrl& firstURL, WritingOption firstOption, const QUrl& secondURL,
                               WritingOption secondOption,
                               const std::function<void(const QUrl&, const QUrl&)>& accessor);

    // Announce a move made inside a coordinated write. Nothing on this platform watches files
    // through the coordinator, so they only mark the place in the sequence.
    void itemAtURLWillMove(const QUrl& from, const QUrl& to);
    void itemAtURLDidMove(const QUrl& from, const QUrl& to);
};

} // namespace lumaroo
