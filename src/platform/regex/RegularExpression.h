#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace lumaroo {

// Compile-time flags of a pattern; the names follow the usual regular-expression option set. The two limits bound
// the work one match call may do, so that a hostile subject cannot hang the caller: when one is exceeded the call
// throws `RegularExpressionError` with `timeLimitExceeded` or `stackLimitExceeded`.
struct RegularExpressionOptions {
    bool caseInsensitive = false;
    bool allowCommentsAndWhitespace = false;
    bool ignoreMetacharacters = false; // the pattern is a literal string
    bool dotMatchesLineSeparators = false;
    bool anchorsMatchLines = false;
    bool useUnixLineSeparators = false;
    bool useUnicodeWordBoundaries = false;
    // Match-engine steps per match call (ICU's time limit: roughly milliseconds on current hardware); 0 = none.
    int timeLimit = 0;
    // Bytes of backtracking stack per match call; none keeps the engine's default (8 MB), 0 = unlimited.
    std::optional<int> stackLimit = std::nullopt;

    bool operator==(const RegularExpressionOptions&) const = default;
};

class RegularExpressionError final : public std::runtime_error {
public:
    enum class Kind {
        invalidPattern,     // the pattern does not compile
        invalidTemplate,    // a replacement template names a missing group or ends in a lone "\" or "$"
        timeLimitExceeded,  // a match call ran past the time limit
        stackLimitExceeded, // a match call needed more backtracking stack than allowed
        engineFailure,      // anything else the engine reports (out of memory, …)
    };

    RegularExpressionError(Kind kind, QString pattern, QString detail, int offset = -1);

    Kind kind() const { return m_kind; }
    const QString& pattern() const { return m_pattern; }
    // The engine's name for the failure (for example "U_REGEX_MISMATCHED_PAREN").
    const QString& detail() const { return m_detail; }
    // UTF-16 offset in the pattern where compiling failed, or -1.
    int offset() const { return m_offset; }

private:
    Kind m_kind;
    QString m_pattern;
    QString m_detail;
    int m_offset;
};

// A UTF-16 range; `start` is -1 for a capture group that took no part in the match.
struct RegularExpressionRange {
    qsizetype start = -1;
    qsizetype length = 0;

    bool isValid() const { return start >= 0; }
    qsizetype end() const { return start + length; }
    bool operator==(const RegularExpressionRange&) const = default;
};

// One match: group 0 is the whole match, groups 1… the capture groups. Offsets are UTF-16 offsets into the searched
// text (never relative to a search region), so they can be used on the caller's string directly.
struct RegularExpressionMatch {
    QList<RegularExpressionRange> groups;

    RegularExpressionRange range(int group = 0) const
    {
        return group >= 0 && group < groups.size() ? groups[group] : RegularExpressionRange{};
    }
    qsizetype start() const { return range().start; }
    qsizetype length() const { return range().length; }
    qsizetype end() const { return range().end(); }
    // The text of a group in `text` (the text that was searched); empty for a group that did not take part.
    QString captured(QStringView text, int group = 0) const;
    QStringView capturedView(QStringView text, int group = 0) const;
    bool operator==(const RegularExpressionMatch&) const = default;
};

// Options of one search call.
struct RegularExpressionMatchOptions {
    bool anchored = false;               // a match must start at the start of the search region
    bool withTransparentBounds = false;  // look-around may see text outside the search region
    bool withoutAnchoringBounds = false; // "^" and "$" do not match at the region's ends, only at the text's

    bool operator==(const RegularExpressionMatchOptions&) const = default;
};

// A compiled pattern. A value: copies share the one immutable compiled pattern, so a RegularExpression may be
// kept in a process-wide cache and used from several threads at once (each call takes its own matcher).
//
// Every search takes the text and optionally a region [start, end) of it; a negative end means the text's end.
// Replacement templates follow the engine's rules: "$n" and "${name}" insert a group, "\" takes the next
// character literally.
class RegularExpression final {
public:
    const QString& pattern() const;
    const RegularExpressionOptions& options() const;
    int captureGroupCount() const;
    // The number of a named group "(?<name>…)", or -1.
    int groupNumber(const QString& name) const;

    std::optional<RegularExpressionMatch> firstMatch(QStringView text, qsizetype start = 0, qsizetype end = -1,
                                                     RegularExpressionMatchOptions matchOptions = {}) const;
    QList<RegularExpressionMatch> allMatches(QStringView text, qsizetype start = 0, qsizetype end = -1,
                                             RegularExpressionMatchOptions matchOptions = {}) const;
    // Calls `visit` for each match in order until it returns false.
    void forEachMatch(QStringView text, const std::function<bool(const RegularExpressionMatch&)>& visit,
                      qsizetype start = 0, qsizetype end = -1, RegularExpressionMatchOptions matchOptions = {}) const;
    qsizetype numberOfMatches(QStringView text, qsizetype start = 0, qsizetype end = -1) const;
    // Whether the pattern matches somewhere in the text.
    bool hasMatch(QStringView text, qsizetype start = 0, qsizetype end = -1) const;
    // Whether the pattern matches the whole text (or the whole region).
    bool matchesEntirely(QStringView text, qsizetype start = 0, qsizetype end = -1) const;

    // Every match in the region replaced by the expanded template; text outside the region is kept.
    QString replaceAll(QStringView text, QStringView replacementTemplate, qsizetype start = 0,
                       qsizetype end = -1) const;
    // Every match replaced by what `replacement` returns for it.
    QString replaceAll(QStringView text, const std::function<QString(const RegularExpressionMatch&)>& replacement,
                       qsizetype start = 0, qsizetype end = -1) const;
    // The template expanded for one match of this expression in `text`.
    QString expandTemplate(const RegularExpressionMatch& match, QStringView text,
                           QStringView replacementTemplate) const;

    // A pattern that matches `literal` exactly, and a template that inserts it exactly.
    static QString escapedPattern(QStringView literal);
    static QString escapedTemplate(QStringView literal);

    struct Compiled;

private:
    friend RegularExpression makeRegularExpression(const QString&, RegularExpressionOptions);
    explicit RegularExpression(std::shared_ptr<const Compiled> compiled);
    std::shared_ptr<const Compiled> m_compiled;
};

// Compiles `pattern`; throws RegularExpressionError (`invalidPattern`) when it does not compile.
RegularExpression makeRegularExpression(const QString& pattern, RegularExpressionOptions options = {});

} // namespace lumaroo
