/*
 * Turns HTML into Markdown in a single pass over its tokens. visitTokens cuts the input into tags
 * and text; handleTag and handleText keep stacks and flags for skipped elements, lists, links,
 * styles, quotes and code, and appendOutput writes to the open table cell or else to m_output.
 * Tables are collected first and emitted whole once they close. Labels generated for links and
 * images are wrapped in private markers, so that the last step can restore citation brackets such
 * as [1] in running text while labels stay escaped. That step then removes the markers and tidies
 * line breaks.
 */
#include "markdown/convert/HTMLToMarkdownConverter.h"

#include "markdown/render/MarkdownLinkNormalizer.h"

#include <QSet>
#include <QUuid>

#include <unicode/uchar.h>

#include <algorithm>
#include <limits>
#include <new>
#include <string_view>

namespace lumaroo {

namespace {

// The content of these elements is dropped whole: while one is open m_skipStack is not empty, and
// handleText returns at once.
const QSet<QString>& skippedElements()
{
    static const QSet<QString> names{"script", "style", "head", "title", "noscript"};
    return names;
}

// Elements for which HTML has no end tag. parseTag marks them self-closing so that handleTag runs
// the end step itself; otherwise a style entry opened for one would stay on the stack.
const QSet<QString>& voidElements()
{
    static const QSet<QString> names{"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                     "input", "link", "meta", "param", "source", "track", "wbr"};
    return names;
}

// Void elements that contribute nothing at all: they have no text to style, so they open no inline style either.
const QSet<QString>& inertVoidElements()
{
    static const QSet<QString> names{"input", "link", "meta", "source", "track", "wbr"};
    return names;
}

const QSet<QString>& tableSectionElements()
{
    static const QSet<QString> names{"thead", "tbody", "tfoot"};
    return names;
}

const QSet<QString>& paragraphElements()
{
    static const QSet<QString> names{"p",      "div",    "section", "article",   "main",
                                     "header", "footer", "figure",  "figcaption"};
    return names;
}

// Meant for the initializer of a function-local static, so a pattern is compiled on first use
// only. A failure is kept as an empty optional, and the callers then go on without the expression
// instead of throwing in the middle of a conversion.
std::optional<RegularExpression> compiledOnce(const QString& pattern)
{
    try {
        return makeRegularExpression(pattern);
    } catch (const RegularExpressionError&) {
        return std::nullopt;
    }
}

// White space as the regular-expression engine's "\s" sees it: the Unicode White_Space property.
bool isPatternWhitespace(QChar c)
{
    return u_isUWhiteSpace(c.unicode());
}

bool isBlankOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isAttributeNameStart(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_' || u == u':';
}

bool isAttributeNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return isAttributeNameStart(c) || (u >= u'0' && u <= u'9') || u == u'-' || u == u'.';
}

bool isBareAttributeValueCharacter(QChar c)
{
    switch (c.unicode()) {
    case u'"':
    case u'\'':
    case u'=':
    case u'<':
    case u'>':
    case u'`':
        return false;
    default:
        return !isPatternWhitespace(c);
    }
}

// Runs at either end also shrink to one blank instead of vanishing, because that blank may be what
// separates two words across an element boundary; handleText drops it where none is wanted. "a \n
// b" becomes "a b".
QString collapsedWhitespace(QStringView text)
{
    QString collapsed;
    collapsed.reserve(text.size());
    bool inRun = false;
    for (QChar c : text) {
        if (isPatternWhitespace(c)) {
            if (!inRun) {
                collapsed += u' ';
            }
            inRun = true;
        } else {
            collapsed += c;
            inRun = false;
        }
    }
    return collapsed;
}

// Backslashes and square brackets are escaped everywhere, so "[1]" becomes "\[1\]" until
// unescapeCitationBrackets restores it. Asterisks, tildes and backticks are escaped only inside a
// link label and pass through unchanged elsewhere.
QString escapedText(QStringView text, bool insideLinkLabel)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (QChar c : text) {
        const bool escape =
            c == u'\\' || c == u'[' || c == u']' || (insideLinkLabel && (c == u'*' || c == u'~' || c == u'`'));
        if (escape) {
            escaped += u'\\';
        }
        escaped += c;
    }
    return escaped;
}

QString escapedLabel(const QString& text)
{
    return escapedText(text, false);
}

// A table cell's text on one line: every run of white space one blank, trimmed.
QString collapsedCell(const QString& cell)
{
    return collapsedWhitespace(cell).trimmed();
}

// Trims white space and newlines from both ends in place; each character removed is removed once, so repeated calls
// on a growing cell stay linear.
void trimInPlace(QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace()) {
        --end;
    }
    text.truncate(end);
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace()) {
        ++start;
    }
    if (start > 0) {
        text.remove(0, start);
    }
}

// "[ \t]+\n" replaced by "\n", in one pass (the expression would rescan a long run of blanks from each blank).
QString removingBlanksBeforeLineBreaks(const QString& text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    qsizetype pendingBlanksStart = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isBlankOrTab(c)) {
            if (pendingBlanksStart < 0) {
                // Only the start of a run of blanks is remembered; the character after the run
                // decides whether it is dropped or copied. "a  \nb c" gives "a\nb c".
                pendingBlanksStart = i;
            }
            continue;
        }
        if (pendingBlanksStart >= 0 && c != u'\n') {
            cleaned += QStringView(text).sliced(pendingBlanksStart, i - pendingBlanksStart);
        }
        pendingBlanksStart = -1;
        cleaned += c;
    }
    if (pendingBlanksStart >= 0) {
        // Blanks at the very end have no line break after them, so they are kept.
        cleaned += QStringView(text).sliced(pendingBlanksStart);
    }
    return cleaned;
}

// "\n{3,}" replaced by "\n\n", in one pass.
QString collapsingLineBreakRuns(const QString& text)
{
    if (!text.contains(QStringLiteral("\n\n\n"))) {
        return text;
    }
    QString collapsed;
    collapsed.reserve(text.size());
    qsizetype run = 0;
    for (QChar c : text) {
        run = c == u'\n' ? run + 1 : 0;
        // The first two breaks of a run pass and the rest are dropped: four in a row leave two,
        // which is one empty line.
        if (run <= 2) {
            collapsed += c;
        }
    }
    return collapsed;
}

