#include "workspace/find/MarkdownSearchEngine.h"

#include <QTextBoundaryFinder>

#include <algorithm>

#include <vector>

namespace lumaroo::MarkdownSearchEngine {

namespace {

bool isWordUnit(QChar c)
{
    if (c.isSurrogate())
        return false;
    return c == u'_' || c.isLetterOrNumber() || c.isMark();
}

// A text folded for plain search: each user-perceived character decomposed and, when case does not
// matter, case-folded, with the way back to the original offsets.
struct FoldedText {
    QString text;
    std::vector<qsizetype> originalOffset; // per folded unit and one past the end
    std::vector<char> isBoundary;          // a user-perceived character starts (or the text ends) here
};

QString foldCharacter(QStringView character, bool caseSensitive)
{
    if (character.size() == 1 && character[0].unicode() < 0x80) {
        const QChar c = character[0];
        return QString(caseSensitive ? c : c.toLower());
    }
    QString folded = character.toString().normalized(QString::NormalizationForm_D);
    // Upper-casing first applies the full mappings ("ß" to "SS"), which simple folding lacks.
    if (!caseSensitive)
        folded = folded.toUpper().toCaseFolded().normalized(QString::NormalizationForm_D);
    return folded;
}

FoldedText fold(QStringView text, bool caseSensitive)
{
    FoldedText result;
    result.text.reserve(text.size() * 2);
    result.originalOffset.reserve(text.size() * 2 + 1);
    result.isBoundary.reserve(text.size() * 2 + 1);
    // Most characters are one unit and repeat, so their folded forms are remembered for this call.
    QHash<char16_t, QString> singleUnitFolds;
    const auto appendFolded = [&](qsizetype start, const QString& folded) {
        for (qsizetype i = 0; i < folded.size(); ++i) {
            result.originalOffset.push_back(start);
            result.isBoundary.push_back(i == 0);
        }
        result.text += folded;
    };
    const auto append = [&](qsizetype start, qsizetype end) {
        if (end - start != 1) {
            appendFolded(start, foldCharacter(text.mid(start, end - start), caseSensitive));
            return;
        }
        const char16_t unit = text[start].unicode();
        auto cached = singleUnitFolds.constFind(unit);
        if (cached == singleUnitFolds.cend())
            cached = singleUnitFolds.insert(unit, foldCharacter(text.mid(start, 1), caseSensitive));
        appendFolded(start, *cached);
    };
    // ASCII runs need no segmentation: an ASCII unit followed by ASCII ends its character.
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype runEnd = i;
        while (runEnd < text.size() && text[runEnd].unicode() < 0x80 &&
               (runEnd + 1 >= text.size() || text[runEnd + 1].unicode() < 0x80))
            ++runEnd;
        for (qsizetype k = i; k < runEnd; ++k)
            append(k, k + 1);
        if (runEnd >= text.size())
            break;
        // A stretch holding non-ASCII: segment it up to the next ASCII unit that starts a character.
        qsizetype stretchEnd = runEnd + 1;
        while (stretchEnd < text.size() &&
               !(text[stretchEnd].unicode() < 0x80 && text[stretchEnd - 1].unicode() < 0x80))
            ++stretchEnd;
        const QString stretch = text.mid(runEnd, stretchEnd - runEnd).toString();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, stretch);
        qsizetype previous = 0;
        for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
            append(runEnd + previous, runEnd + next);
            previous = next;
        }
        if (previous < stretch.size())
            append(runEnd + previous, stretchEnd);
        i = stretchEnd;
    }
    result.originalOffset.push_back(text.size());
    result.isBoundary.push_back(true);
    return result;
}

bool isASCII(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Plain ASCII needs no folding table: every unit is a character and case folds one to one.
QList<DocumentTextRange> findASCIIMatches(QStringView text, QStringView query, const SearchOptions& options)
{
    QList<DocumentTextRange> matches;
    const Qt::CaseSensitivity sensitivity = options.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype hit = text.indexOf(query, from, sensitivity);
        if (hit < 0)
            break;
        const DocumentTextRange range{hit, query.size()};
        if (!options.wholeWord || isWholeWordMatch(text, range))
            matches.append(range);
        from = hit + query.size();
    }
    return matches;
}

