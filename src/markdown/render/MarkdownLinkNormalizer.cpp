/*
 * Recognizes DOIs, PubMed identifiers and link destinations in text and builds the URLs for them.
 * doiTextMatches is the core: it finds the possible starts, walks over DOI characters, trims the
 * end, cleans the result and checks its shape. doiIdentifier demands that the text, less label and
 * brackets, be exactly one such match, and the URL functions build on it. normalizedDestination
 * tries these identifiers before it looks at schemes and domains, and suggestedLinkDestination
 * builds on that. isUnsafeDestination stands apart and judges just the scheme. Nothing is kept
 * between calls but constant tables and compiled expressions.
 */
#include "markdown/render/MarkdownLinkNormalizer.h"

#include "document/buffer/TextReplacement.h"
#include "markdown/render/MarkdownHTMLUtilities.h"
#include "markdown/render/MarkdownNextCharacterFinder.h"
#include "platform/regex/RegularExpression.h"

#include <QStringDecoder>

#include <unicode/uchar.h>

#include <array>

namespace lumaroo::MarkdownLinkNormalizer {

// Removed from the end of a link without further conditions, unlike closing brackets, which go
// only when unbalanced. Each entry is one UTF-16 unit, as the trim compares single units.
const QList<char16_t> trailingLinkPunctuation = {
    u'.',      u',',      u';',      u':',      u'!',      u'?',      u'"',      u'\'',     u'\u3002',
    u'\uFF0C', u'\uFF1B', u'\uFF1A', u'\uFF01', u'\uFF1F', u'\u3001', u'\uFF0E', u'\uFF61',
};

// The two count arrays in trimmingTrailingLinkPunctuation have 11 places, one for each pair here,
// and must grow with this list. Opener and closer must differ, or counting them could not show an
// imbalance; straight quotes therefore do not fit here.
const QList<EnclosingPair> enclosingPairs = {
    {u'(', u')'},           {u'\uFF08', u'\uFF09'}, {u'[', u']'},           {u'\u3010', u'\u3011'},
    {u'{', u'}'},           {u'<', u'>'},           {u'\u300A', u'\u300B'}, {u'\u300C', u'\u300D'},
    {u'\u300E', u'\u300F'}, {u'\u201C', u'\u201D'}, {u'\u2018', u'\u2019'},
};

namespace {

// Each expression is compiled once for the process (a function-local static); the patterns are constants, so a
// failure to compile is a programming error and stops the program.
RegularExpression constantExpression(const char16_t* pattern)
{
    return makeRegularExpression(QString::fromUtf16(pattern));
}

// Each pattern is anchored at both ends and so judges a whole identifier. The later ones admit,
// for certain prefixes, characters the first does not: "10.1207/abc&12_3" passes by its "&" form
// alone.
const std::array<RegularExpression, 4>& doiShapeExpressions()
{
    static const std::array<RegularExpression, 4> shapes = {
        constantExpression(u"(?i)^10\\.\\d{4,9}/[-._;()/:A-Z0-9]+$"),
        constantExpression(u"(?i)^10\\.1002/[!-~]+$"),
        constantExpression(u"(?i)^10\\.\\d{4}/\\d+-\\d+X?\\(\\d+\\)\\d+<[\\d\\w]+:[\\d\\w]*>\\d+\\.\\d+\\.\\w+;\\d$"),
        constantExpression(u"(?i)^10\\.1207/[\\w\\d]+&\\d+_\\d+$"),
    };
    return shapes;
}

const RegularExpression& doiLabelTest()
{
    static const RegularExpression re = constantExpression(u"(?i)^doi\\s*[:\uFF1A]");
    return re;
}

// Same label as the test, but it also takes the spaces after the colon. U+FF1A is the full-width
// colon.
const RegularExpression& doiLabelRemoval()
{
    static const RegularExpression re = constantExpression(u"(?i)^doi\\s*[:\uFF1A]\\s*");
    return re;
}

const RegularExpression& pmidLabelTest()
{
    static const RegularExpression re = constantExpression(u"(?i)^pmid\\s*[:\uFF1A]");
    return re;
}

const RegularExpression& pmidLabelRemoval()
{
    static const RegularExpression re = constantExpression(u"(?i)^pmid\\s*[:\uFF1A]\\s*");
    return re;
}

const RegularExpression& doiOrPMIDLabelTest()
{
    static const RegularExpression re = constantExpression(u"(?i)^(doi|pmid)\\s*[:\uFF1A]");
    return re;
}

const RegularExpression& pubMedIdentifierExpression()
{
    static const RegularExpression re = constantExpression(u"^\\d{1,12}$");
    return re;
}

// Dots are allowed in the name, so "example.com:8080" matches too; normalizedDestination sorts
// that case out.
const RegularExpression& schemeExpression()
{
    static const RegularExpression re = constantExpression(u"(?i)^[a-z][a-z0-9+.-]*:");
    return re;
}

// Needs at least one dot, so "localhost:8080" does not match. Group 2 is the port, which
// normalizedDestination reads by number, so the groups must keep their order.
const RegularExpression& bareDomainExpression()
{
    static const RegularExpression re = constantExpression(u"(?i)^[a-z0-9][a-z0-9-]*(\\.[a-z0-9-]+)+(:\\d+)?(/.*)?$");
    return re;
}

const RegularExpression& resolverLinkExpression()
{
    static const RegularExpression re = constantExpression(u"(?i)^(?:https?://)?(?:dx\\.)?doi\\.org/");
    return re;
}

// Wider than the plain DOI shape because the walk sees raw text: "&" and ";" carry entities and
// "%" carries percent escapes, which cleanedDOI decodes later. A backslash is not included and
// ends the walk.
bool isDOICharacter(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    switch (c) {
    case u'-':
    case u'.':
    case u'_':
    case u';':
    case u'(':
    case u')':
    case u'/':
    case u':':
    case u'<':
    case u'>':
    case u'&':
    case u'+':
    case u'%':
    case u'=':
        return true;
    default:
        return false;
    }
}

// A surrogate without its other half is returned as its own value. The caller must pass an index
// inside the text.
char32_t codePointAt(QStringView text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i + 1].unicode());
    return c;
}

