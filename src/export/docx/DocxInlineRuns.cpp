/*
 * Turns the inline Markdown of one text into runs. inlineRunsXML asks a scanner for the earliest
 * construct from its position, writes the plain text before it, handles the construct and goes on
 * behind it. The contents of bold, italic and strike spans and the labels of links go through
 * inlineRunsXML again, each with a scanner of its own, while code is written as it stands. Links
 * and images also add relationships to the builder. The scanner remembers results between calls,
 * so the positions passed to it must not go back.
 */
#include "export/docx/DocxDocumentBuilder.h"

#include "markdown/render/MarkdownLinkNormalizer.h"
#include "platform/regex/RegularExpression.h"

#include <array>
#include <vector>

namespace lumaroo {

namespace {

// The eight inline constructs in priority order: at equal start positions the earlier one wins.
enum class InlineKind { code, image, link, bold, boldUnderscore, strike, italic, italicUnderscore };
constexpr std::size_t inlineKindCount = 8;

// Positions are offsets into the whole text, and `end` lies just past the construct. For "x
// ![a](b.png)" start is 2, end is 13, group1 is {4, 1} and group2 is {7, 5}. Only images and links
// fill group2.
struct InlineMatch {
    InlineKind kind = InlineKind::code;
    qsizetype start = 0;
    qsizetype end = 0;
    RegularExpressionRange group1;
    RegularExpressionRange group2;
};

// A pattern that does not compile gives nothing, which leaves its construct as plain text instead
// of ending the export.
std::optional<RegularExpression> compileOrNothing(const char16_t* pattern)
{
    try {
        return makeRegularExpression(QString::fromUtf16(pattern));
    } catch (const RegularExpressionError&) {
        return std::nullopt;
    }
}

// The span patterns, compiled once per process. Images and links are scanned by hand (below): their
// bracket patterns backtrack quadratically on a line of "[" in the regular-expression engine.
const std::array<std::optional<RegularExpression>, inlineKindCount>& spanPatterns()
{
    // The two empty slots keep the other patterns at the index of their InlineKind. The lazy ".+?"
    // ends a span at the first closing mark, so "**a** b **c**" gives two bold spans.
    static const std::array<std::optional<RegularExpression>, inlineKindCount> patterns{
        compileOrNothing(u"`([^`]+)`"),
        std::nullopt,
        std::nullopt,
        compileOrNothing(u"\\*\\*(.+?)\\*\\*"),
        compileOrNothing(u"__(.+?)__"),
        compileOrNothing(u"~~(.+?)~~"),
        compileOrNothing(u"\\*([^*\\n]+)\\*"),
        compileOrNothing(u"(?<![\\w])_([^_\\n]+)_(?![\\w])"),
    };
    return patterns;
}

// For each position, the index of the first `character` at or after it, or the text's size.
std::vector<qsizetype> nextIndexTable(QStringView text, char16_t character)
{
    // Filled from the end, so that an entry can copy its right neighbour. The extra last entry
    // allows a lookup just past the text: for "]" in "a]b" the table is 1, 1, 3, 3.
    std::vector<qsizetype> table(std::size_t(text.size()) + 1, text.size());
    for (qsizetype index = text.size() - 1; index >= 0; --index) {
        table[std::size_t(index)] = text[index] == character ? index : table[std::size_t(index) + 1];
    }
    return table;
}

// Finds each construct's first match from a position onward, remembering the last answer per
// construct so that the rest of the text after a span is not searched again by every pattern. The
// results equal those of searching the rest as a text of its own: the only pattern that looks behind
// its start is checked again at the new start.
class InlineScanner final {
public:
    // Keeps only a view, so the text must outlive the scanner.
    explicit InlineScanner(QStringView text)
        : m_text(text), m_nextClosingBracket(nextIndexTable(text, u']')),
          m_nextClosingParen(nextIndexTable(text, u')')), m_nextClosingAngle(nextIndexTable(text, u'>'))
    {
    }

    std::optional<InlineMatch> earliestMatch(qsizetype from)
    {
        std::optional<InlineMatch> best;
        for (std::size_t kind = 0; kind < inlineKindCount; ++kind) {
            const std::optional<InlineMatch> match = firstMatch(InlineKind(kind), from);
            // The strict comparison is what keeps the earlier kind on equal starts. In "a `**b**`"
            // code starts at 2 and bold at 3, so code wins and the asterisks stay literal.
            if (match && (!best || match->start < best->start)) {
                best = match;
            }
        }
        return best;
    }

private:
    struct Cache {
        bool searched = false;
        qsizetype searchedFrom = 0;
        qsizetype scannedUpTo = 0; // hand scans: candidates before this are known to fail
        std::optional<InlineMatch> match;
    };

