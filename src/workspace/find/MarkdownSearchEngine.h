#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "platform/regex/RegularExpression.h"
#include "workspace/editing/SearchTypes.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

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

// Every occurrence of the query in order, never overlapping. Plain queries match canonically
// equivalent forms and, unless case-sensitive, ignore case; their hits begin and end between
// user-perceived characters. Throws RegularExpressionError for a pattern that does not compile or
// runs past its time limit.
QList<DocumentTextRange> findMatches(QStringView text, const QString& query, const SearchOptions& options);

// Neither the unit before nor the unit after the range is a letter, mark, digit or "_"; halves of
// surrogate pairs count as non-word units.
bool isWholeWordMatch(QStringView text, const DocumentTextRange& range);

} // namespace lumaroo::MarkdownSearchEngine