// Needs i to be at least 1; it reads the code point that ends just before i.
char32_t codePointBefore(QStringView text, qsizetype i)
{
    const char16_t c = text[i - 1].unicode();
    if (QChar::isLowSurrogate(c) && i >= 2 && text[i - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[i - 2].unicode(), c);
    return c;
}

// Whether a grapheme cluster continues into the code point: marks, joiners and spacing marks attach to what
// stands before them.
bool extendsCluster(char32_t cp)
{
    const auto gcb = static_cast<UGraphemeClusterBreak>(
        u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_GRAPHEME_CLUSTER_BREAK));
    return gcb == U_GCB_EXTEND || gcb == U_GCB_ZWJ || gcb == U_GCB_SPACING_MARK;
}

bool isPrepend(char32_t cp)
{
    return u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND;
}

// Whether the unit at i is a whole user-perceived character by itself (our punctuation and brackets are single
// BMP units, so this is the test for "the character is X").
bool isLoneCharacterAt(QStringView text, qsizetype i)
{
    // A full stop followed by U+0301 is one accented character rather than a full stop, so it is
    // neither counted nor trimmed. A preceding character that joins onto the next one has the same
    // effect.
    if (i + 1 < text.size() && extendsCluster(codePointAt(text, i + 1)))
        return false;
    if (i > 0 && isPrepend(codePointBefore(text, i)))
        return false;
    return true;
}

bool lastCharacterIs(QStringView text, char16_t c)
{
    return !text.isEmpty() && text.back() == c && isLoneCharacterAt(text, text.size() - 1);
}

bool firstCharacterIs(QStringView text, char16_t c)
{
    return !text.isEmpty() && text.front() == c && isLoneCharacterAt(text, 0);
}

qsizetype countCharacter(QStringView text, char16_t c)
{
    qsizetype count = 0;
    for (qsizetype i = text.indexOf(c); i >= 0; i = text.indexOf(c, i + 1)) {
        if (isLoneCharacterAt(text, i))
            ++count;
    }
    return count;
}