QList<DocumentTextRange> findPlainMatches(QStringView text, const QString& query, const SearchOptions& options)
{
    if (isASCII(query) && isASCII(text))
        return findASCIIMatches(text, query, options);
    const FoldedText folded = fold(text, options.caseSensitive);
    const QString needle = fold(query, options.caseSensitive).text;
    QList<DocumentTextRange> matches;
    if (needle.isEmpty())
        return matches;
    qsizetype from = 0;
    while (from < folded.text.size()) {
        const qsizetype hit = folded.text.indexOf(needle, from);
        if (hit < 0)
            break;
        const qsizetype hitEnd = hit + needle.size();
        if (!folded.isBoundary[hit] || !folded.isBoundary[hitEnd]) {
            from = hit + 1;
            continue;
        }
        const qint64 location = folded.originalOffset[hit];
        const DocumentTextRange range{location, qint64(folded.originalOffset[hitEnd]) - location};
        if (!options.wholeWord || isWholeWordMatch(text, range))
            matches.append(range);
        from = hitEnd;
    }
    return matches;
}

} // namespace

CompiledPatternCache& CompiledPatternCache::shared()
{
    static CompiledPatternCache cache;
    return cache;
}

QString CompiledPatternCache::key(const QString& pattern, const RegularExpressionOptions& options)
{
    const int flags = (options.caseInsensitive ? 1 : 0) | (options.allowCommentsAndWhitespace ? 2 : 0) |
                      (options.ignoreMetacharacters ? 4 : 0) | (options.dotMatchesLineSeparators ? 8 : 0) |
                      (options.anchorsMatchLines ? 16 : 0) | (options.useUnixLineSeparators ? 32 : 0) |
                      (options.useUnicodeWordBoundaries ? 64 : 0);
    return QString::number(flags) + QChar(0x0001) + pattern;
}

RegularExpression CompiledPatternCache::regularExpression(const QString& pattern,
                                                          const RegularExpressionOptions& options)
{
    const QString cacheKey = key(pattern, options);
    std::lock_guard lock(m_lock);
    if (const auto found = m_storage.constFind(cacheKey); found != m_storage.cend())
        return *found;
    RegularExpression compiled = makeRegularExpression(pattern, options);
    if (m_storage.size() >= capacity)
        m_storage.clear();
    m_storage.insert(cacheKey, compiled);
    return compiled;
}

qsizetype CompiledPatternCache::count() const
{
    std::lock_guard lock(m_lock);
    return m_storage.size();
}

void CompiledPatternCache::clear()
{
    std::lock_guard lock(m_lock);
    m_storage.clear();
}

RegularExpressionOptions patternOptions(const SearchOptions& options)
{
    RegularExpressionOptions result;
    result.caseInsensitive = !options.caseSensitive;
    result.timeLimit = userPatternTimeLimit;
    return result;
}

RegularExpressionHits findRegularExpressionHits(QStringView text, const QString& query, const SearchOptions& options)
{
    RegularExpressionHits hits{CompiledPatternCache::shared().regularExpression(query, patternOptions(options)), {}};
    hits.expression.forEachMatch(text, [&](const RegularExpressionMatch& match) {
        if (match.length() > 0 &&
            (!options.wholeWord || isWholeWordMatch(text, DocumentTextRange{match.start(), match.length()})))
            hits.matches.append(match);
        return true;
    });
    return hits;
}

QList<DocumentTextRange> findMatches(QStringView text, const QString& query, const SearchOptions& options)
{
    if (query.isEmpty())
        return {};
    if (!options.regex)
        return findPlainMatches(text, query, options);
    QList<DocumentTextRange> ranges;
    for (const RegularExpressionMatch& match : findRegularExpressionHits(text, query, options).matches)
        ranges.append(DocumentTextRange{match.start(), match.length()});
    return ranges;
}

bool isWholeWordMatch(QStringView text, const DocumentTextRange& range)
{
    if (range.location > 0 && range.location <= text.size() && isWordUnit(text[range.location - 1]))
        return false;
    const qint64 end = range.location + range.length;
    if (end >= 0 && end < text.size() && isWordUnit(text[end]))
        return false;
    return true;
}

} // namespace lumaroo::MarkdownSearchEngine