// The character a numeric reference names, read as a browser reads it: NUL, a surrogate and anything beyond
// U+10FFFF become U+FFFD, so that no reference can put a NUL or half a character into the Markdown.
char32_t referencedCharacter(QStringView digits, int base)
{
    quint64 value = 0;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        // Setting bit 0x20 turns an upper-case letter into its lower-case form, so "B" and "b"
        // both give 11. The callers pass checked digits only, so no other character gets here.
        const int digit = u <= u'9' ? u - u'0' : (u | 0x20) - u'a' + 10;
        value = value * base + quint64(digit);
        // Leaving at the first value out of range also keeps an endless row of digits from
        // overflowing the 64-bit sum.
        if (value > 0x10FFFF) {
            return 0xFFFD;
        }
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0xFFFD;
    }
    return char32_t(value);
}

bool isDecimalDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexadecimalDigit(QChar c)
{
    const char16_t u = c.unicode();
    return isDecimalDigit(c) || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// "&#x" and hexadecimal digits or "&#" and decimal digits, then ";", at `at`: appends the character it names and
// returns the reference's length; 0 when there is no such reference there.
qsizetype appendNumericReference(QStringView text, qsizetype at, QString& decoded)
{
    if (at + 2 >= text.size() || text[at + 1] != u'#') {
        return 0;
    }
    // Only a lower-case "x" starts the hexadecimal form; "&#X41;" has no decimal digit after "#"
    // and therefore remains text.
    const bool hexadecimal = text[at + 2] == u'x';
    const qsizetype digitsStart = at + (hexadecimal ? 3 : 2);
    qsizetype digitsEnd = digitsStart;
    while (digitsEnd < text.size() &&
           (hexadecimal ? isHexadecimalDigit(text[digitsEnd]) : isDecimalDigit(text[digitsEnd]))) {
        ++digitsEnd;
    }
    // At least one digit and the closing semicolon are required; otherwise nothing has been
    // appended yet and the caller keeps the ampersand.
    if (digitsEnd == digitsStart || digitsEnd >= text.size() || text[digitsEnd] != u';') {
        return 0;
    }
    const char32_t character =
        referencedCharacter(text.sliced(digitsStart, digitsEnd - digitsStart), hexadecimal ? 16 : 10);
    // A QChar holds 16 bits, so a character above U+FFFF needs two: U+1F600 is appended as D83D
    // and DE00.
    if (QChar::requiresSurrogates(character)) {
        decoded += QChar(QChar::highSurrogate(character));
        decoded += QChar(QChar::lowSurrogate(character));
    } else {
        decoded += QChar(char16_t(character));
    }
    // The length counts the semicolon, so "&#65;" returns 5.
    return digitsEnd + 1 - at;
}

// The named reference at `at` from the short list pasted HTML commonly holds (typographic ones as their ASCII
// forms): appends its text and returns its length; 0 when none starts there.
qsizetype appendNamedReference(QStringView text, qsizetype at, QString& decoded)
{
    static constexpr std::pair<std::u16string_view, std::u16string_view> named[] = {
        {u"&nbsp;", u" "},     {u"&ensp;", u" "},  {u"&emsp;", u" "},   {u"&quot;", u"\""},
        {u"&apos;", u"'"},     {u"&#39;", u"'"},   {u"&ldquo;", u"\""}, {u"&rdquo;", u"\""},
        {u"&lsquo;", u"'"},    {u"&rsquo;", u"'"}, {u"&mdash;", u"-"},  {u"&ndash;", u"-"},
        {u"&hellip;", u"..."}, {u"&lt;", u"<"},    {u"&gt;", u">"},     {u"&amp;", u"&"},
    };
    const QStringView rest = text.sliced(at);
    for (const auto& [entity, replacement] : named) {
        // The comparison respects case and includes the semicolon. As each listed name ends in
        // one, none can be the beginning of another and the order of the list does not affect the
        // result.
        if (rest.startsWith(QStringView(entity.data(), qsizetype(entity.size())))) {
            decoded += QStringView(replacement.data(), qsizetype(replacement.size()));
            return qsizetype(entity.size());
        }
    }
    return 0;
}

// An integer as the platform parses one: an optional sign and decimal digits, nothing else.
std::optional<qint64> parsedInteger(const QString& text)
{
    bool ok = false;
    // The digits are checked by hand because toLongLong also accepts surrounding white space. The
    // conversion still decides the range: a number beyond 64 bits gives no value.
    const QStringView digits = text.startsWith(u'+') || text.startsWith(u'-') ? QStringView(text).sliced(1) : text;
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return std::nullopt;
    }
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString repeated(QStringView unit, qsizetype count)
{
    return count > 0 ? unit.toString().repeated(count) : QString();
}

} // namespace

QString decodeHTMLEntities(const QString& text)
{
    qsizetype ampersand = text.indexOf(u'&');
    if (ampersand < 0) {
        return text;
    }
    // One pass: what a reference decodes to is never read again, so "&amp;#60;" stays the text "&#60;".
    const QStringView view(text);
    QString decoded;
    decoded.reserve(text.size());
    qsizetype copied = 0;
    while (ampersand >= 0) {
        decoded += view.sliced(copied, ampersand - copied);
        // Named references go first; a non-zero length means the text is already appended, so the
        // numeric form is tried only after a miss.
        qsizetype length = appendNamedReference(view, ampersand, decoded);
        if (length == 0) {
            length = appendNumericReference(view, ampersand, decoded);
        }
        // A bare ampersand or an unlisted name such as "&copy;" is kept literally. Advancing by
        // one character lets the text behind it be scanned as usual.
        if (length == 0) {
            decoded += u'&';
            length = 1;
        }
        copied = ampersand + length;
        ampersand = text.indexOf(u'&', copied);
    }
    decoded += view.sliced(copied);
    return decoded;
}

// Undoes the escaping of brackets that hold only numbers and their separators: "\[1, 2\]" becomes
// "[1, 2]", while "\[a\]" stays. Brackets after "!" or a backslash, or before "(", "[" or ":",
// also stay escaped, since bare ones could turn into an image, a link or a reference definition.
// Without a compiled expression the text is returned unchanged.
QString unescapeCitationBrackets(const QString& text)
{
    static const std::optional<RegularExpression> citation = compiledOnce(
        QString::fromUtf16(u"(?<![!\\\\])\\\\\\[([0-9０-９][0-9０-９\\s,;，；:\\-–—‑]*)\\\\\\](?![\\(\\[:])"));
    if (!citation || !text.contains(u'\\')) {
        return text;
    }
    return citation->replaceAll(
        text, [&text](const RegularExpressionMatch& match) { return u'[' + match.captured(text, 1) + u']'; });
}

