/*
 * Compiles patterns with ICU and runs searches, replacements and template expansion over UTF-16
 * text held by the caller. makeRegularExpression builds one Compiled object, which copies of the
 * expression share; only its matcher pool, guarded by a mutex, changes afterwards. Each search
 * opens a MatcherSession, which borrows a matcher, points it at the text and region, and on
 * destruction detaches it from the text and gives it back. Results leave a session as plain
 * offsets, so they stay usable after it ends. ICU status codes become RegularExpressionError,
 * except that an unknown group name gives -1.
 */
#include "platform/regex/RegularExpression.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <limits>
#include <mutex>
#include <vector>

namespace lumaroo {

namespace {

// Copies the characters, so the returned string does not depend on the lifetime of the ICU string.
QString fromUnicodeString(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// The first argument says that the buffer need not end in a NUL, so a view into the middle of a
// string works. The result must not outlive the buffer behind the view.
icu::UnicodeString aliasOf(QStringView s)
{
    // Read-only alias: no copy of the caller's UTF-16 buffer.
    return icu::UnicodeString(false, reinterpret_cast<const char16_t*>(s.utf16()), static_cast<int32_t>(s.size()));
}

// Each ICU flag is its own bit, so options combine freely by OR. timeLimit and stackLimit are not
// compile flags; borrowMatcher applies them to each matcher it creates.
uint32_t icuFlags(const RegularExpressionOptions& o)
{
    uint32_t flags = 0;
    if (o.caseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (o.allowCommentsAndWhitespace)
        flags |= UREGEX_COMMENTS;
    if (o.ignoreMetacharacters)
        flags |= UREGEX_LITERAL;
    if (o.dotMatchesLineSeparators)
        flags |= UREGEX_DOTALL;
    if (o.anchorsMatchLines)
        flags |= UREGEX_MULTILINE;
    if (o.useUnixLineSeparators)
        flags |= UREGEX_UNIX_LINES;
    if (o.useUnicodeWordBoundaries)
        flags |= UREGEX_UWORD;
    return flags;
}

// Subjects are addressed through int32_t offsets by the engine.
void checkSubjectSize(QStringView text, const QString& pattern)
{
    // A text of exactly 2147483647 units still passes. The detail carries an ICU error name, as it
    // does for failures the engine reports itself.
    if (text.size() > std::numeric_limits<int32_t>::max())
        throw RegularExpressionError(RegularExpressionError::Kind::engineFailure, pattern,
                                     QStringLiteral("U_INDEX_OUTOFBOUNDS_ERROR"));
}

// The time limit of one match call. The engine's own limit counts from the last reset of the matcher, so a run of
// find() calls over a long text would share one budget and a harmless pattern would time out part way through a
// long document. The engine reports its running step count to this callback instead, and each match call is given
// the limit afresh from the count at its start.
struct MatchStepBudget {
    int32_t limit = 0;
    // Baseline for the current call: the steps counted here belong to earlier calls on the same
    // text and are not charged to this one.
    int32_t stepsAtCallStart = 0;
    int32_t stepsSoFar = 0;

    // Before a call that continues from the matcher's state (find); the matcher's count keeps running.
    void beginContinuingCall() { stepsAtCallStart = stepsSoFar; }
    // Before a call that resets the matcher (reset, lookingAt, matches), whose count starts again at 0.
    void beginFreshCall() { stepsAtCallStart = stepsSoFar = 0; }

    // ICU calls this during a match, and a false result stops it. With a limit of 100 and 250
    // steps at the call's start, a report of 349 continues (99 < 100) and one of 350 stops (100 <
    // 100 is false). The count is stored before the test so that the next continuing call can take
    // it as its baseline.
    static UBool U_CALLCONV allowsMore(const void* context, int32_t steps)
    {
        // ICU hands the context back as a const pointer, but the object behind it is the non-const
        // budget owned by the PooledMatcher.
        auto* budget = static_cast<MatchStepBudget*>(const_cast<void*>(context));
        budget->stepsSoFar = steps;
        return steps - budget->stepsAtCallStart < budget->limit;
    }
};

struct PooledMatcher {
    std::unique_ptr<icu::RegexMatcher> matcher;
    // Held through a pointer so that moving a PooledMatcher in or out of the pool leaves the
    // address registered with ICU unchanged.
    std::unique_ptr<MatchStepBudget> budget; // the callback's context, so it must not move
};

} // namespace

// The base class is initialised before the members, so the message is chosen from the kind
// parameter rather than m_kind. The message is generic; the pattern, the ICU error name and the
// offset are available only through the accessors.
RegularExpressionError::RegularExpressionError(Kind kind, QString pattern, QString detail, int offset)
    : std::runtime_error([&] {
          switch (kind) {
          case Kind::invalidPattern:
              return std::string("The regular expression does not compile.");
          case Kind::invalidTemplate:
              return std::string("The replacement template is not valid.");
          case Kind::timeLimitExceeded:
              return std::string("The regular expression took too long to match.");
          case Kind::stackLimitExceeded:
              return std::string("The regular expression needed too much memory to match.");
          case Kind::engineFailure:
              break;
          }
          return std::string("The regular expression engine failed.");
      }()),
      m_kind(kind), m_pattern(std::move(pattern)), m_detail(std::move(detail)), m_offset(offset)
{
}

QString RegularExpressionMatch::captured(QStringView text, int group) const
{
    return capturedView(text, group).toString();
}

// Gives an empty view for a group number outside the match, for a group that took no part, and
// when the range runs past the end of a text shorter than the one searched. The view points into
// the caller's buffer and must not outlive it.
QStringView RegularExpressionMatch::capturedView(QStringView text, int group) const
{
    const RegularExpressionRange r = range(group);
    if (!r.isValid() || r.end() > text.size())
        return {};
    return text.mid(r.start, r.length);
}

// The state shared by all copies of an expression. makeRegularExpression fills in the pattern,
// options, ICU pattern and group count before handing it out; from then on it is reached as const,
// and only the pool changes.
struct RegularExpression::Compiled {
    QString pattern;
    RegularExpressionOptions options;
    std::unique_ptr<icu::RegexPattern> icuPattern;
    // Capture groups only, without group 0, so a match holds groupCount + 1 ranges.
    int groupCount = 0;

    // Matchers are not thread-safe but costly to create, so each call borrows one from this pool and gives it
    // back; a nested or concurrent call simply gets another.
    mutable std::mutex poolMutex;
    // Mutable because searches are const yet borrow and return matchers; read or change it only
    // while holding poolMutex.
    mutable std::vector<PooledMatcher> pool;

    // Takes a pooled matcher if there is one, otherwise creates one outside the lock so that other
    // threads are not held up. A pooled matcher still carries the text settings of its last
    // session, so MatcherSession sets the text, region and bounds anew each time.
    PooledMatcher borrowMatcher() const
    {
        {
            std::lock_guard lock(poolMutex);
            if (!pool.empty()) {
                PooledMatcher m = std::move(pool.back());
                pool.pop_back();
                return m;
            }
        }
        UErrorCode status = U_ZERO_ERROR;
        PooledMatcher m{std::unique_ptr<icu::RegexMatcher>(icuPattern->matcher(status)),
                        std::make_unique<MatchStepBudget>()};
        if (U_FAILURE(status) || !m.matcher)
            throw RegularExpressionError(RegularExpressionError::Kind::engineFailure, pattern,
                                         QString::fromLatin1(u_errorName(status)));
        // The limits are set once, at creation: options do not change for a Compiled, so a matcher
        // from the pool already has the right ones. Without a time limit no callback is registered
        // and the budget stays unused.
        if (options.timeLimit > 0) {
            m.budget->limit = options.timeLimit;
            m.matcher->setMatchCallback(&MatchStepBudget::allowsMore, m.budget.get(), status);
        }
        // An empty optional leaves ICU's default in place, while 0 is passed on and means
        // unlimited, so the test must be for presence and not for a non-zero value.
        if (options.stackLimit)
            m.matcher->setStackLimit(*options.stackLimit, status);
        return m;
    }

    // Keeps at most eight idle matchers. After a burst of concurrent or nested calls the surplus
    // ones are destroyed with the parameter instead of being stored.
    void returnMatcher(PooledMatcher m) const
    {
        std::lock_guard lock(poolMutex);
        if (pool.size() < 8)
            pool.push_back(std::move(m));
    }

    // Turns a failed ICU status into an exception whose detail keeps the ICU name. Statuses not
    // singled out below are reported as engineFailure.
    [[noreturn]] void throwMatchFailure(UErrorCode status) const
    {
        using Kind = RegularExpressionError::Kind;
        Kind kind = Kind::engineFailure;
        // The step budget is ours (see MatchStepBudget), so a stop by the callback is the time limit.
        if (status == U_REGEX_TIME_OUT || status == U_REGEX_STOPPED_BY_CALLER)
            kind = Kind::timeLimitExceeded;
        else if (status == U_REGEX_STACK_OVERFLOW || status == U_REGEX_PATTERN_TOO_BIG)
            kind = Kind::stackLimitExceeded;
        throw RegularExpressionError(kind, pattern, QString::fromLatin1(u_errorName(status)));
    }
};

namespace {

// A borrowed matcher set up over the caller's text and region for the life of one call.
class MatcherSession {
public:
    // The caller's text must stay alive and unchanged for the whole session, since the matcher
    // reads it in place. Bad bounds are clamped, not rejected.
    MatcherSession(const RegularExpression::Compiled& compiled, QStringView text, qsizetype start, qsizetype end,
                   const RegularExpressionMatchOptions& matchOptions)
        : m_compiled(compiled), m_matcher(compiled.borrowMatcher())
    {
        checkSubjectSize(text, compiled.pattern);
        const qsizetype length = text.size();
        // The end is settled first because the start is clamped against it. For a text of 10
        // units, start 4 and end -1 give [4, 10), start 12 gives the empty region [10, 10), and
        // start 5 with end 3 gives [3, 3).
        if (end < 0 || end > length)
            end = length;
        start = std::clamp<qsizetype>(start, 0, end);
        m_start = start;

        UErrorCode status = U_ZERO_ERROR;
        m_text = utext_openUChars(&m_textStorage, reinterpret_cast<const UChar*>(text.utf16()), length, &status);
        m_matcher.matcher->reset(m_text);
        // Resetting the matcher restarts its step count, so the budget must drop the count left by
        // the previous session; otherwise the first find would be measured from a stale baseline.
        m_matcher.budget->beginFreshCall();
        m_matcher.matcher->region(start, end, status);
        m_matcher.matcher->useTransparentBounds(matchOptions.withTransparentBounds);
        m_matcher.matcher->useAnchoringBounds(!matchOptions.withoutAnchoringBounds);
        // One check covers the calls above, because ICU functions do nothing when they are handed
        // a status that already holds a failure.
        if (U_FAILURE(status))
            m_compiled.throwMatchFailure(status);
    }

    // Also runs when a visitor or a match call throws, so the matcher goes back to the pool on
    // those paths too.
    ~MatcherSession()
    {
        // Leave no pointer into the caller's text in a pooled matcher.
        static const UChar empty[1] = {0};
        UErrorCode status = U_ZERO_ERROR;
        UText blankStorage = UTEXT_INITIALIZER;
        UText* blank = utext_openUChars(&blankStorage, empty, 0, &status);
        // The text must be swapped before the matcher is returned, since another thread may borrow
        // it at once. If the blank text cannot be opened, the matcher is not pooled and is
        // destroyed with the session.
        if (U_SUCCESS(status)) {
            m_matcher.matcher->reset(blank);
            m_compiled.returnMatcher(std::move(m_matcher));
        }
        utext_close(blank);
        utext_close(m_text);
    }

    // m_text refers to storage inside this object and the borrowed matcher has a single owner, so
    // a session cannot be copied.
    MatcherSession(const MatcherSession&) = delete;
    MatcherSession& operator=(const MatcherSession&) = delete;

    icu::RegexMatcher& matcher() { return *m_matcher.matcher; }

    // Goes on from the previous match, or from the region's start in a new session, and gives each
    // step its own time limit. ICU moves on by itself after an empty match, so repeated calls come
    // to an end.
    bool findNext()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_matcher.budget->beginContinuingCall();
        const bool found = m_matcher.matcher->find(status);
        if (U_FAILURE(status))
            m_compiled.throwMatchFailure(status);
        return found;
    }

    // Tries the region's start only; the match need not reach the region's end.
    bool lookingAt()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_matcher.budget->beginFreshCall();
        const bool found = m_matcher.matcher->lookingAt(status);
        if (U_FAILURE(status))
            m_compiled.throwMatchFailure(status);
        return found;
    }

    // Succeeds only if a match covers the region from start to end.
    bool matchesRegion()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_matcher.budget->beginFreshCall();
        const bool found = m_matcher.matcher->matches(status);
        if (U_FAILURE(status))
            m_compiled.throwMatchFailure(status);
        return found;
    }

