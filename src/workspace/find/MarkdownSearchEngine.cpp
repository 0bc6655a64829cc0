#include "workspace/find/MarkdownSearchEngine.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <optional>

#include <vector>

namespace lumaroo::MarkdownSearchEngine {

// A text folded for plain search: each user-perceived character decomposed and, when case does not
// matter, case-folded, with the way back to the original offsets. Most characters fold to as many units
// as they have, so the way back is kept only where that is not so: the folded positions that fall
// inside a character, and the positions from which the folded text runs ahead of the original by a new
// amount.
struct FoldedText {
    QString text;
    std::vector<qsizetype> innerPositions;               // ascending
    std::vector<std::pair<qsizetype, qsizetype>> shifts; // (folded position, folded minus original), ascending

    // A user-perceived character starts (or the text ends) at this folded position.
    bool isBoundary(qsizetype position) const
    {
        return !std::binary_search(innerPositions.cbegin(), innerPositions.cend(), position);
    }

    // The original offset of a folded position where a character starts or the text ends.
    qsizetype originalOffset(qsizetype position) const
    {
        const auto after = std::upper_bound(shifts.cbegin(), shifts.cend(), position,
                                            [](qsizetype p, const auto& shift) { return p < shift.first; });
        return after == shifts.cbegin() ? position : position - std::prev(after)->second;
    }
};

struct PlainSearchCache::Entry {
    QString source;
    bool ascii = false;
    std::optional<bool> foldedCaseSensitive; // what `folded` was made for; none yet
    FoldedText folded;
};

namespace {

bool isWordUnit(QChar c)
{
    if (c.isSurrogate())
        return false;
    return c == u'_' || c.isLetterOrNumber() || c.isMark();
}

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

// Whether a unit is certain to be a user-perceived character of its own, with boundaries on both sides,
// in any stretch made only of such units: letters, digits, punctuation, symbols, spaces, controls and
// line and paragraph separators, outside the few that join others (the halfwidth sound marks, Hangul
// jamo and syllables) and outside the scripts whose characters the segmentation groups into syllables
// rather than by the general rules (the Indic scripts, Sinhala, Thai, Lao, Tibetan, Myanmar and Khmer).
// Every other unit sends its whole stretch to the full segmentation, whose answer depends on it.
bool standsAlone(char16_t unit)
{
    if (QChar::isSurrogate(unit))
        return false;
    switch (QChar::category(char32_t(unit))) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
        break;
    default:
        return false;
    }
    if (unit == 0xFF9E || unit == 0xFF9F)
        return false;
    const auto within = [unit](char16_t first, char16_t last) { return unit >= first && unit <= last; };
    const bool syllabic = within(0x0900, 0x109F) || within(0x1780, 0x17FF) || within(0x19E0, 0x19FF) ||
                          within(0xA9E0, 0xA9FF) || within(0xAA60, 0xAA7F);
    const bool hangul = within(0x1100, 0x11FF) || within(0xA960, 0xA97F) || within(0xAC00, 0xD7FF);
    return !syllabic && !hangul;
}

// Folds a text into a FoldedText. One character costs a table read and a copy: what each unit folds to,
// and whether it stands alone, is remembered for the whole fold in flat tables (a text repeats a small
// alphabet), the output grows in place rather than through a string per character, and only the
// stretches where units may join into one character go through the full segmentation.
class Folder final {
    static constexpr quint32 lengthMask = 0xFF;
    static constexpr quint32 standsAloneBit = 0x100;

public:
    Folder(FoldedText& result, bool caseSensitive, qsizetype expectedSize)
        : m_result(result), m_caseSensitive(caseSensitive)
    {
        reserve(expectedSize + expectedSize / 8 + 16);
    }