    std::optional<InlineMatch> firstMatch(InlineKind kind, qsizetype from)
    {
        Cache& cache = m_caches[std::size_t(kind)];
        // A remembered match serves until the position passes its start, and a search that found
        // nothing holds for the rest of the text. In "`*a*` *b*" the italic match at 1 is stale
        // once the code span ends at 5, and a new search finds the one at 6.
        if (cache.searched && (!cache.match || cache.match->start >= from)) {
            // In "__a___b_" the underscore at 5 follows another one, which is a word character, so
            // the first search refuses it. Once the bold span ends at 5, it is tried again and may
            // open "_b_". Later positions still have the same character before them, so an
            // anchored try at `from` is enough.
            if (kind == InlineKind::italicUnderscore && from > cache.searchedFrom &&
                (!cache.match || cache.match->start > from)) {
                // Seen from its own start the rest has no character before it, so the look-behind
                // may now allow a match at that start.
                if (std::optional<InlineMatch> atStart = regexMatch(kind, from, true)) {
                    cache.match = atStart;
                }
                cache.searchedFrom = from;
            }
            return cache.match;
        }
        cache.searched = true;
        cache.searchedFrom = from;
        cache.match = kind == InlineKind::image || kind == InlineKind::link ? bracketMatch(kind, from, cache)
                                                                            : regexMatch(kind, from, false);
        return cache.match;
    }

    std::optional<InlineMatch> regexMatch(InlineKind kind, qsizetype from, bool anchored) const
    {
        const std::optional<RegularExpression>& pattern = spanPatterns()[std::size_t(kind)];
        if (!pattern) {
            return std::nullopt;
        }
        std::optional<RegularExpressionMatch> match;
        try {
            RegularExpressionMatchOptions options;
            options.anchored = anchored;
            match = pattern->firstMatch(m_text, from, m_text.size(), options);
        } catch (const RegularExpressionError&) {
            return std::nullopt;
        }
        if (!match) {
            return std::nullopt;
        }
        return InlineMatch{kind, match->start(), match->end(), match->range(1), {}};
    }

    // "!\[([^\]]*)\]\((<[^>]+>|[^)]+)\)" and "\[([^\]]+)\]\((<[^>]+>|[^)]+)\)", leftmost match: the
    // negated classes cannot cross their closing character, so each candidate is decided by the next
    // "]", ">" and ")" after it.
    std::optional<InlineMatch> bracketMatch(InlineKind kind, qsizetype from, Cache& cache) const
    {
        const bool image = kind == InlineKind::image;
        const qsizetype size = m_text.size();
        // Whether a candidate fails does not depend on where the search began, so a later search
        // can skip those already refused.
        for (qsizetype start = std::max(from, cache.scannedUpTo); start < size; ++start) {
            cache.scannedUpTo = start;
            const qsizetype open = image ? start + 1 : start;
            if (open >= size || m_text[open] != u'[' || (image && m_text[start] != u'!')) {
                continue;
            }
            // The first "]" closes the label, which may therefore contain "[" but not "]". An
            // image may have an empty alt text, while a link needs a label. `open + 1` can equal
            // the size, which the table's extra entry covers.
            const qsizetype close = m_nextClosingBracket[std::size_t(open + 1)];
            if (close >= size || (!image && close == open + 1)) {
                continue;
            }
            const qsizetype destination = close + 2;
            if (close + 1 >= size || m_text[close + 1] != u'(' || destination >= size) {
                continue;
            }
            // Tried first, because only this form lets a destination contain ")":
            // "[a](<x(1).png>)" keeps it whole, angle brackets included. If ")" does not directly
            // follow the ">", the plain form below gets its turn.
            if (m_text[destination] == u'<') {
                const qsizetype angle = m_nextClosingAngle[std::size_t(destination + 1)];
                if (angle < size && angle > destination + 1 && angle + 1 < size && m_text[angle + 1] == u')') {
                    return InlineMatch{
                        kind, start, angle + 2, {open + 1, close - open - 1}, {destination, angle + 1 - destination}};
                }
            }
            const qsizetype paren = m_nextClosingParen[std::size_t(destination)];
            if (paren < size && paren > destination) {
                return InlineMatch{
                    kind, start, paren + 1, {open + 1, close - open - 1}, {destination, paren - destination}};
            }
        }
        cache.scannedUpTo = size;
        return std::nullopt;
    }