    // Call only after a successful findNext, lookingAt or matchesRegion, as it reads the matcher's
    // current match. Searching "b" with "(a)|(b)" gives group 0 as start 0, length 1, group 1 as
    // start -1, and group 2 as start 0, length 1.
    RegularExpressionMatch currentMatch()
    {
        RegularExpressionMatch match;
        match.groups.reserve(m_compiled.groupCount + 1);
        for (int g = 0; g <= m_compiled.groupCount; ++g) {
            UErrorCode status = U_ZERO_ERROR;
            const int64_t s = m_matcher.matcher->start64(g, status);
            const int64_t e = m_matcher.matcher->end64(g, status);
            // A group without a position still gets an entry, so that list indexes keep matching
            // group numbers.
            if (U_FAILURE(status) || s < 0)
                match.groups.append(RegularExpressionRange{});
            else
                match.groups.append(RegularExpressionRange{static_cast<qsizetype>(s), static_cast<qsizetype>(e - s)});
        }
        return match;
    }

private:
    // A plain reference: the RegularExpression that opened the session keeps the object alive
    // through its shared pointer.
    const RegularExpression::Compiled& m_compiled;
    PooledMatcher m_matcher;
    UText m_textStorage = UTEXT_INITIALIZER;
    UText* m_text = nullptr;
    qsizetype m_start = 0;
};

} // namespace