// Cuts the first match out and joins what stands on either side; nothing is put in its place.
QString replaceFirstMatch(const RegularExpression& re, const QString& text)
{
    const auto m = re.firstMatch(text);
    if (!m)
        return text;
    return text.left(m->start()) + text.mid(m->end());
}

// Punctuation goes first, since it hides the bracket: "(10.1000/x)." loses its full stop and can
// then be unwrapped to "10.1000/x".
QString trimAndUnwrap(QStringView text)
{
    return unwrappingEnclosingPairs(trimmingTrailingLinkPunctuation(text.trimmed()));
}

// Shared by doiIdentifier and pubMedIdentifier: trim, drop an optional label, trim again. A label opens with
// `initial` in either case (no other character folds onto "d" or "p"), so the test is only asked when it might.
QString withoutLabel(QStringView text, char16_t initial, const RegularExpression& test,
                     const RegularExpression& removal)
{
    QString s = trimAndUnwrap(text);
    const bool mayHoldLabel = !s.isEmpty() && (s.front() == initial || s.front() == QChar(initial).toUpper());
    if (mayHoldLabel && test.hasMatch(s))
        s = replaceFirstMatch(removal, s);
    // A label can stand outside the brackets: "doi:(10.1000/abc)" shows its pair at both ends only
    // after the label is gone, so trimming and unwrapping run again.
    return unwrappingEnclosingPairs(trimmingTrailingLinkPunctuation(s));
}

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Expects a character that isHexDigit accepted. The comparisons rely on the ASCII order of digits,
// upper case and lower case.
int hexValue(char16_t c)
{
    if (c <= u'9')
        return c - u'0';
    if (c >= u'a')
        return c - u'a' + 10;
    return c - u'A' + 10;
}

// The identifier a raw DOI stands for: the renderer's entities undone, percent escapes decoded, backslashes gone.
QString cleanedDOI(QStringView raw)
{
    // In turn, as before: "&amp;lt;" becomes "<".
    QString s = replacingEvery(raw.toString(), u"&amp;", u"&");
    s = replacingEvery(s, u"&lt;", u"<");
    s = replacingEvery(s, u"&gt;", u">");
    // A malformed escape leaves the text undecoded rather than dropping the DOI. Entities were
    // handled before this step, so "%26lt;" ends as "&lt;" and not as "<".
    if (auto decoded = removingPercentEncoding(s))
        s = *decoded;
    // The walk stops at a typed backslash, so one found here was written as "%5C".
    s.remove(u'\\');
    return s;
}

// The first shape, "10." with four to nine digits, "/" and a suffix of ASCII letters, digits and "-._;()/:",
// confirmed without the engine; any other form is left to the expressions.
bool hasPlainDOIShape(QStringView identifier)
{
    const qsizetype n = identifier.size();
    if (!identifier.startsWith(u"10."))
        return false;
    qsizetype i = 3;
    while (i < n && identifier[i] >= u'0' && identifier[i] <= u'9')
        ++i;
    // For "10.1000/x" i is 7, which gives four digits, and the test on i + 1 makes sure that at
    // least one character follows the slash.
    if (i - 3 < 4 || i - 3 > 9 || i + 1 >= n || identifier[i] != u'/')
        return false;
    for (++i; i < n; ++i) {
        const char16_t c = identifier[i].unicode();
        const bool alphanumeric = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!alphanumeric && !QStringView(u"-._;()/:").contains(QChar(c)))
            return false;
    }
    return true;
}

// The scan settles the common form cheaply. Its false is no verdict, so the expressions are still
// asked.
bool hasDOIShape(const QString& identifier)
{
    if (hasPlainDOIShape(identifier))
        return true;
    for (const RegularExpression& shape : doiShapeExpressions()) {
        if (shape.hasMatch(identifier))
            return true;
    }
    return false;
}

// Whether a character before "10." keeps a DOI from starting there: "[A-Z0-9]" without case, which also holds
// LATIN SMALL LETTER LONG S and KELVIN SIGN (they fold onto "s" and "k").
bool blocksDOIStart(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'\u017F' ||
           c == u'\u212A';
}