    QStringView m_text;
    std::vector<qsizetype> m_nextClosingBracket;
    std::vector<qsizetype> m_nextClosingParen;
    std::vector<qsizetype> m_nextClosingAngle;
    std::array<Cache, inlineKindCount> m_caches{};
};

// Changes a copy, so the text behind the span keeps the caller's style.
DocxRunStyle adding(DocxRunStyle style, bool DocxRunStyle::*flag)
{
    style.*flag = true;
    return style;
}

} // namespace

QString docxRunXML(const QString& text, DocxRunStyle style, int size)
{
    if (text.isEmpty()) {
        return {};
    }
    const QString font = style.monospace ? QStringLiteral("Menlo") : QStringLiteral("Aptos");
    const QString sizeText = QString::number(size);
    QString xml = QStringLiteral("<w:r><w:rPr><w:rFonts w:ascii=\"") + font + QStringLiteral("\" w:hAnsi=\"") + font +
                  QStringLiteral("\" w:eastAsia=\"PingFang SC\" w:cs=\"") + font + QStringLiteral("\"/>");
    // The WordprocessingML schema prescribes the order of these properties, which is why `link` is
    // tested twice: the colour comes before the size and the underline after it. Sizes are in
    // half-points, so 22 means 11 pt.
    if (style.bold) {
        xml += QStringLiteral("<w:b/>");
    }
    if (style.italic) {
        xml += QStringLiteral("<w:i/>");
    }
    if (style.strike) {
        xml += QStringLiteral("<w:strike/>");
    }
    if (style.link) {
        xml += QStringLiteral("<w:color w:val=\"0563C1\"/>");
    }
    xml += QStringLiteral("<w:sz w:val=\"") + sizeText + QStringLiteral("\"/><w:szCs w:val=\"") + sizeText +
           QStringLiteral("\"/>");
    if (style.link) {
        xml += QStringLiteral("<w:u w:val=\"single\"/>");
    }
    if (style.shaded) {
        xml += QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F2F3F5\"/>");
    }
    // Cutting the text at spans leaves runs with a space at the edge, like "a " in "a **b**";
    // xml:space="preserve" keeps it.
    return xml + QStringLiteral("</w:rPr><w:t xml:space=\"preserve\">") + xmlEscaped(text, false) +
           QStringLiteral("</w:t></w:r>");
}

// For "a **b _c_**" this writes "a " plain and calls itself for "b _c_" with bold added, which
// gives "b " in bold and "c" in bold and italic. The recursion ends because the inner text lacks
// the marks and so is shorter.
QString DocxDocumentBuilder::inlineRunsXML(const QString& text, DocxRunStyle style, int size)
{
    if (text.isEmpty()) {
        return {};
    }
    InlineScanner scanner(text);
    QString xml;
    qsizetype position = 0;
    while (position < text.size()) {
        const std::optional<InlineMatch> match = scanner.earliestMatch(position);
        if (!match) {
            xml += docxRunXML(text.mid(position), style, size);
            break;
        }
        if (match->start > position) {
            xml += docxRunXML(text.mid(position, match->start - position), style, size);
        }
        const QString group1 = text.mid(match->group1.start, match->group1.length);
        switch (match->kind) {
        case InlineKind::code:
            xml += docxRunXML(group1, adding(adding(style, &DocxRunStyle::monospace), &DocxRunStyle::shaded), size);
            break;
        case InlineKind::image: {
            const QString destination = cleanLinkDestination(text.mid(match->group2.start, match->group2.length));
            // Nothing comes back for a picture that cannot be embedded, such as one on the web.
            // Its alt text, or the destination if that is empty, is then written without looking
            // for markup in it.
            if (const std::optional<QString> drawing = imageRunXML(destination, group1)) {
                xml += *drawing;
            } else {
                xml += docxRunXML(group1.isEmpty() ? destination : group1, style, size);
            }
            break;
        }
        case InlineKind::link:
            xml += hyperlinkXML(group1, cleanLinkDestination(text.mid(match->group2.start, match->group2.length)),
                                style, size);
            break;
        case InlineKind::bold:
        case InlineKind::boldUnderscore:
            xml += inlineRunsXML(group1, adding(style, &DocxRunStyle::bold), size);
            break;
        case InlineKind::strike:
            xml += inlineRunsXML(group1, adding(style, &DocxRunStyle::strike), size);
            break;
        case InlineKind::italic:
        case InlineKind::italicUnderscore:
            xml += inlineRunsXML(group1, adding(style, &DocxRunStyle::italic), size);
            break;
        }
        position = match->end;
    }
    return xml;
}

QString cleanLinkDestination(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('<')) && trimmed.endsWith(QLatin1Char('>'))) {
        return trimmed.mid(1, trimmed.size() - 2);
    }
    return trimmed;
}

// Accepts http, https and mailto only; "docs/a.md" has no scheme and gives nothing. The result is
// the text as written, without outer spaces, not QUrl's spelling of it.
std::optional<QString> validatedHyperlinkURL(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")) {
        return std::nullopt;
    }
    return trimmed;
}

QString DocxDocumentBuilder::hyperlinkXML(const QString& linkText, const QString& destination, DocxRunStyle style,
                                          int size)
{
    const std::optional<QString> url =
        validatedHyperlinkURL(MarkdownLinkNormalizer::normalizedDestination(destination, false));
    // Without an accepted URL the label is still written, in the style passed in and with no link
    // look. A label found by the scanner holds no "]", so the recursion meets no further link in
    // it and w:hyperlink elements do not nest.
    if (!url) {
        return inlineRunsXML(linkText, style, size);
    }
    const QString id = addRelationship(DocxRelationshipType::hyperlink(), *url, true);
    return QStringLiteral("<w:hyperlink r:id=\"") + id + QStringLiteral("\" w:history=\"1\">") +
           inlineRunsXML(linkText, adding(style, &DocxRunStyle::link), size) + QStringLiteral("</w:hyperlink>");
}

} // namespace lumaroo