RegularExpression::RegularExpression(std::shared_ptr<const Compiled> compiled) : m_compiled(std::move(compiled)) {}

// The reference stays valid while at least one copy of this expression exists.
const QString& RegularExpression::pattern() const
{
    return m_compiled->pattern;
}

const RegularExpressionOptions& RegularExpression::options() const
{
    return m_compiled->options;
}

int RegularExpression::captureGroupCount() const
{
    return m_compiled->groupCount;
}

// ICU reports an unknown name as an error status, which becomes -1 here instead of an exception;
// expandTemplate relies on this to detect bad names.
int RegularExpression::groupNumber(const QString& name) const
{
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = m_compiled->icuPattern->groupNumberFromName(aliasOf(name), status);
    return U_SUCCESS(status) ? n : -1;
}

std::optional<RegularExpressionMatch> RegularExpression::firstMatch(QStringView text, qsizetype start, qsizetype end,
                                                                    RegularExpressionMatchOptions matchOptions) const
{
    MatcherSession session(*m_compiled, text, start, end, matchOptions);
    const bool found = matchOptions.anchored ? session.lookingAt() : session.findNext();
    if (!found)
        return std::nullopt;
    return session.currentMatch();
}

// The session stays open while visit runs, so visit may use this same expression, which then
// borrows another matcher. The text must not change until the call returns.
void RegularExpression::forEachMatch(QStringView text, const std::function<bool(const RegularExpressionMatch&)>& visit,
                                     qsizetype start, qsizetype end, RegularExpressionMatchOptions matchOptions) const
{
    MatcherSession session(*m_compiled, text, start, end, matchOptions);
    if (matchOptions.anchored) {
        // An anchored search has at most one match: the one at the region's start.
        if (session.lookingAt())
            visit(session.currentMatch());
        return;
    }
    while (session.findNext()) {
        if (!visit(session.currentMatch()))
            return;
    }
}