struct DOIStart {
    qsizetype start = 0;
    qsizetype end = 0; // just after the "/"
};

// The matches of "(?i)(?<![A-Z0-9])10\.\d{4,9}/" in order, without overlap, as the engine finds them, but by a
// scan: the expression ran over every paragraph that holds "10.". "\d" is any decimal digit (category Nd),
// supplementary ones included; a run of ten or more digits leaves no match at its "10.".
QList<DOIStart> doiStarts(QStringView text)
{
    QList<DOIStart> starts;
    const qsizetype n = text.size();
    qsizetype from = 0;
    for (qsizetype p; (p = MarkdownRenderer::indexOfText(text, QLatin1StringView("10."), from, 2)) >= 0;) {
        // A rejected start moves the search by one unit only, so that a later one can overlap it:
        // in "10.10.1000/x" the "10." at 0 has two digits after it and fails, and the one at 3
        // matches.
        from = p + 1;
        if (p > 0 && blocksDOIStart(text[p - 1].unicode()))
            continue;
        qsizetype i = p + 3;
        int digits = 0;
        // Stops at ten digits, which is enough to know that the number is too long.
        while (i < n && digits < 10) {
            const char32_t cp = codePointAt(text, i);
            if (u_charType(static_cast<UChar32>(cp)) != U_DECIMAL_DIGIT_NUMBER)
                break;
            ++digits;
            // A digit beyond U+FFFF takes two units but counts as one digit.
            i += cp > 0xFFFF ? 2 : 1;
        }
        if (digits < 4 || digits > 9 || i >= n || text[i] != u'/')
            continue;
        starts.append(DOIStart{p, i + 1});
        from = i + 1;
    }
    return starts;
}

// How far a DOI that starts with the match [start, afterSlash) runs, stopping at `limit`.
qsizetype doiWalkEnd(QStringView text, qsizetype afterSlash, qsizetype limit)
{
    // Counts open parentheses so that a closing one with no opener ends the DOI: in "(see
    // 10.1000/a(1)b)" the walk keeps "a(1)b" and stops at the last character.
    int depth = 0;
    qsizetype i = afterSlash;
    while (i < limit) {
        const char16_t c = text[i].unicode();
        // A character joined by a mark is no longer made only of DOI characters.
        if (!isDOICharacter(c) || (i + 1 < text.size() && extendsCluster(codePointAt(text, i + 1))))
            break;
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            if (depth == 0)
                break;
            --depth;
        }
        ++i;
    }
    return i;
}

} // namespace

QString trimmingTrailingLinkPunctuation(QStringView text)
{
    // Counts are kept per pair and lowered as closers go, so the repeated trim stays linear on long texts.
    std::array<qsizetype, 11> openers{};
    std::array<qsizetype, 11> closers{};
    for (qsizetype p = 0; p < enclosingPairs.size(); ++p) {
        openers[p] = -1; // counted on first need
        closers[p] = -1;
    }
    // The kept text is the first n units; trimming only lowers n and copies nothing until the end.
    qsizetype n = text.size();
    bool changed = true;
    // Repeats because one kind of trim can uncover the other: in "x.)" the unmatched bracket goes
    // first and then the full stop.
    while (changed) {
        changed = false;
        while (n > 0 && trailingLinkPunctuation.contains(text[n - 1].unicode()) &&
               isLoneCharacterAt(text.first(n), n - 1)) {
            --n;
            changed = true;
        }
        for (qsizetype p = 0; p < enclosingPairs.size(); ++p) {
            const EnclosingPair pair = enclosingPairs[p];
            if (!lastCharacterIs(text.first(n), pair.closer))
                continue;
            // Counting once is enough. No opener is ever trimmed, no trailing punctuation mark is
            // also a bracket of a pair, and the closers that go are subtracted below.
            if (openers[p] < 0) {
                openers[p] = countCharacter(text.first(n), pair.opener);
                closers[p] = countCharacter(text.first(n), pair.closer);
            }
            // Drops a closer only while it outnumbers its opener: "a(b))" has one against two,
            // loses one bracket and stops at "a(b)".
            if (openers[p] < closers[p]) {
                --n;
                --closers[p];
                changed = true;
            }
        }
    }
    return text.first(n).toString();
}