// Splits the text at the markers and restores citations only in pieces at depth 0; the markers
// themselves are left out of the result. A depth is needed instead of a flag because an image
// inside a link nests one label in another, and the end of the inner label must not expose the
// rest of the outer one.
QString unescapeCitationBracketsOutsideMarkers(const QString& text, const QString& startMarker,
                                               const QString& endMarker)
{
    if (text.isEmpty()) {
        return QString();
    }
    // The next occurrence of each marker at or after the position, searched again only once it lies behind the
    // position, so that a text full of one marker and none of the other is still read about once.
    auto nextOccurrence = [&text](const QString& marker, qsizetype from, qsizetype& cached) {
        if (marker.isEmpty()) {
            cached = -1;
        } else if (cached != -1 && cached < from) {
            cached = text.indexOf(marker, from);
        }
        return cached;
    };
    qsizetype cachedStart = startMarker.isEmpty() ? -1 : text.indexOf(startMarker);
    qsizetype cachedEnd = endMarker.isEmpty() ? -1 : text.indexOf(endMarker);
    if (cachedStart < 0 && cachedEnd < 0) {
        return unescapeCitationBrackets(text);
    }

    QString result;
    result.reserve(text.size());
    qsizetype position = 0;
    int depth = 0;
    auto appendPiece = [&](qsizetype end) {
        const QString piece = text.mid(position, end - position);
        result += depth == 0 ? unescapeCitationBrackets(piece) : piece;
    };
    while (position < text.size()) {
        const qsizetype start = nextOccurrence(startMarker, position, cachedStart);
        const qsizetype end = nextOccurrence(endMarker, position, cachedEnd);
        if (start < 0 && end < 0) {
            appendPiece(text.size());
            break;
        }
        // A marker that does not occur any more counts as the later one, so the remaining kind is
        // still processed.
        const bool isStart = start >= 0 && (end < 0 || start <= end);
        const qsizetype markerPosition = isStart ? start : end;
        appendPiece(markerPosition);
        // An end marker without a start leaves the depth at zero, so the text after it still
        // counts as running text.
        depth = isStart ? depth + 1 : std::max(0, depth - 1);
        position = markerPosition + (isStart ? startMarker.size() : endMarker.size());
    }
    return result;
}

// The constructor copies the input handle and builds the marker strings before convert can catch
// anything, so an allocation failure there has to be turned into a refusal here.
HTMLToMarkdownConversion convertHTMLToMarkdown(const QString& html)
{
    try {
        return HTMLToMarkdownConverter(html).convert();
    } catch (const std::bad_alloc&) {
        return HTMLToMarkdownConversion::refused();
    }
}

// The control characters and the random nonce keep pasted text from matching a marker by chance.
// Both markers are built from m_generatedLabelNonce, and members are initialized in the order of
// their declaration, so the nonce has to stay declared before them.
HTMLToMarkdownConverter::HTMLToMarkdownConverter(QString html)
    : m_html(std::move(html)), m_generatedLabelNonce(QUuid::createUuid().toString(QUuid::Id128).toUpper()),
      m_startMarker(QChar(0x0001) + QStringLiteral("LUMAROO_GENERATED_LABEL_START_") + m_generatedLabelNonce +
                    QChar(0x0001)),
      m_endMarker(QChar(0x0001) + QStringLiteral("LUMAROO_GENERATED_LABEL_END_") + m_generatedLabelNonce +
                  QChar(0x0001))
{
}

QString HTMLToMarkdownConverter::generatedLabelStartMarker() const
{
    return m_startMarker;
}

QString HTMLToMarkdownConverter::generatedLabelEndMarker() const
{
    return m_endMarker;
}

HTMLToMarkdownConversion HTMLToMarkdownConverter::convert()
{
    // Pasted HTML can be as large as the clipboard allows: running out of memory on it, or an expression search the
    // engine cannot complete, must cost the paste, never the editor and its unsaved documents.
    try {
        // A success leaves the output and the stacks as they are, so a second call would append to
        // the first result. Each document needs its own converter, as in convertHTMLToMarkdown.
        return {convertedMarkdown(), std::nullopt};
    } catch (const std::bad_alloc&) {
    } catch (const RegularExpressionError&) {
    }
    // Drops the partial text and the collected table, which may be large, before the refusal is
    // returned.
    m_output = QString();
    m_tableRows.reset();
    m_currentTableRow.reset();
    m_currentTableCell.reset();
    return HTMLToMarkdownConversion::refused();
}

std::optional<QString> HTMLToMarkdownConverter::convertedMarkdown()
{
    const QStringView html(m_html);
    visitTokens(html, [this, html](qsizetype start, qsizetype length) {
        m_tokenStart = start;
        const QStringView text = html.sliced(start, length);
        if (text.startsWith(u'<')) {
            // Comments, doctypes and tags without a name give no value here and leave no trace in
            // the output.
            if (const std::optional<Tag> tag = parseTag(text)) {
                handleTag(*tag);
            }
        } else {
            handleText(text);
        }
    });

    // Inline code still open at the end is written first, because an open table cell may be its
    // target; finishTable then closes that cell and emits the table.
    finishInlineCode();
    // Stands for the position of the missing end tag, so that finishTable measures the table's
    // source up to the end of the input.
    m_tokenStart = html.size();
    finishTable();

    QString markdown =
        unescapeCitationBracketsOutsideMarkers(m_output, generatedLabelStartMarker(), generatedLabelEndMarker());
    // Blanks have to go first, since they can hide a run of breaks: "a\n \n \nb" becomes
    // "a\n\n\nb" and only then "a\n\nb". The other order would leave two empty lines.
    markdown = collapsingLineBreakRuns(removingBlanksBeforeLineBreaks(markdown));
    markdown = markdown.trimmed();
    // Input without visible content gives no value instead of an empty string.
    if (markdown.isEmpty()) {
        return std::nullopt;
    }
    return markdown;
}

QList<RegularExpressionRange> HTMLToMarkdownConverter::tokenize(QStringView html)
{
    QList<RegularExpressionRange> tokens;
    visitTokens(html, [&tokens](qsizetype start, qsizetype length) { tokens.append({start, length}); });
    return tokens;
}