QList<RegularExpressionMatch> RegularExpression::allMatches(QStringView text, qsizetype start, qsizetype end,
                                                            RegularExpressionMatchOptions matchOptions) const
{
    QList<RegularExpressionMatch> matches;
    forEachMatch(
        text,
        [&](const RegularExpressionMatch& m) {
            matches.append(m);
            return true;
        },
        start, end, matchOptions);
    return matches;
}

// Counts without building match objects. Empty matches count as well: "a*" over "b" gives 2, one
// before the letter and one at the end.
qsizetype RegularExpression::numberOfMatches(QStringView text, qsizetype start, qsizetype end) const
{
    MatcherSession session(*m_compiled, text, start, end, {});
    qsizetype count = 0;
    while (session.findNext())
        ++count;
    return count;
}

bool RegularExpression::hasMatch(QStringView text, qsizetype start, qsizetype end) const
{
    MatcherSession session(*m_compiled, text, start, end, {});
    return session.findNext();
}

// The engine keeps trying alternatives until one ends at the region's end, so "a|ab" matches "ab"
// entirely although its first alternative stops after one letter.
bool RegularExpression::matchesEntirely(QStringView text, qsizetype start, qsizetype end) const
{
    MatcherSession session(*m_compiled, text, start, end, {});
    return session.matchesRegion();
}