    // ASCII runs need no segmentation: an ASCII unit followed by ASCII ends its character. A stretch
    // holding non-ASCII reaches up to the next ASCII unit that starts a character; when every unit in it
    // stands alone it needs no segmentation either.
    void fold(QStringView text)
    {
        qsizetype i = 0;
        while (i < text.size()) {
            qsizetype runEnd = i;
            while (runEnd < text.size() && text[runEnd].unicode() < 0x80 &&
                   (runEnd + 1 >= text.size() || text[runEnd + 1].unicode() < 0x80))
                ++runEnd;
            for (qsizetype k = i; k < runEnd; ++k)
                appendUnit(text[k].unicode());
            if (runEnd >= text.size())
                break;
            bool alone = (entry(text[runEnd].unicode()) & standsAloneBit) != 0;
            qsizetype stretchEnd = runEnd + 1;
            while (stretchEnd < text.size() &&
                   !(text[stretchEnd].unicode() < 0x80 && text[stretchEnd - 1].unicode() < 0x80)) {
                alone = alone && (entry(text[stretchEnd].unicode()) & standsAloneBit) != 0;
                ++stretchEnd;
            }
            if (alone) {
                for (qsizetype k = runEnd; k < stretchEnd; ++k)
                    appendUnit(text[k].unicode());
            } else {
                appendSegmented(text, runEnd, stretchEnd);
            }
            i = stretchEnd;
        }
        m_result.text.resize(m_size);
    }

private:
    void appendSegmented(QStringView text, qsizetype start, qsizetype end)
    {
        const QStringView stretch = text.mid(start, end - start);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, stretch.data(), stretch.size());
        qsizetype previous = 0;
        for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
            appendCharacter(text, start + previous, start + next);
            previous = next;
        }
        if (previous < stretch.size())
            appendCharacter(text, start + previous, end);
    }

    void appendCharacter(QStringView text, qsizetype start, qsizetype end)
    {
        if (end - start == 1) {
            appendUnit(text[start].unicode());
            return;
        }
        const QString folded = foldCharacter(text.mid(start, end - start), m_caseSensitive);
        appendFolded(end - start, reinterpret_cast<const char16_t*>(folded.constData()), folded.size());
    }

    void appendUnit(char16_t unit) { appendEntry(entry(unit)); }

    void appendEntry(quint32 found)
    {
        const qsizetype length = qsizetype(found & lengthMask);
        const char16_t* units = reinterpret_cast<const char16_t*>(m_singleUnitPool.constData()) + (found >> 9);
        if (length == 1 && m_size < m_capacity) {
            m_units[m_size++] = *units;
            return;
        }
        appendFolded(1, units, length);
    }

    // The unit's folded form as a character of its own (its offset in the pool and its length) and
    // whether it stands alone; worked out the first time the unit is met.
    quint32 entry(char16_t unit)
    {
        std::unique_ptr<Page>& page = m_singleUnitEntries[unit >> 8];
        if (!page)
            page = std::make_unique<Page>();
        quint32& found = (*page)[unit & 0xFF];
        if (found == 0) {
            const QString folded = foldCharacter(QStringView(&unit, 1), m_caseSensitive);
            found = quint32(m_singleUnitPool.size()) << 9 | (standsAlone(unit) ? standsAloneBit : 0) |
                    quint32(folded.size());
            m_singleUnitPool.append(folded);
        }
        return found;
    }

    void reserve(qsizetype capacity)
    {
        m_result.text.resize(capacity);
        m_units = reinterpret_cast<char16_t*>(m_result.text.data());
        m_capacity = capacity;
    }

    // One character of `originalLength` units folded to `count` units.
    void appendFolded(qsizetype originalLength, const char16_t* units, qsizetype count)
    {
        if (m_size + count > m_capacity)
            reserve(std::max(m_capacity * 2, m_size + count));
        std::copy_n(units, count, m_units + m_size);
        for (qsizetype i = 1; i < count; ++i)
            m_result.innerPositions.push_back(m_size + i);
        m_size += count;
        if (count != originalLength) {
            m_shift += count - originalLength;
            m_result.shifts.emplace_back(m_size, m_shift);
        }
    }

    FoldedText& m_result;
    bool m_caseSensitive;
    char16_t* m_units = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
    qsizetype m_shift = 0;
    // Per unit, in pages of 256 made when first needed: the offset of its folded form in the pool shifted
    // left by 9, the stands-alone bit and its length; 0 when not worked out yet (no folded form is empty).
    using Page = std::array<quint32, 256>;
    std::array<std::unique_ptr<Page>, 256> m_singleUnitEntries;
    QString m_singleUnitPool;
};

FoldedText fold(QStringView text, bool caseSensitive)
{
    FoldedText result;
    Folder(result, caseSensitive, text.size()).fold(text);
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

// The hits of an already folded needle in the folded text of `text`.
QList<DocumentTextRange> findFoldedMatches(QStringView text, const FoldedText& folded, const QString& needle,
                                           const SearchOptions& options)
{
    QList<DocumentTextRange> matches;
    if (needle.isEmpty())
        return matches;
    qsizetype from = 0;
    while (from < folded.text.size()) {
        const qsizetype hit = folded.text.indexOf(needle, from);
        if (hit < 0)
            break;
        const qsizetype hitEnd = hit + needle.size();
        if (!folded.isBoundary(hit) || !folded.isBoundary(hitEnd)) {
            from = hit + 1;
            continue;
        }
        const qint64 location = folded.originalOffset(hit);
        const DocumentTextRange range{location, qint64(folded.originalOffset(hitEnd)) - location};
        if (!options.wholeWord || isWholeWordMatch(text, range))
            matches.append(range);
        from = hitEnd;
    }
    return matches;
}

QList<DocumentTextRange> findPlainMatches(QStringView text, const QString& query, const SearchOptions& options)
{
    if (isASCII(query) && isASCII(text))
        return findASCIIMatches(text, query, options);
    return findFoldedMatches(text, fold(text, options.caseSensitive), fold(query, options.caseSensitive).text, options);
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

PlainSearchCache::PlainSearchCache() = default;
PlainSearchCache::~PlainSearchCache() = default;

void PlainSearchCache::clear()
{
    m_entry.reset();
}

const PlainSearchCache::Entry& PlainSearchCache::prepare(const QString& text)
{
    // The kept text shares its buffer with the tab until either changes, so the same buffer is the same text;
    // an equal text in another buffer (an undo back to it) costs one comparison, not a fold.
    const bool sameText = m_entry && m_entry->source.size() == text.size() &&
                          (m_entry->source.constData() == text.constData() || m_entry->source == text);
    if (!sameText) {
        // The old fold goes before the new one is made, so that two are never held at once.
        m_entry.reset();
        m_entry = std::make_unique<Entry>();
        m_entry->ascii = isASCII(text);
    }
    m_entry->source = text;
    return *m_entry;
}

const FoldedText& PlainSearchCache::folded(bool caseSensitive)
{
    Q_ASSERT(m_entry);
    if (m_entry->foldedCaseSensitive != caseSensitive) {
        m_entry->folded = {};
        m_entry->folded = fold(m_entry->source, caseSensitive);
        m_entry->foldedCaseSensitive = caseSensitive;
    }
    return m_entry->folded;
}

QList<DocumentTextRange> findMatches(const QString& text, const QString& query, const SearchOptions& options,
                                     PlainSearchCache& cache)
{
    if (query.isEmpty() || options.regex)
        return findMatches(QStringView(text), query, options);
    if (cache.prepare(text).ascii && isASCII(query))
        return findASCIIMatches(text, query, options);
    return findFoldedMatches(text, cache.folded(options.caseSensitive), fold(query, options.caseSensitive).text,
                             options);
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