void HTMLToMarkdownConverter::visitTokens(QStringView html, const std::function<void(qsizetype, qsizetype)>& visit)
{
    const qsizetype length = html.size();
    // The first ">" at or after the last search start; -1 once there is none left, so each character is looked
    // at once however many "<" precede it.
    qsizetype nextGreater = -2;
    qsizetype position = 0;
    while (position < length) {
        if (html[position] != u'<') {
            qsizetype end = html.indexOf(u'<', position);
            if (end < 0) {
                // Without another "<" the rest of the input is one piece of text.
                end = length;
            }
            visit(position, end - position);
            position = end;
            continue;
        }
        if (nextGreater != -1 && nextGreater <= position) {
            nextGreater = html.indexOf(u'>', position + 1);
        }
        if (nextGreater > position + 1) {
            visit(position, nextGreater + 1 - position);
            position = nextGreater + 1;
        } else {
            // Only the "<" itself is dropped and scanning resumes behind it: "a < b" without a
            // later ">" yields the texts "a " and " b", and "<>" leaves ">" as text.
            ++position; // "<>" or a "<" with no ">" after it
        }
    }
}

std::optional<HTMLToMarkdownConverter::Tag> HTMLToMarkdownConverter::parseTag(QStringView token)
{
    if (token.size() < 2 || !token.startsWith(u'<') || !token.endsWith(u'>')) {
        return std::nullopt;
    }
    QStringView inner = token.sliced(1, token.size() - 2).trimmed();
    if (inner.isEmpty() || inner.startsWith(u"!--") || inner.startsWith(u"!DOCTYPE") || inner.startsWith(u"!doctype")) {
        return std::nullopt;
    }
    Tag tag;
    if (inner.startsWith(u'/')) {
        tag.isEndTag = true;
        inner = inner.sliced(1).trimmed();
    }
    // The slash is removed before the name and the attributes are read, so "<br/>" gives the name
    // "br".
    if (inner.endsWith(u'/')) {
        tag.isSelfClosing = true;
        inner = inner.chopped(1).trimmed();
    }
    qsizetype nameEnd = 0;
    while (nameEnd < inner.size() && !inner[nameEnd].isSpace() && inner[nameEnd] != u'/') {
        ++nameEnd;
    }
    tag.name = inner.first(nameEnd).toString().toLower();
    // Covers tags such as "</>", which have nothing left once the slash is removed.
    if (tag.name.isEmpty()) {
        return std::nullopt;
    }
    tag.attributes = parseAttributes(inner.sliced(nameEnd));
    // Lets "<br>" take the same path as "<br/>". End tags are left out, because handleTag passes
    // them to handleEndTag anyway.
    if (!tag.isEndTag && voidElements().contains(tag.name)) {
        tag.isSelfClosing = true;
    }
    return tag;
}

QHash<QString, QString> HTMLToMarkdownConverter::parseAttributes(QStringView text)
{
    // A match of ([A-Za-z_:][-A-Za-z0-9_:.]*)\s*=\s*("([^"]*)"|'([^']*)'|([^\s"'=<>`]+)), found leftmost first.
    // When a name that starts at p and runs to q has no value after it, no name starting inside it has one
    // either (it would run to the same q), so the search goes on at q.
    QHash<QString, QString> attributes;
    const qsizetype length = text.size();
    qsizetype position = 0;
    while (position < length) {
        while (position < length && !isAttributeNameStart(text[position])) {
            ++position;
        }
        if (position >= length) {
            break;
        }
        const qsizetype nameStart = position;
        qsizetype nameEnd = nameStart + 1;
        while (nameEnd < length && isAttributeNameCharacter(text[nameEnd])) {
            ++nameEnd;
        }
        // Set before the value is examined, so that each continue below resumes behind the name
        // and the loop makes progress.
        position = nameEnd;

        qsizetype cursor = nameEnd;
        while (cursor < length && isPatternWhitespace(text[cursor])) {
            ++cursor;
        }
        // A name without a value, such as "disabled", is not recorded; looking it up later gives
        // an empty string, just as for an absent attribute.
        if (cursor >= length || text[cursor] != u'=') {
            continue;
        }
        ++cursor;
        while (cursor < length && isPatternWhitespace(text[cursor])) {
            ++cursor;
        }
        if (cursor >= length) {
            continue;
        }
        QStringView value;
        qsizetype matchEnd = -1;
        const QChar first = text[cursor];
        if (first == u'"' || first == u'\'') {
            const qsizetype closing = text.indexOf(first, cursor + 1);
            // Without a closing quote there is no match, and the search resumes behind the name,
            // inside what looked like the value: a="x b=1 yields only b with the value 1.
            if (closing >= 0) {
                value = text.sliced(cursor + 1, closing - cursor - 1);
                matchEnd = closing + 1;
            }
        } else if (isBareAttributeValueCharacter(first)) {
            qsizetype valueEnd = cursor + 1;
            while (valueEnd < length && isBareAttributeValueCharacter(text[valueEnd])) {
                ++valueEnd;
            }
            value = text.sliced(cursor, valueEnd - cursor);
            matchEnd = valueEnd;
        }
        if (matchEnd < 0) {
            continue;
        }
        // Names are stored in lower case because the lookups use lower case. When a name is
        // repeated, the last value replaces the earlier ones. References are decoded only after
        // the value has been cut out, so an encoded quote cannot end it early.
        attributes.insert(text.sliced(nameStart, nameEnd - nameStart).toString().toLower(),
                          decodeHTMLEntities(value.toString()));
        position = matchEnd;
    }
    return attributes;
}

// Returns the destination in the form that can stand between the parentheses of a Markdown link.
// An empty result means there is nothing to link to: the attribute was missing or blank, or the
// normalizer rejected it.
QString HTMLToMarkdownConverter::sanitizedLinkDestination(const QString& destination)
{
    const QString trimmed = destination.trimmed();
    if (trimmed.isEmpty() || MarkdownLinkNormalizer::isUnsafeDestination(trimmed, false)) {
        return QString();
    }
    QString normalized = MarkdownLinkNormalizer::normalizedDestination(trimmed, false);
    static const std::optional<RegularExpression> needsAngleBrackets = compiledOnce(QStringLiteral("\\s|\\(|\\)|<|>"));
    // White space or a parenthesis could end a bare destination early, so the angle-bracket form
    // is used: a normalized "a (1)" becomes "<a (1)>".
    if (needsAngleBrackets && needsAngleBrackets->hasMatch(normalized)) {
        QString bracketed;
        bracketed.reserve(normalized.size() + 2);
        bracketed += u'<';
        for (QChar c : normalized) {
            // An unencoded ">" would close the bracket form in the middle of the destination.
            if (c == u'>') {
                bracketed += QStringLiteral("%3E");
            } else {
                bracketed += c;
            }
        }
        return bracketed + u'>';
    }
    return normalized;
}