// The template is parsed only when a match is found, so an invalid one raises no error over a text
// without matches.
QString RegularExpression::replaceAll(QStringView text, QStringView replacementTemplate, qsizetype start,
                                      qsizetype end) const
{
    MatcherSession session(*m_compiled, text, start, end, {});
    const icu::UnicodeString templ = aliasOf(replacementTemplate);
    icu::UnicodeString result;
    bool any = false;
    while (session.findNext()) {
        any = true;
        UErrorCode status = U_ZERO_ERROR;
        // Appends the text between the previous match and this one, then the expanded template. It
        // works on the matcher's current match, so it must run once after each successful find.
        session.matcher().appendReplacement(result, templ, status);
        if (U_FAILURE(status))
            throw RegularExpressionError(RegularExpressionError::Kind::invalidTemplate, m_compiled->pattern,
                                         QString::fromLatin1(u_errorName(status)));
    }
    if (!any)
        return text.toString();
    // Adds what follows the last match, including text after the region.
    session.matcher().appendTail(result);
    return fromUnicodeString(result);
}

// The returned strings are inserted as they are, so "$" and "\" have no special meaning in them.
QString RegularExpression::replaceAll(QStringView text,
                                      const std::function<QString(const RegularExpressionMatch&)>& replacement,
                                      qsizetype start, qsizetype end) const
{
    QString result;
    // End of the last replaced match. It starts at 0 and not at the region's start, so the first
    // piece copied also carries the text before the region.
    qsizetype copied = 0;
    forEachMatch(
        text,
        [&](const RegularExpressionMatch& m) {
            result += text.mid(copied, m.start() - copied);
            result += replacement(m);
            copied = m.end();
            return true;
        },
        start, end);
    // True when nothing matched, and also when the only match was an empty one at 0 replaced by
    // nothing; the result equals the input in both cases.
    if (copied == 0 && result.isEmpty())
        return text.toString();
    result += text.mid(copied);
    return result;
}

