#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "platform/regex/RegularExpression.h"
#include "workspace/tabs/SearchTypes.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <mutex>

namespace lumaroo::MarkdownSearchEngine {

// Work one match call of a user's pattern may do before it is given up, so that a pattern that
// backtracks without end cannot freeze the thread that searches.
inline constexpr int userPatternTimeLimit = 1000;

// The process-wide store of compiled find patterns, shared by find, replace-all and project search
// on any thread. Compiling happens under the lock, so one key is never compiled twice at once.
class CompiledPatternCache final {
public:
    static constexpr qsizetype capacity = 64;

    static CompiledPatternCache& shared();

    // The compiled pattern; throws the compile error unchanged. A new pattern arriving at a full
    // table empties it first.
    RegularExpression regularExpression(const QString& pattern, const RegularExpressionOptions& options);

    qsizetype count() const;
    void clear();

    // The options' flags as one number in decimal, U+0001 and the pattern.
    static QString key(const QString& pattern, const RegularExpressionOptions& options);

private:
    mutable std::mutex m_lock;
    QHash<QString, RegularExpression> m_storage;
};

// The options a find pattern is compiled with: case-insensitive unless the search is case-sensitive.
RegularExpressionOptions patternOptions(const SearchOptions& options);

// The non-empty matches of a regular-expression search, whole-word filtered when asked, with the
// expression that found them (for expanding replacement templates).
struct RegularExpressionHits {
    RegularExpression expression;
    QList<RegularExpressionMatch> matches;
};
RegularExpressionHits findRegularExpressionHits(QStringView text, const QString& query, const SearchOptions& options);

struct FoldedText;

// What a plain search works out about the text it searches (whether it is all ASCII, and its folded
// form), kept for the next search of the same text: a query typed key by key into the find field of a
// large document folds the text once, not on every key. It keeps the text it worked on, sharing its
// buffer, and a search of any other text works everything out again. One thread at a time.
class PlainSearchCache final {
public:
    PlainSearchCache();
    ~PlainSearchCache();
    PlainSearchCache(const PlainSearchCache&) = delete;
    PlainSearchCache& operator=(const PlainSearchCache&) = delete;

    // Gives the memory back; the next search works everything out again.
    void clear();

    // The facts about `text`: the kept ones when it is the text they were worked out for, otherwise new
    // ones in their place.
    struct Entry;
    const Entry& prepare(const QString& text);

    // The folded form of the prepared text for a search that does or does not ignore case, made the first
    // time it is asked for.
    const FoldedText& folded(bool caseSensitive);

private:
    std::unique_ptr<Entry> m_entry;
};

// Every occurrence of the query in order, never overlapping. Plain queries match canonically
// equivalent forms and, unless case-sensitive, ignore case; their hits begin and end between
// user-perceived characters. Throws RegularExpressionError for a pattern that does not compile or
// runs past its time limit.
QList<DocumentTextRange> findMatches(QStringView text, const QString& query, const SearchOptions& options);

// The same hits, with what a plain search works out about the text kept in `cache` for the next search.
QList<DocumentTextRange> findMatches(const QString& text, const QString& query, const SearchOptions& options,
                                     PlainSearchCache& cache);

// Neither the unit before nor the unit after the range is a letter, mark, digit or "_"; halves of
// surrogate pairs count as non-word units.
bool isWholeWordMatch(QStringView text, const DocumentTextRange& range);

} // namespace lumaroo::MarkdownSearchEngine