// Decides in a fixed order whether a tag counts at all. An open skipped element swallows
// everything but its own nesting, open inline code comes next and ignores its markup, and only
// then do tags reach the start and end handlers.
void HTMLToMarkdownConverter::handleTag(const Tag& tag)
{
    const bool isSkipped = skippedElements().contains(tag.name);
    // A self-closing skipped element has no content to drop. Pushing it would make the stack wait
    // for an end tag.
    if (!tag.isEndTag && tag.isSelfClosing && isSkipped) {
        return;
    }
    if (!m_skipStack.isEmpty()) {
        // Only the innermost skipped element can be closed. In "<head><title>x</title></head>" the
        // stack grows to two entries and empties again, and "x" is dropped.
        if (tag.isEndTag && tag.name == m_skipStack.last()) {
            m_skipStack.removeLast();
        } else if (!tag.isEndTag && isSkipped) {
            m_skipStack.append(tag.name);
        }
        return;
    }
    // Markup inside a code span would show literally, so "<code><b>x</b></code>" keeps only "x".
    // Nested code tags pass through, because the start and end handlers count them.
    if (m_inlineCodeText && tag.name != u"code") {
        if (!tag.isEndTag && isSkipped) {
            m_skipStack.append(tag.name);
        } else if (!tag.isEndTag && tag.name == u"br") {
            *m_inlineCodeText += u' ';
        }
        return;
    }
    if (tag.isEndTag) {
        handleEndTag(tag.name);
        return;
    }
    handleStartTag(tag);
    // Running the end step at once keeps the stacks balanced: "<p/>" pushes a style entry and pops
    // it again.
    if (tag.isSelfClosing) {
        handleEndTag(tag.name);
    }
}

// A branch that calls applyInlineStyle pushes one entry on m_styleStack, and the matching branch
// of handleEndTag has to pop it with closeStyleMarks. Changing only one side makes later end tags
// close the wrong marks.
void HTMLToMarkdownConverter::handleStartTag(const Tag& tag)
{
    const QString& name = tag.name;
    if (skippedElements().contains(name)) {
        m_skipStack.append(name);
    } else if (name == u"br") {
        appendOutput(QStringLiteral("\n"));
    } else if (name == u"hr") {
        // The rule needs empty lines around it: directly below a line of text, "---" would turn
        // that text into a heading.
        ensureBlankLine();
        appendOutput(QStringLiteral("---"));
        ensureBlankLine();
    } else if (paragraphElements().contains(name)) {
        ensureBlankLine();
        applyInlineStyle(tag);
    } else if (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6') {
        ensureBlankLine();
        // The digit gives the number of signs, so h3 writes "### ". Style marks come after it,
        // because the signs have to begin the line.
        appendOutput(QString(name[1].unicode() - u'0', u'#') + u' ');
        applyInlineStyle(tag);
    } else if (name == u"ul") {
        ensureLineBreak();
        m_listStack.append({false, 1});
    } else if (name == u"ol") {
        ensureLineBreak();
        const std::optional<qint64> start = parsedInteger(tag.attributes.value(QStringLiteral("start")));
        // A missing, malformed, zero or negative start counts from 1; start="5" counts from 5.
        m_listStack.append({true, start && *start >= 2 ? *start : 1});
    } else if (name == u"li") {
        startListItem();
        applyInlineStyle(tag);
    } else if (name == u"blockquote") {
        ensureBlankLine();
        ++m_blockquoteDepth;
    } else if (name == u"pre") {
        startPreformattedBlock();
    } else if (name == u"code") {
        beginInlineCode();
    } else if (name == u"strong" || name == u"b") {
        appendOutput(QStringLiteral("**"));
    } else if (name == u"em" || name == u"i") {
        appendOutput(QStringLiteral("*"));
    } else if (name == u"s" || name == u"strike" || name == u"del") {
        appendOutput(QStringLiteral("~~"));
    } else if (name == u"a") {
        startLink(tag);
    } else if (name == u"img") {
        writeImage(tag);
    } else if (name == u"table") {
        ensureBlankLine();
        m_tableRows = QList<QStringList>();
        // Kept so that finishTable can tell how much HTML the table took, which limits the padding
        // in emitTable.
        m_tableStart = m_tokenStart;
        m_currentTableRow.reset();
        m_currentTableCell.reset();
    } else if (name == u"tr") {
        startTableRow();
    } else if (name == u"th" || name == u"td") {
        startTableCell();
    } else if (tableSectionElements().contains(name)) {
        // A section boundary ends a row whose end tag was left out.
        closeTableRow();
        applyInlineStyle(tag);
    } else if (!inertVoidElements().contains(name)) {
        applyInlineStyle(tag);
    }
}