QString unwrappingEnclosingPairs(QStringView text)
{
    // Peels one pair and the spaces inside it per round, so "[ (x) ]" gives "x". Each round
    // shortens the view by at least two units, so the loop ends; "()" gives an empty string.
    QStringView s = text.trimmed();
    for (;;) {
        bool unwrapped = false;
        for (const EnclosingPair& pair : enclosingPairs) {
            if (s.size() >= 2 && firstCharacterIs(s, pair.opener) && lastCharacterIs(s, pair.closer)) {
                s = s.sliced(1, s.size() - 2).trimmed();
                unwrapped = true;
                break;
            }
        }
        if (!unwrapped)
            return s.toString();
    }
}

std::optional<QString> percentEncodedDOI(QStringView doi)
{
    // An unpaired surrogate has no UTF-8 form, so there is no URL for such a text.
    if (!doi.isValidUtf16())
        return std::nullopt;
    // Kept as they are, together with ASCII letters and digits. Parentheses are not among them, so
    // "a(1)" becomes "a%281%29". Neither is "%", so the input must already be decoded, or its
    // escapes would be encoded twice.
    static const QByteArray allowedPunctuation = "!$&'*+,-./:=@_~";
    const QByteArray utf8 = doi.toUtf8();
    QString out;
    out.reserve(utf8.size());
    static const char hex[] = "0123456789ABCDEF";
    // Works on UTF-8 bytes, so a character outside ASCII gives one escape per byte: U+00E9 becomes
    // "%C3%A9".
    for (const char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        const bool alnum = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
        if (alnum || (b < 0x80 && allowedPunctuation.contains(static_cast<char>(b)))) {
            out += QChar(b);
        } else {
            out += u'%';
            out += QChar(hex[b >> 4]);
            out += QChar(hex[b & 15]);
        }
    }
    return out;
}

// All or nothing: one malformed escape, or bytes that are not valid UTF-8, gives no result, and
// callers then keep the text they had.
std::optional<QString> removingPercentEncoding(QStringView text)
{
    if (!text.contains(u'%'))
        return text.toString();
    QByteArray bytes;
    bytes.reserve(text.size());
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c != '%') {
            bytes += c;
            continue;
        }
        // An escape needs two more bytes, so a "%" or "%4" at the end fails here before the digits
        // are read.
        if (i + 2 >= utf8.size())
            return std::nullopt;
        if (!isHexDigit(static_cast<uchar>(utf8[i + 1])) || !isHexDigit(static_cast<uchar>(utf8[i + 2])))
            return std::nullopt;
        bytes += static_cast<char>(hexValue(static_cast<uchar>(utf8[i + 1])) * 16 +
                                   hexValue(static_cast<uchar>(utf8[i + 2])));
        i += 2;
    }
    // The bytes are decoded together because one character may be spread over several escapes.
    // Being stateless, the decoder reports a sequence cut off at the end as an error instead of
    // waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QList<DOITextMatch> doiTextMatches(const QString& text)
{
    QList<DOITextMatch> result;
    if (MarkdownRenderer::indexOfText(text, QLatin1StringView("10."), 0, 2) < 0)
        return result;
    const QList<DOIStart> starts = doiStarts(text);
    for (qsizetype k = 0; k < starts.size(); ++k) {
        const qsizetype start = starts[k].start;
        // The next start bounds the walk, so two DOIs joined by a DOI character such as "/" or ";"
        // stay separate matches.
        const qsizetype limit = k + 1 < starts.size() ? starts[k + 1].start : text.size();
        const qsizetype walkStart = starts[k].end;
        const qsizetype walkEnd = doiWalkEnd(text, walkStart, limit);
        if (walkEnd == walkStart)
            continue;
        // Full stops, colons and semicolons are DOI characters, so the walk takes in the end of a
        // sentence; "10.1000/abc." loses it here. Only the end is cut, so start stays valid.
        const QString candidate = trimmingTrailingLinkPunctuation(QStringView(text).sliced(start, walkEnd - start));
        const QString identifier = cleanedDOI(candidate);
        if (!hasDOIShape(identifier))
            continue;
        // Location and length describe the raw text, while the identifier is decoded.
        // "10.1002/a&lt;b" is 14 units long and yields the 11 characters "10.1002/a<b".
        result.append(DOITextMatch{identifier, start, candidate.size()});
    }
    return result;
}