// Walks the template once, with i at the next unread unit. Backslash escapes and "$" references
// are handled first, and other characters are copied.
QString RegularExpression::expandTemplate(const RegularExpressionMatch& match, QStringView text,
                                          QStringView replacementTemplate) const
{
    // The same rules the engine applies in replaceAll, for a match the caller already holds.
    auto fail = [&] {
        throw RegularExpressionError(RegularExpressionError::Kind::invalidTemplate, m_compiled->pattern,
                                     QStringLiteral("U_REGEX_INVALID_CAPTURE_GROUP_NAME"));
    };
    auto appendGroup = [&](QString& out, int group) {
        // A number above the group count is an error, whereas an existing group that took no part
        // in the match inserts nothing.
        if (group > m_compiled->groupCount)
            throw RegularExpressionError(RegularExpressionError::Kind::invalidTemplate, m_compiled->pattern,
                                         QStringLiteral("U_INDEX_OUTOFBOUNDS_ERROR"));
        out += match.capturedView(text, group);
    };
    // Joins a surrogate pair into one code point, because decimal digits outside the basic plane
    // are accepted in group numbers too.
    auto codePointAt = [&](qsizetype i) -> char32_t {
        const char16_t c = replacementTemplate[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < replacementTemplate.size() &&
            replacementTemplate[i + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(c, replacementTemplate[i + 1].unicode());
        return c;
    };

    QString out;
    const qsizetype n = replacementTemplate.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = replacementTemplate[i++];
        if (c == u'\\') {
            if (i >= n)
                break;
            const QChar next = replacementTemplate[i];
            if (next == u'u' || next == u'U') {
                const int digits = next == u'u' ? 4 : 8;
                if (i + digits < n + 1 && i + 1 + digits <= n) {
                    bool ok = false;
                    const uint value = replacementTemplate.mid(i + 1, digits).toUInt(&ok, 16);
                    if (ok && value <= 0x10FFFF) {
                        const char32_t cp = value;
                        out += QString::fromUcs4(&cp, 1);
                        i += 1 + digits;
                        continue;
                    }
                }
            }
            // The escaped character is consumed here, so "\$" yields a plain "$" and never starts
            // a group reference.
            out += next;
            ++i;
            continue;
        }
        if (c != u'$') {
            out += c;
            continue;
        }
        // fail throws, so the reads below can rely on i being inside the template.
        if (i >= n)
            fail();
        if (replacementTemplate[i] == u'{') {
            ++i;
            QString name;
            bool closed = false;
            while (i < n) {
                const QChar ch = replacementTemplate[i++];
                if (ch == u'}') {
                    closed = true;
                    break;
                }
                const char16_t u = ch.unicode();
                if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '1' && u <= '9'))
                    name += ch;
                else
                    fail();
            }
            if (!closed || name.isEmpty())
                fail();
            const int group = groupNumber(name);
            if (group < 0)
                fail();
            appendGroup(out, group);
            continue;
        }
        int group = 0;
        int digits = 0;
        while (i < n) {
            const char32_t cp = codePointAt(i);
            if (!u_isdigit(static_cast<UChar32>(cp)))
                break;
            const int value = u_charDigitValue(static_cast<UChar32>(cp));
            // The first digit is taken whatever its value; later ones only while the number still
            // names a group. With 3 groups, "$12" inserts group 1 followed by "2", while "$5"
            // reaches appendGroup and throws. The bound also keeps the number from growing with a
            // long run of digits.
            if (group * 10 + value > m_compiled->groupCount && digits >= 1)
                break;
            // A digit outside the basic plane takes up two UTF-16 units.
            i += cp > 0xFFFF ? 2 : 1;
            group = group * 10 + value;
            ++digits;
        }
        if (digits == 0)
            fail();
        appendGroup(out, group);
    }
    return out;
}

QString RegularExpression::escapedPattern(QStringView literal)
{
    QString out;
    out.reserve(literal.size() * 2);
    for (const QChar c : literal) {
        const char16_t u = c.unicode();
        const bool asciiSymbol = u < 0x80 && !(u >= '0' && u <= '9') && !(u >= 'A' && u <= 'Z') &&
                                 !(u >= 'a' && u <= 'z') && u > 0x20 && u != 0x7F;
        if (asciiSymbol || u == ' ')
            out += u'\\';
        out += c;
    }
    return out;
}

QString RegularExpression::escapedTemplate(QStringView literal)
{
    QString out;
    out.reserve(literal.size() + 8);
    for (const QChar c : literal) {
        if (c == u'\\' || c == u'$')
            out += u'\\';
        out += c;
    }
    return out;
}

RegularExpression makeRegularExpression(const QString& pattern, RegularExpressionOptions options)
{
    auto compiled = std::make_shared<RegularExpression::Compiled>();
    compiled->pattern = pattern;
    compiled->options = options;
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    compiled->icuPattern.reset(icu::RegexPattern::compile(aliasOf(pattern), icuFlags(options), parseError, status));
    if (U_FAILURE(status) || !compiled->icuPattern) {
        // The engine reports the failing place as line and offset; our patterns are addressed as one string.
        int offset = -1;
        if (parseError.offset >= 0) {
            offset = 0;
            for (int line = 1; line < parseError.line; ++line) {
                const qsizetype next = pattern.indexOf(u'\n', offset);
                if (next < 0)
                    break;
                offset = static_cast<int>(next) + 1;
            }
            offset += parseError.offset;
        }
        throw RegularExpressionError(RegularExpressionError::Kind::invalidPattern, pattern,
                                     QString::fromLatin1(u_errorName(status)), offset);
    }
    // The group count is only known to a matcher; the first one goes to the pool.
    PooledMatcher first = compiled->borrowMatcher();
    // Must be set before the expression is handed out, since currentMatch sizes its list by it and
    // expandTemplate checks group numbers against it.
    compiled->groupCount = first.matcher->groupCount();
    compiled->returnMatcher(std::move(first));
    return RegularExpression(std::move(compiled));
}

} // namespace lumaroo