// Mirrors handleStartTag and also has to cope with end tags that were never opened, so the stacks
// are checked for being empty and the depths stop at zero.
void HTMLToMarkdownConverter::handleEndTag(const QString& name)
{
    if (name == u"br" || name == u"hr" || name == u"img" || inertVoidElements().contains(name)) {
        return;
    }
    if (paragraphElements().contains(name) ||
        (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6')) {
        // Closing marks must come before the line break; after it they would stand at the start of
        // the next paragraph.
        closeStyleMarks();
        ensureBlankLine();
    } else if (name == u"ul" || name == u"ol") {
        if (!m_listStack.isEmpty()) {
            m_listStack.removeLast();
        }
        ensureLineBreak();
    } else if (name == u"li") {
        closeStyleMarks();
        // A blank left at the end of the item would otherwise remain in front of the line break.
        trimTrailingBlanks();
        ensureLineBreak();
    } else if (name == u"blockquote") {
        m_blockquoteDepth = std::max(0, m_blockquoteDepth - 1);
        ensureBlankLine();
    } else if (name == u"pre") {
        endPreformattedBlock();
    } else if (name == u"code") {
        // beginInlineCode does not count code elements inside a preformatted block, so their end
        // tags must not be counted either.
        if (m_isInPreformattedBlock) {
            return;
        }
        m_inlineCodeDepth = std::max(0, m_inlineCodeDepth - 1);
        if (m_inlineCodeDepth == 0) {
            finishInlineCode();
        }
    } else if (name == u"strong" || name == u"b") {
        appendOutput(QStringLiteral("**"));
    } else if (name == u"em" || name == u"i") {
        appendOutput(QStringLiteral("*"));
    } else if (name == u"s" || name == u"strike" || name == u"del") {
        appendOutput(QStringLiteral("~~"));
    } else if (name == u"a") {
        endLink();
    } else if (name == u"tr") {
        closeTableRow();
    } else if (name == u"th" || name == u"td") {
        closeTableCell();
    } else if (name == u"table") {
        finishTable();
    } else if (tableSectionElements().contains(name)) {
        closeTableRow();
        closeStyleMarks();
    } else {
        closeStyleMarks();
    }
}

// Text takes one of four ways: dropped in a skipped element, verbatim in a preformatted block,
// collected for a code span, or collapsed and escaped as running text.
void HTMLToMarkdownConverter::handleText(QStringView rawText)
{
    if (!m_skipStack.isEmpty()) {
        return;
    }
    const QString decoded = decodeHTMLEntities(rawText.toString());
    // A fence shows its content literally, so line breaks and indentation are kept and nothing is
    // escaped.
    if (m_isInPreformattedBlock) {
        appendOutput(decoded);
        return;
    }
    const QString collapsed = collapsedWhitespace(decoded);
    if (collapsed.isEmpty()) {
        return;
    }
    if (m_inlineCodeText) {
        *m_inlineCodeText += collapsed;
        return;
    }
    // The count is above zero only inside a link whose opening bracket was written. The text of a
    // link without a usable destination is escaped like any other.
    QString text = escapedText(collapsed, m_emittedBracketCount > 0);
    const QString& target = writingTarget();
    // At the start of a line or after a blank, leading blanks are superfluous, and at a line start
    // they would even read as indentation. "a " followed by " b" gives "a b".
    if (target.isEmpty() || target.endsWith(u'\n') || target.endsWith(u' ')) {
        qsizetype start = 0;
        while (start < text.size() && isBlankOrTab(text[start])) {
            ++start;
        }
        text.remove(0, start);
    }
    if (!text.isEmpty()) {
        appendOutput(text);
    }
}

QString& HTMLToMarkdownConverter::writingTarget()
{
    return m_currentTableCell ? *m_currentTableCell : m_output;
}

QString HTMLToMarkdownConverter::quotePrefix() const
{
    // The depth itself goes on counting beyond the limit so that end tags stay matched; only the
    // written prefix is capped, as it is repeated on each quoted line.
    return repeated(u"> ", std::min(m_blockquoteDepth, maximumWrittenNestingDepth));
}

// Text for an open cell gets no quote prefix, because emitTable later sends the finished rows
// through here again, when no cell is open. In the running text the prefix goes in front of the
// first character of each line: at depth 2, "a\nb" becomes "> > a\n> > b".
void HTMLToMarkdownConverter::appendOutput(const QString& text)
{
    if (m_currentTableCell) {
        *m_currentTableCell += text;
        return;
    }
    if (m_blockquoteDepth == 0) {
        m_output += text;
        return;
    }
    const QString prefix = quotePrefix();
    for (QChar c : text) {
        if (m_output.isEmpty() || m_output.endsWith(u'\n')) {
            m_output += prefix;
        }
        m_output += c;
    }
}

// Leaves the running text either empty or ending in exactly the breaks a new block needs: "a" and
// "a\n" both become "a\n\n", and "a\n\n" is left alone. A table cell has to stay on one line, so
// there a single blank stands in for the break.
void HTMLToMarkdownConverter::ensureBlankLine()
{
    if (m_currentTableCell) {
        if (!m_currentTableCell->endsWith(u' ')) {
            *m_currentTableCell += u' ';
        }
        return;
    }
    // Blanks behind a line break would hide it from the checks below and lead to an extra break.
    trimTrailingBlanks();
    if (m_output.isEmpty() || m_output.endsWith(QStringLiteral("\n\n"))) {
        return;
    }
    m_output += m_output.endsWith(u'\n') ? QStringLiteral("\n") : QStringLiteral("\n\n");
}

void HTMLToMarkdownConverter::ensureLineBreak()
{
    if (m_currentTableCell) {
        if (!m_currentTableCell->endsWith(u' ')) {
            *m_currentTableCell += u' ';
        }
        return;
    }
    if (!m_output.isEmpty() && !m_output.endsWith(u'\n')) {
        m_output += u'\n';
    }
}

// In a cell this strips white space at both ends, line breaks included; in the running text only
// blanks and tabs at the end go, so that breaks already written survive.
void HTMLToMarkdownConverter::trimTrailingBlanks()
{
    if (m_currentTableCell) {
        trimInPlace(*m_currentTableCell);
        return;
    }
    qsizetype end = m_output.size();
    while (end > 0 && isBlankOrTab(m_output[end - 1])) {
        --end;
    }
    m_output.truncate(end);
}

// Translates the weight, slant and line-through of a style attribute into Markdown marks and
// remembers how to close them. The value is searched as lower-case text, not parsed as CSS.
void HTMLToMarkdownConverter::applyInlineStyle(const Tag& tag)
{
    const QString style = tag.attributes.value(QStringLiteral("style")).toLower();
    // Numeric weights from 600 to 900 count as bold, so "font-weight: 700" matches and
    // "font-weight: 500" does not.
    static const std::optional<RegularExpression> heavyWeight =
        compiledOnce(QStringLiteral("font-weight\\s*:\\s*[6-9]00"));
    const bool bold =
        style.contains(u"font-weight") && (style.contains(u"bold") || (heavyWeight && heavyWeight->hasMatch(style)));
    const bool italic = style.contains(u"font-style") && style.contains(u"italic");
    const bool struck =
        style.contains(u"text-decoration") && (style.contains(u"line-through") || style.contains(u"strikethrough"));

    StyleMarks marks;
    const std::pair<bool, QString> styles[] = {
        {bold, QStringLiteral("**")}, {italic, QStringLiteral("*")}, {struck, QStringLiteral("~~")}};
    for (const auto& [present, mark] : styles) {
        if (present) {
            appendOutput(mark);
            // Prepended so that marks close in reverse order: "**" and then "*" on opening become
            // "*" and then "**" on closing.
            marks.closingMarks.prepend(mark);
        }
    }
    // Pushed even without any marks, because the end tag pops one entry whether or not the element
    // had a style.
    m_styleStack.append(marks);
}

void HTMLToMarkdownConverter::closeStyleMarks()
{
    if (m_styleStack.isEmpty()) {
        return;
    }
    const StyleMarks marks = m_styleStack.takeLast();
    for (const QString& mark : marks.closingMarks) {
        appendOutput(mark);
    }
}

// Writes the marker at the start of a line, indented by two blanks for each enclosing list. The
// second item of an ordered list that starts at 3 inside another list gets "  4. ". An item
// outside any list is written as a bullet.
void HTMLToMarkdownConverter::startListItem()
{
    trimTrailingBlanks();
    ensureLineBreak();
    if (m_listStack.isEmpty()) {
        appendOutput(QStringLiteral("- "));
        return;
    }
    const qsizetype indentLevels = std::min<qsizetype>(m_listStack.size() - 1, maximumWrittenNestingDepth);
    QString marker = repeated(u"  ", indentLevels);
    ListState& list = m_listStack.last();
    if (list.ordered) {
        marker += QString::number(list.index) + QStringLiteral(". ");
        // Stops at the largest value instead of overflowing; further items repeat that number.
        if (list.index < std::numeric_limits<qint64>::max()) {
            ++list.index;
        }
    } else {
        marker += QStringLiteral("- ");
    }
    appendOutput(marker);
}

void HTMLToMarkdownConverter::startPreformattedBlock()
{
    ensureBlankLine();
    appendOutput(QStringLiteral("```"));
    // Recorded before the line break, so contentStart points right behind the backticks, where
    // endPreformattedBlock can lengthen the fence. A nested block keeps the outer record, and in a
    // cell there is none because that text is not in m_output.
    if (!m_isInPreformattedBlock && !m_currentTableCell) {
        m_openFence = OpenFence{m_output.size(), m_cellGeneration, m_blockquoteDepth > 0 ? quotePrefix() : QString()};
    }
    ensureLineBreak();
    m_isInPreformattedBlock = true;
}

void HTMLToMarkdownConverter::endPreformattedBlock()
{
    trimTrailingBlanks();
    ensureLineBreak();
    QString fence = QStringLiteral("```");
    // The recorded offset is used only if the block lies in m_output as a whole: no cell may be
    // open now or have been opened since the fence was written.
    if (m_openFence && !m_currentTableCell && m_openFence->cellGeneration == m_cellGeneration &&
        m_openFence->contentStart <= m_output.size()) {
        const qsizetype runLength = longestFenceRunInPreformattedContent();
        if (runLength >= 3) {
            // The fence has to be longer than any run that could close it. With a run of 4, two
            // backticks are added to the three at both ends, giving 5.
            const QString extra(runLength + 1 - 3, u'`');
            m_output.insert(m_openFence->contentStart, extra);
            fence += extra;
        }
    }
    // Cleared whether or not it was used, since the insertion and the text that follows make the
    // offset stale.
    m_openFence.reset();
    appendOutput(fence);
    ensureBlankLine();
    m_isInPreformattedBlock = false;
}

// The longest run of backticks that begins a content line once its quote prefix and indentation are skipped: such
// a line would close a fence no longer than the run.
qsizetype HTMLToMarkdownConverter::longestFenceRunInPreformattedContent() const
{
    // Requires m_openFence to be set; the caller checks that. The slice begins right behind the
    // opening backticks, so its first line break ends the fence line.
    const QStringView content = QStringView(m_output).sliced(m_openFence->contentStart);
    const QString& prefix = m_openFence->linePrefix;
    qsizetype longest = 0;
    qsizetype lineStart = content.indexOf(u'\n');
    while (lineStart >= 0) {
        qsizetype position = lineStart + 1;
        qsizetype lineEnd = position;
        while (lineEnd < content.size() && content[lineEnd] != u'\n' && content[lineEnd] != u'\r') {
            ++lineEnd;
        }
        // In a quote, "> ````" is a content line of four backticks, which the prefix would hide
        // from the count.
        if (!prefix.isEmpty() && content.sliced(position, lineEnd - position).startsWith(prefix)) {
            position += prefix.size();
        }
        while (position < lineEnd && content[position].isSpace()) {
            ++position;
        }
        qsizetype run = 0;
        // Counting starts at the first character that is no indentation; backticks further along
        // the line cannot close a fence.
        while (position + run < lineEnd && content[position + run] == u'`') {
            ++run;
        }
        longest = std::max(longest, run);
        // The position of a line's terminator starts the next round. A carriage return also
        // counts, so "\r\n" merely adds an empty line, with a run of 0.
        lineStart = lineEnd < content.size() ? lineEnd : -1;
    }
    return longest;
}

void HTMLToMarkdownConverter::beginInlineCode()
{
    if (m_isInPreformattedBlock) {
        return;
    }
    if (!m_inlineCodeText) {
        // An empty string means a span is open without any text yet, while an empty optional means
        // no span is open.
        m_inlineCodeText = QString();
    }
    // Counts nested code elements, so that only the outermost end tag writes the span.
    ++m_inlineCodeDepth;
}

void HTMLToMarkdownConverter::finishInlineCode()
{
    if (!m_inlineCodeText) {
        return;
    }
    const QString code = *m_inlineCodeText;
    // Closed before the early return and the output, so that an empty element also leaves code
    // mode.
    m_inlineCodeText.reset();
    m_inlineCodeDepth = 0;
    if (code.isEmpty()) {
        return;
    }
    qsizetype longestRun = 0;
    qsizetype run = 0;
    for (QChar c : code) {
        run = c == u'`' ? run + 1 : 0;
        longestRun = std::max(longestRun, run);
    }
    // One backtick more than the longest run inside, so no run in the text can end the span:
    // "a``b" is enclosed in three.
    const QString fence(longestRun + 1, u'`');
    const bool onlyBlanks = std::all_of(code.begin(), code.end(), [](QChar c) { return c == u' '; });
    // A backtick at an edge would merge with the fence, so "`x" is written as "`` `x ``". Markdown
    // strips one blank from each end of a span that has blanks at both, so such text gets another
    // pair; a span of blanks only is not stripped and needs none.
    const bool needsPad =
        code.startsWith(u'`') || code.endsWith(u'`') || (code.startsWith(u' ') && code.endsWith(u' ') && !onlyBlanks);
    const QString pad = needsPad ? QStringLiteral(" ") : QString();
    appendOutput(fence + pad + code + pad + fence);
}

// Opens a label only for a usable destination. The bracket lies inside the generated marker, so a
// link whose text is "1" keeps its escaping rules when citations are restored.
void HTMLToMarkdownConverter::startLink(const Tag& tag)
{
    const QString destination = sanitizedLinkDestination(tag.attributes.value(QStringLiteral("href")));
    if (destination.isEmpty()) {
        // Still pushed, so that the matching end tag takes this entry and not that of an enclosing
        // link. The link's text is kept as plain text.
        m_linkStack.append({QString(), false});
        return;
    }
    appendOutput(generatedLabelStartMarker() + u'[');
    m_linkStack.append({destination, true});
    ++m_emittedBracketCount;
}

void HTMLToMarkdownConverter::endLink()
{
    if (m_linkStack.isEmpty()) {
        return;
    }
    const LinkState link = m_linkStack.takeLast();
    if (!link.emittedBracket) {
        return;
    }
    --m_emittedBracketCount;
    // The label ends before the marker and the destination follows it. Once the markers are
    // removed, "](" stands together and the link is complete.
    appendOutput(u']' + generatedLabelEndMarker() + u'(' + link.href + u')');
}

void HTMLToMarkdownConverter::writeImage(const Tag& tag)
{
    const QString source = sanitizedLinkDestination(tag.attributes.value(QStringLiteral("src")));
    // A missing source, like a rejected one, is empty here, and the image is then left out
    // together with its alternative text.
    if (source.isEmpty() || source.startsWith(QStringLiteral("data:"), Qt::CaseInsensitive)) {
        return;
    }
    const QString alternative = escapedLabel(tag.attributes.value(QStringLiteral("alt")));
    appendOutput(generatedLabelStartMarker() + QStringLiteral("![") + alternative + u']' + generatedLabelEndMarker() +
                 u'(' + source + u')');
}

// Outside a table, row and cell tags are ignored and their text stays in the running text.
void HTMLToMarkdownConverter::startTableRow()
{
    if (!m_tableRows) {
        return;
    }
    // Ends a preceding row that has no end tag of its own, so its cells are not lost.
    closeTableRow();
    m_currentTableRow = QStringList();
}

void HTMLToMarkdownConverter::startTableCell()
{
    if (!m_tableRows) {
        return;
    }
    closeTableCell();
    // A cell directly inside the table starts a row by itself.
    if (!m_currentTableRow) {
        m_currentTableRow = QStringList();
    }
    m_currentTableCell = QString();
    // Lets endPreformattedBlock notice that a cell was opened after its fence was recorded.
    ++m_cellGeneration;
}

void HTMLToMarkdownConverter::closeTableCell()
{
    if (!m_currentTableCell) {
        return;
    }
    // Line breaks inside the cell become blanks here, because a Markdown table row has to fit on
    // one line.
    const QString cell = collapsedCell(*m_currentTableCell);
    m_currentTableCell.reset();
    if (m_currentTableRow) {
        m_currentTableRow->append(cell);
    }
}

void HTMLToMarkdownConverter::closeTableRow()
{
    // Has to come first: closing the cell is what adds its text to the row stored below.
    closeTableCell();
    if (m_currentTableRow && m_tableRows) {
        m_tableRows->append(*m_currentTableRow);
    }
    m_currentTableRow.reset();
}

void HTMLToMarkdownConverter::finishTable()
{
    if (!m_tableRows) {
        return;
    }
    // Collects a last row or cell without an end tag while the table is still open, since
    // closeTableRow stores nothing once m_tableRows is empty. It also closes the cell, so that the
    // table itself goes to the running text.
    closeTableRow();
    const QList<QStringList> rows = *m_tableRows;
    m_tableRows.reset();
    emitTable(rows, m_tokenStart - m_tableStart);
}

void HTMLToMarkdownConverter::emitTable(const QList<QStringList>& collectedRows, qsizetype sourceLength)
{
    QList<QStringList> rows;
    for (const QStringList& row : collectedRows) {
        // Rows with nothing in them are dropped, so the first row with content becomes the header.
        // A table made of empty rows only writes nothing.
        if (std::any_of(row.begin(), row.end(), [](const QString& cell) { return !cell.trimmed().isEmpty(); })) {
            rows.append(row);
        }
    }
    if (rows.isEmpty()) {
        return;
    }
    ensureBlankLine();
    qsizetype columnCount = 1;
    for (const QStringList& row : rows) {
        columnCount = std::max(columnCount, row.size());
    }
    // One wide row among many narrow ones would make padding quadratic in the table's size. The header and the
    // delimiter row always carry every column (they cost no more than the widest row's own HTML); a reader fills a
    // short body row with empty cells, so body rows are padded only while that stays within the table's own size.
    qsizetype paddingLength = 0;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        // An absent cell costs three characters, "  |": a row with one cell in a table of four
        // columns adds 9.
        paddingLength += (columnCount - rows[i].size()) * qsizetype(3);
    }
    const bool padBodyRows = paddingLength <= maximumPaddingPerSourceUnit * std::max<qsizetype>(sourceLength, 1);
    appendOutput(tableRowLine(rows.first(), columnCount));
    ensureLineBreak();
    // Built like an ordinary row, two columns give "| --- | --- |". Markdown needs this line right
    // below the header to recognize a table.
    appendOutput(tableRowLine(QStringList(columnCount, QStringLiteral("---")), columnCount));
    ensureLineBreak();
    for (qsizetype i = 1; i < rows.size(); ++i) {
        appendOutput(tableRowLine(rows[i], padBodyRows ? columnCount : rows[i].size()));
        ensureLineBreak();
    }
    ensureBlankLine();
}

// Writes one line without its line break. Cells beyond columnCount would be lost, so the callers
// pass at least the size of the row.
QString HTMLToMarkdownConverter::tableRowLine(const QStringList& row, qsizetype columnCount)
{
    QString line;
    line.reserve(columnCount * 3 + 2);
    line += u'|';
    for (qsizetype column = 0; column < columnCount; ++column) {
        line += u' ';
        // Columns the row does not have stay blank: "a" in two columns gives "| a |  |".
        if (column < row.size()) {
            const QStringView cell = QStringView(row[column]).trimmed();
            for (QChar c : cell) {
                // A bare pipe would start another column, so the cell "a|b" is written as "a\|b".
                if (c == u'|') {
                    line += u'\\';
                }
                line += c;
            }
        }
        line += QStringLiteral(" |");
    }
    return line;
}

} // namespace lumaroo