std::optional<QString> doiIdentifier(const QString& text)
{
    if (MarkdownRenderer::indexOfText(text, QLatin1StringView("10."), 0, 2) < 0)
        return std::nullopt; // nothing below can make one
    const QString s = withoutLabel(text, u'd', doiLabelTest(), doiLabelRemoval());
    const QList<DOITextMatch> matches = doiTextMatches(s);
    // The single match must cover the whole remaining text: "doi:10.1000/abc" passes, "see
    // 10.1000/abc" does not.
    if (matches.size() != 1 || matches[0].location != 0 || matches[0].length != s.size())
        return std::nullopt;
    return matches[0].identifier;
}

std::optional<QString> pubMedIdentifier(const QString& text)
{
    // Without a digit (a supplementary one shows as a surrogate) no identifier can follow.
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit() || c.isSurrogate(); }))
        return std::nullopt;
    // "PMID: 12345." loses the full stop and then the label, leaving "12345" for the digit test.
    const QString s = withoutLabel(text, u'p', pmidLabelTest(), pmidLabelRemoval());
    // Only a digit can open "^\\d{1,12}$"; an ASCII character other than a digit settles it without the engine.
    if (s.isEmpty() || (s.front().unicode() < 0x80 && !s.front().isDigit()) ||
        !pubMedIdentifierExpression().hasMatch(s))
        return std::nullopt;
    return s;
}

std::optional<QString> pubMedURL(const QString& text)
{
    const auto id = pubMedIdentifier(text);
    if (!id)
        return std::nullopt;
    return QString::fromUtf16(pubMedURLPrefix) + *id + u'/';
}

std::optional<QString> canonicalDOIURL(const QString& text)
{
    const auto doi = doiIdentifier(text);
    if (!doi)
        return std::nullopt;
    // The identifier comes back decoded, so encoding it afresh gives "10.1000/%61bc" and
    // "10.1000/abc" the same URL.
    const auto encoded = percentEncodedDOI(*doi);
    if (!encoded)
        return std::nullopt;
    return QString::fromUtf16(doiResolverURLPrefix) + *encoded;
}

std::optional<QString> canonicalDOIURLFromResolverLink(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!MarkdownRenderer::containsIgnoringCase(trimmed, QLatin1StringView("doi.org/")))
        return std::nullopt;
    const auto m = resolverLinkExpression().firstMatch(trimmed);
    if (!m)
        return std::nullopt;
    // Decoding comes before the search because doiStarts needs a literal slash, which a link may
    // hold as "%2F".
    QString rest = trimmed.mid(m->end());
    if (auto decoded = removingPercentEncoding(rest))
        rest = *decoded;
    rest.remove(u'\\');
    const QList<DOITextMatch> matches = doiTextMatches(rest);
    if (matches.isEmpty())
        return std::nullopt;
    const auto encoded = percentEncodedDOI(matches.first().identifier);
    if (!encoded)
        return std::nullopt;
    return QString::fromUtf16(doiResolverURLPrefix) + *encoded;
}

QString normalizedDestination(const QString& destination, bool addHTTPS)
{
    const QString trimmed = destination.trimmed();
    if (trimmed.isEmpty())
        return QString();
    // Identifiers come before the scheme test, since the label in "doi:10.1000/abc" would itself
    // pass for a scheme.
    if (auto url = canonicalDOIURL(trimmed))
        return *url;
    if (auto url = pubMedURL(trimmed))
        return *url;
    if (auto url = canonicalDOIURLFromResolverLink(trimmed))
        return *url;
    // A destination that merely contains a DOI is kept as typed, even where it looks like a bare
    // domain, as "example.com/10.1000/abc" does.
    if (!doiTextMatches(trimmed).isEmpty())
        return trimmed;
    // Absolute paths, relative paths and fragments refer to a place on the current site or page
    // and must not gain a scheme.
    if (trimmed.startsWith(u'/') || trimmed.startsWith(u"./") || trimmed.startsWith(u"../") || trimmed.startsWith(u'#'))
        return trimmed;
    // Without a scheme to add, every way below keeps the destination as it is.
    if (!addHTTPS)
        return trimmed;
    // "host.tld:8080/path" also looks like a scheme; as a bare domain with a port it still gains its scheme.
    const auto bareDomain = bareDomainExpression().firstMatch(trimmed);
    const bool bareDomainWithPort = bareDomain && bareDomain->range(2).isValid();
    // "mailto:a" stops here unchanged, while "example.com:8080/x" matches both expressions and
    // goes on because of its port.
    if (schemeExpression().hasMatch(trimmed) && !(addHTTPS && bareDomainWithPort))
        return trimmed;
    if (!addHTTPS)
        return trimmed;
    if (bareDomain)
        return QStringLiteral("https://") + trimmed;
    return trimmed;
}

std::optional<QString> suggestedLinkDestination(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString normalized = normalizedDestination(trimmed, true);
    // Any change means that an identifier or a bare domain was recognized. Equal strings still
    // need the tests below, as a complete URL also comes back unchanged.
    if (normalized != trimmed)
        return normalized;
    // Must precede the scheme test: "doi: pending" holds no identifier, yet its label would count
    // as a scheme and the text would be offered as a link.
    if (doiOrPMIDLabelTest().hasMatch(trimmed))
        return std::nullopt;
    if (schemeExpression().hasMatch(trimmed))
        return trimmed;
    return std::nullopt;
}

// True means the destination is to be refused. Only the part before the first colon is judged,
// apart from the image test for "data"; without a colon there is no scheme and the answer is
// false.
bool isUnsafeDestination(const QString& destination, bool allowDataImages)
{
    const QString trimmed = destination.trimmed();
    const qsizetype colon = trimmed.indexOf(u':');
    if (colon < 0)
        return false;
    const QStringView schemePart = QStringView(trimmed).first(colon);

    // The scheme as it is compared, without marks and characters that do not show, so that a soft
    // hyphen inside "javascript" does not hide the word.
    QString visible;
    for (qsizetype i = 0; i < schemePart.size();) {
        const char32_t cp = codePointAt(schemePart, i);
        i += cp > 0xFFFF ? 2 : 1;
        // A space or control character before the colon settles the matter at once, whatever the
        // rest spells.
        if (cp < 0x21 || cp == 0x7F || QChar::category(cp) == QChar::Other_Control)
            return true;
        const QChar::Category category = QChar::category(cp);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing || category == QChar::Other_Format ||
            u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            continue;
        visible += QString::fromUcs4(&cp, 1);
    }
    if (visible.isEmpty())
        return false;
    for (qsizetype i = 0; i < visible.size();) {
        const char32_t cp = codePointAt(visible, i);
        const bool letter = QChar::isLetter(cp);
        // A scheme begins with a letter and goes on with letters, numbers, "+", "-" or "."; a
        // colon after anything else, as in "/a:b", does not end a scheme.
        if (i == 0 && !letter)
            return false;
        if (!letter && !QChar::isNumber(cp) && cp != u'+' && cp != u'-' && cp != u'.')
            return false;
        i += cp > 0xFFFF ? 2 : 1;
    }
    const QString scheme = visible.toLower();
    if (scheme == u"javascript" || scheme == u"vbscript")
        return true;
    // The image test reads the trimmed destination rather than the filtered scheme, so
    // "data:image/" must be spelled out plainly, in either case. With the flag set
    // "data:image/png" gives false; "data:text/html" gives true either way.
    if (scheme == u"data")
        return !(allowDataImages && trimmed.toLower().startsWith(u"data:image/"));
    return false;
}

} // namespace lumaroo::MarkdownLinkNormalizer
