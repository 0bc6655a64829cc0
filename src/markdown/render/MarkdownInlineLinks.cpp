/*
 * Turns image, link, DOI, PubMed and footnote syntax in one piece of text into HTML. The image,
 * link and footnote passes find source ranges first, then copy the gaps between them and put a
 * replacement in each gap's place. Images and inline links leave their HTML in the shared side
 * tables and only a placeholder in the text; DOI and PubMed anchors go straight into the text
 * unless a sink swaps them. A candidate that fails a test stays in the text as written, and its
 * failure stops none of the others.
 */
#include "markdown/render/MarkdownInlineLinks.h"

#include "markdown/render/MarkdownInlineMatchers.h"

#include "markdown/render/MarkdownFootnotes.h"
#include "markdown/render/MarkdownHTMLUtilities.h"
#include "markdown/render/MarkdownLinkNormalizer.h"
#include "markdown/render/MarkdownNextCharacterFinder.h"
#include "markdown/render/MarkdownRenderContext.h"
#include "markdown/syntax/MarkdownRegexCache.h"

#include <vector>

namespace lumaroo::MarkdownRenderer {

namespace {

// Lower case and without the dot, because mediaKind compares them with the lower-cased text after
// the last dot.
const QStringList videoExtensions = {QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"),
                                     QStringLiteral("webm")};
const QStringList audioExtensions = {QStringLiteral("mp3"), QStringLiteral("m4a"),  QStringLiteral("wav"),
                                     QStringLiteral("aac"), QStringLiteral("flac"), QStringLiteral("ogg")};
// Consulted only to shorten an alt text before the automatic-name test; it does not limit which
// files can be shown as images.
const QStringList captionImageExtensions = {QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                            QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("heic"),
                                            QStringLiteral("heif"), QStringLiteral("tif"),  QStringLiteral("tiff"),
                                            QStringLiteral("bmp"),  QStringLiteral("svg")};
// Compared with the whole trimmed alt text and with regard to case, so "Image description" gives
// no caption but "image description" does.
const QStringList defaultCaptionWords = {QStringLiteral("图片说明"), QStringLiteral("Image description"),
                                         QStringLiteral("画像の説明")};
// Compiled without regard to case, so "img_12" counts as well as "IMG_12". A pattern added here
// also needs its opening admitted by mayBeAutomaticName; otherwise that function turns the stem
// away before the new expression is tried.
const QStringList automaticNamePatterns = {
    QStringLiteral("^IMG_\\d+$"),
    QStringLiteral("^DSC_?\\d+$"),
    QStringLiteral("^image-\\d{8}-\\d{6}$"),
    QStringLiteral("^screenshot[-_ ].*$"),
    QStringLiteral("^截屏.*$"),
    QStringLiteral("^屏幕快照.*$"),
    QStringLiteral("^paste-([0-9a-f]{32}|[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12})$"),
    QStringLiteral("^微信图片_\\d+$"),
    QStringLiteral("^[0-9a-f]{8,}$"),
    QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$"),
};

// The resolver's host in both of its forms, as the renderer's two resolver tests need it.
const QString resolverHostPattern = QStringLiteral("https?://(dx\\.)?doi\\.org/");

RegularExpressionOptions caseInsensitive()
{
    RegularExpressionOptions o;
    o.caseInsensitive = true;
    return o;
}

// Every match of a cached expression, or none when it does not compile or the engine gives up on the text.
QList<RegularExpressionMatch> allMatchesIn(const std::optional<RegularExpression>& re, const QString& text)
{
    if (!re)
        return {};
    try {
        return re->allMatches(text);
    } catch (const RegularExpressionError&) {
        return {};
    }
}

// Gives one answer for three cases: no match, an expression that did not compile, and an engine
// error. Callers then treat the text as not matching and go on. Offsets in the result count from
// the start of the view passed in, not from the string it was cut from.
std::optional<RegularExpressionMatch> firstMatchIn(const std::optional<RegularExpression>& re, QStringView text)
{
    if (!re)
        return std::nullopt;
    try {
        return re->firstMatch(text);
    } catch (const RegularExpressionError&) {
        return std::nullopt;
    }
}

// Space separators and the tab: white space other than line breaks.
QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // The Unicode category also covers the no-break space and the ideographic space. Line breaks
    // are in other categories, so a leading or trailing one stays and also shields the blanks
    // behind it.
    auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// Both arguments are inserted as they stand, so the caller must pass an href fit for a
// double-quoted attribute and a label that is already HTML.
QString anchorHTML(const QString& href, const QString& label)
{
    return QLatin1StringView("<a href=\"") + href + QLatin1StringView("\">") + label + QLatin1StringView("</a>");
}

// The alt text without its last path extension when that is an image extension.
QString captionStem(const QString& alt)
{
    const qsizetype slash = alt.lastIndexOf(u'/');
    const qsizetype dot = alt.lastIndexOf(u'.');
    // Covers a missing dot (-1) and a name that is nothing but an extension: in "a/.png" the slash
    // is at 1 and the dot at 2, so the text comes back whole. In "a.png" the dot at 1 is greater
    // than 0 and the stem becomes "a".
    if (dot <= slash + 1)
        return alt;
    if (!captionImageExtensions.contains(alt.mid(dot + 1).toLower()))
        return alt;
    return alt.left(dot);
}

bool isASCIIHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Every automatic-name pattern is anchored at the start and opens with "IMG_", "DSC", "image-", "screenshot",
// "paste-", one of three Chinese words or eight hexadecimal digits. A stem that cannot open any of them (an ASCII
// letter outside those, a short or non-hexadecimal ASCII word, an ideograph other than the three; none of these
// has a case fold onto another letter) needs none of the ten searches, which otherwise cost more than the rest of
// an image. Anything else is left to the expressions.
bool mayBeAutomaticName(QStringView stem)
{
    // An empty stem is not decided here; the expressions see it, and none of them matches empty
    // text.
    if (stem.isEmpty())
        return true;
    const char16_t c = stem.front().unicode();
    if (c < 0x80) {
        const char16_t lower = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
        // These four letters open the word patterns, so the stem goes on without a look at the
        // rest. "d" is also a hexadecimal digit, which makes no difference since both ways lead to
        // the expressions.
        if (lower == u'i' || lower == u'd' || lower == u's' || lower == u'p')
            return true;
        // Both purely hexadecimal patterns need eight digits at the start, so "cat" is turned away
        // by its length and "beach-01" by the "h" at index 4.
        if (!isASCIIHexDigit(c) || stem.size() < 8)
            return false;
        for (qsizetype k = 1; k < 8; ++k) {
            const char16_t u = stem[k].unicode();
            // Only an ASCII character that is no hexadecimal digit rules the stem out; a non-ASCII
            // one leaves the decision to the expressions.
            if (u < 0x80 && !isASCIIHexDigit(u))
                return false;
        }
        return true;
    }
    const bool isIdeograph = (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF);
    if (isIdeograph)
        return c == u'截' || c == u'屏' || c == u'微';
    return true;
}

// Tests the stem against the patterns in turn and stops at the first that matches. A pattern that
// failed to compile sits in the list as an empty optional and simply never matches.
bool isAutomaticName(const QString& stem)
{
    if (!mayBeAutomaticName(stem))
        return false;
    // Taken from the shared cache once; the patterns are constants.
    static const QList<std::optional<RegularExpression>> expressions = [] {
        QList<std::optional<RegularExpression>> list;
        for (const QString& pattern : automaticNamePatterns)
            list.append(RegexCache::shared().regex(pattern, caseInsensitive()));
        return list;
    }();
    for (const std::optional<RegularExpression>& re : expressions) {
        if (firstMatchIn(re, stem))
            return true;
    }
    return false;
}

QString captionHTML(const QString& alt)
{
    return QLatin1StringView("<figcaption>") + alt + QLatin1StringView("</figcaption>");
}

// The tests use the trimmed text, but the caption carries the alt text untrimmed. "IMG_1234.jpg"
// is cut to "IMG_1234", matches the first pattern and gets no caption, although the img element
// still carries it as its alt attribute.
QString imageCaption(const QString& alt)
{
    const QString trimmed = alt.trimmed();
    if (trimmed.isEmpty() || defaultCaptionWords.contains(trimmed) || isAutomaticName(captionStem(trimmed)))
        return QString();
    return captionHTML(alt);
}

// Video and audio are tried first; whatever mediaKind declines becomes an image. A media caption
// is any alt text that is not empty, without the automatic-name test that images get. An image
// whose source is refused still yields a figure, with an empty src and its alt text, so the
// description is not lost. The alt text is inserted as it stands and must already be escaped.
QString imageOrMediaHTML(const QString& alt, const QString& destination)
{
    if (const auto media = mediaKind(destination)) {
        const QString caption = alt.isEmpty() ? QString() : captionHTML(alt);
        if (media->kind == MediaKind::video)
            return QLatin1StringView("<figure class=\"media-figure\"><video controls preload=\"metadata\" playsinline "
                                     "src=\"") +
                   media->source + QLatin1StringView("\"></video>") + caption + QLatin1StringView("</figure>");
        return QLatin1StringView("<figure class=\"media-figure\"><audio controls preload=\"metadata\" src=\"") +
               media->source + QLatin1StringView("\"></audio>") + caption + QLatin1StringView("</figure>");
    }
    return QLatin1StringView("<figure><img src=\"") + sanitizedImageSource(destination) +
           QLatin1StringView("\" alt=\"") + alt + QLatin1StringView("\">") + imageCaption(alt) +
           QLatin1StringView("</figure>");
}

// Half-open ranges into the scanned text. The whole match runs from the "!" to just past the
// closing ")", and the destination range keeps its angle brackets, which unwrapLinkDestination
// removes later.
struct ImageMatch {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype altStart = 0, altEnd = 0;
    qsizetype destinationStart = 0, destinationEnd = 0;
};

// An index at or past the end, or a negative one, gives false, so a finder's "not found" position
// can be passed in unchecked.
bool startsWithAt(QStringView t, qsizetype i, QLatin1StringView s)
{
    return i >= 0 && i + s.size() <= t.size() && t.sliced(i, s.size()) == s;
}

// Where "(?:[^()]|\([^()]*\))+" started at each position stops: it can only be followed by ")" there. Built
// once per text, from the end, and only when some image candidate gets that far.
std::vector<qint32> parenthesisRunEnds(QStringView t)
{
    const qsizetype n = t.size();
    // The extra entry at n lets the last character, and a group that closes on the last character,
    // read the position after them. It holds n, which findImages rejects because no ")" can stand
    // there.
    std::vector<qint32> runEnd(n + 1);
    qint32 nextParen = qint32(n);
    runEnd[n] = qint32(n);
    for (qsizetype x = n - 1; x >= 0; --x) {
        const char16_t c = t[x].unicode();
        if (c == u')') {
            runEnd[x] = qint32(x);
        } else if (c != u'(') {
            runEnd[x] = runEnd[x + 1];
        } else {
            // If the nearest parenthesis to the right is ")", the group is flat and the run goes
            // on behind it; if it is another "(", or there is none, the run stops here. For
            // "b(c)d)" the inner "(" at 1 sees ")" at 3 and takes the value of index 4, which is
            // 5, so the run from "b" also ends at 5. In "b((c)))" it stops at index 1 and the
            // image is not matched.
            runEnd[x] = nextParen < n && t[nextParen] == u')' ? runEnd[nextParen + 1] : qint32(x);
        }
        // Updated after the entry for x is set, so that nextParen is strictly to the right of x
        // when it is used.
        if (c == u'(' || c == u')')
            nextParen = qint32(x);
    }
    return runEnd;
}

// The matches of "!\[([^\]]*)\]\((&lt;[^&]+&gt;|<[^>]+>|(?:[^()]|\([^()]*\))+)\)", found by a scanner that gives
// the engine's leftmost, non-overlapping matches in linear time (many "![" before one "]" would otherwise rescan the
// line from each of them).
QList<ImageMatch> findImages(QStringView t)
{
    QList<ImageMatch> matches;
    const qsizetype n = t.size();
    qsizetype p = indexOfText(t, QLatin1StringView("!["));
    if (p < 0)
        return matches;
    NextCharacterFinder nextClose(t, u']');
    NextCharacterFinder nextAmp(t, u'&');
    NextCharacterFinder nextGt(t, u'>');
    std::vector<qint32> runEnd;

    while (p >= 0) {
        // The alt text ends at the first "]" and may be empty, as in "![](a.png)".
        const qsizetype q = nextClose(p + 2);
        if (q >= n)
            break; // no "]" after this "![", so none after any later one either
        std::optional<ImageMatch> match;
        if (q + 1 < n && t[q + 1] == u'(') {
            const qsizetype d = q + 2;
            ImageMatch m{p, 0, p + 2, q, d, 0};
            // The three destination forms are tried in the expression's order, and a later one
            // only when the earlier ones fail. This first form needs at least one character before
            // the next "&", and that "&" must open "&gt;" with ")" right behind it.
            if (startsWithAt(t, d, QLatin1StringView("&lt;"))) {
                const qsizetype amp = nextAmp(d + 4);
                if (amp > d + 4 && startsWithAt(t, amp, QLatin1StringView("&gt;")) && amp + 4 < n &&
                    t[amp + 4] == u')') {
                    m.destinationEnd = amp + 4;
                    match = m;
                }
            }
            if (!match && d < n && t[d] == u'<') {
                const qsizetype gt = nextGt(d + 1);
                if (gt > d + 1 && gt + 1 < n && t[gt + 1] == u')') {
                    m.destinationEnd = gt + 1;
                    match = m;
                }
            }
            if (!match && d < n) {
                if (runEnd.empty())
                    runEnd = parenthesisRunEnds(t);
                // A run that ends where it starts is an empty destination, as in "![a]()", and
                // gives no image.
                const qsizetype y = runEnd[d];
                if (y > d && y < n && t[y] == u')') {
                    m.destinationEnd = y;
                    match = m;
                }
            }
        }
        if (match) {
            match->end = match->destinationEnd + 1;
            matches.append(*match);
            p = indexOfText(t, QLatin1StringView("!["), match->end);
        } else {
            // After a failure the search moves on by one character only, so an image that starts
            // inside the failed candidate is still found.
            p = indexOfText(t, QLatin1StringView("!["), p + 1);
        }
    }
    return matches;
}

} // namespace

// Removes at most one pair of angle brackets, escaped or plain, and then resolves backslash
// escapes.
QString unwrapLinkDestination(const QString& destination)
{
    QString d = destination;
    // The length test keeps the opening and closing entity from overlapping; at exactly eight
    // characters the destination is "&lt;&gt;" and becomes empty.
    if (d.size() >= 8 && d.startsWith(QLatin1StringView("&lt;")) && d.endsWith(QLatin1StringView("&gt;")))
        d = d.sliced(4, d.size() - 8);
    else if (d.size() >= 2 && d.startsWith(u'<') && d.endsWith(u'>'))
        d = d.sliced(1, d.size() - 2);
    // "\\([\\()])" → "$1": a backslash before a backslash or a parenthesis goes.
    if (!d.contains(u'\\'))
        return d;
    QString out;
    out.reserve(d.size());
    for (qsizetype i = 0; i < d.size(); ++i) {
        if (d[i] == u'\\' && i + 1 < d.size() && (d[i + 1] == u'\\' || d[i + 1] == u'(' || d[i + 1] == u')')) {
            out += d[i + 1];
            // Steps over the escaped character so that it cannot act as an escape itself: two
            // backslashes and a "(" become one backslash and a "(". A backslash before any other
            // character stays.
            ++i;
            continue;
        }
        out += d[i];
    }
    return out;
}

// Decides by the extension alone and returns the destination trimmed but otherwise unchanged, with
// its case, query and fragment. "clip.MP4?t=10#x" is lower-cased, cut at the "?" at index 8 and
// read as "mp4", so it is video, and the source is still "clip.MP4?t=10#x".
std::optional<MediaSource> mediaKind(const QString& destination)
{
    const QString trimmed = trimBlanks(destination);
    if (trimmed.isEmpty() || trimmed.contains(u'\u0001') || MarkdownLinkNormalizer::isUnsafeDestination(trimmed, false))
        return std::nullopt;
    QString lower = trimmed.toLower();
    // The earlier of "?" and "#", or the one that is present, or -1 for neither. Without the cut,
    // a dot in a query or fragment would be taken for the start of the extension.
    const qsizetype cut = [&] {
        const qsizetype q = lower.indexOf(u'?');
        const qsizetype h = lower.indexOf(u'#');
        if (q < 0)
            return h;
        return h < 0 ? q : std::min(q, h);
    }();
    if (cut >= 0)
        lower.truncate(cut);
    const qsizetype dot = lower.lastIndexOf(u'.');
    // A destination that is only an extension, such as ".mp4", is not media.
    if (dot <= 0)
        return std::nullopt;
    const QString extension = lower.mid(dot + 1);
    if (videoExtensions.contains(extension))
        return MediaSource{MediaKind::video, trimmed};
    if (audioExtensions.contains(extension))
        return MediaSource{MediaKind::audio, trimmed};
    return std::nullopt;
}

// An empty result means the destination was refused. Image data URLs are accepted before
// isUnsafeDestination is asked, so its answer does not count for them; the test for U+0001 comes
// first and applies to them too.
QString sanitizedImageSource(const QString& destination)
{
    const QString trimmed = trimBlanks(destination);
    if (trimmed.contains(u'\u0001'))
        return QString();
    if (trimmed.toLower().startsWith(QLatin1StringView("data:image/")) ||
        !MarkdownLinkNormalizer::isUnsafeDestination(trimmed, true))
        return trimmed;
    return QString();
}

QString renderImagesAndMedia(const QString& text, InlineSideTables& tables)
{
    const QList<ImageMatch> matches = findImages(text);
    if (matches.isEmpty())
        return text;
    const QStringView t(text);
    QStringList placeholders(matches.size());
    // Fragments are added from the last image to the first, so their order in the side table is
    // the reverse of the text. Each placeholder is stored under its match's index, which lets the
    // loop below put them back in reading order.
    for (qsizetype k = matches.size() - 1; k >= 0; --k) {
        const ImageMatch& m = matches[k];
        const QString alt = restoreEscapesAndCodeText(t.sliced(m.altStart, m.altEnd - m.altStart).toString(), tables);
        // Placeholders are restored before unwrapping, since unwrapping has to see the real
        // brackets, backslashes and parentheses.
        const QString destination = unwrapLinkDestination(restoreEscapesAndCodeText(
            t.sliced(m.destinationStart, m.destinationEnd - m.destinationStart).toString(), tables));
        placeholders[k] = tables.appendHTMLFragment(imageOrMediaHTML(alt, destination));
    }
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (qsizetype k = 0; k < matches.size(); ++k) {
        out += t.sliced(copied, matches[k].start - copied);
        out += placeholders[k];
        copied = matches[k].end;
    }
    out += t.sliced(copied);
    return out;
}

// Builds one link and returns the placeholder that stands for it in the text. The label and the
// destination are the raw ranges between the brackets and between the parentheses.
QString renderInlineLink(const QString& label, const QString& destination, InlineSideTables& tables)
{
    // Emphasis is applied while escaped punctuation is still hidden behind placeholders. In the
    // other order an escaped asterisk in the label could open or close emphasis.
    const QString renderedLabel = restorePlaceholders(applyEmphasis(label), tables.escapedCharacters, tables.token,
                                                      PlaceholderKind::escapedPunctuation, false);
    const QString href = safeLinkDestination(unwrapLinkDestination(restoreEscapesAndCodeText(destination, tables)));
    QString fragment;
    static const auto doiLinkExpression = RegexCache::shared().regex(
        QLatin1StringView("^") + resolverHostPattern + QLatin1StringView("(10\\.|10%2e)\\d{4,9}(/|%2f).+"),
        caseInsensitive());
    if (href.contains(QLatin1StringView("doi.org/"), Qt::CaseInsensitive) && firstMatchIn(doiLinkExpression, href)) {
        // A link to a DOI whose label names a DOI becomes the label with that DOI linked: no anchor in an anchor.
        const auto [linked, count] = linkDOIsInText(renderedLabel);
        if (count > 0)
            fragment = linked;
    }
    // Still null when the href is no DOI link or the label names no DOI that could be linked; the
    // whole label then becomes the anchor.
    if (fragment.isNull())
        fragment = anchorHTML(href, renderedLabel);
    return tables.appendHTMLFragment(fragment);
}

// Scans once from left to right. A label runs from "[" to the first "]", so in "[a[b](c)" it is
// "a[b". Whether or not a link results, the scan resumes beyond that "]", and the two lookup
// tables answer where a destination ends, so text full of brackets is not searched again from each
// of them.
QString renderInlineLinks(const QString& text, InlineSideTables& tables)
{
    const QStringView t(text);
    const qsizetype n = t.size();
    if (!t.contains(u'[') || !t.contains(u']'))
        return text;

    // Parenthesis pairs (closer and nesting depth of every "(" that has one) and, for every "&lt;", the position
    // just after the nearest "&gt;" to its right. Both are built on the first candidate link.
    std::vector<qint32> closerOf;
    std::vector<qint32> depthOf;
    std::vector<qint32> escapedAngleEnd;
    auto buildTables = [&] {
        closerOf.assign(n, -1);
        // An innermost pair has depth 1 and an enclosing pair one more than its deepest inner
        // pair: in "(b(c)d)" the outer one has 2. An inner pair is popped first and passes its
        // depth up, so the value is final when the outer ")" arrives.
        depthOf.assign(n, 0);
        std::vector<std::pair<qint32, qint32>> stack;
        for (qsizetype i = 0; i < n; ++i) {
            if (t[i] == u'(') {
                stack.emplace_back(qint32(i), 1);
            } else if (t[i] == u')' && !stack.empty()) {
                const auto [opener, depth] = stack.back();
                stack.pop_back();
                closerOf[opener] = qint32(i);
                depthOf[opener] = depth;
                if (!stack.empty())
                    stack.back().second = std::max(stack.back().second, depth + 1);
            }
        }
        if (indexOfText(t, QLatin1StringView("&lt;")) < 0)
            return;
        escapedAngleEnd.assign(n, -1);
        qint32 nearestGreaterEnd = -1;
        // Going backwards means the last "&gt;" seen is the nearest one to the right. The start at
        // n - 4 is the last place where a four-character entity fits.
        for (qsizetype i = n - 4; i >= 0; --i) {
            if (t[i] != u'&')
                continue;
            if (startsWithAt(t, i, QLatin1StringView("&gt;")))
                nearestGreaterEnd = qint32(i + 4);
            else if (startsWithAt(t, i, QLatin1StringView("&lt;")))
                escapedAngleEnd[i] = nearestGreaterEnd;
        }
    };

    QString out;
    qsizetype pending = 0;
    qsizetype i = 0;
    bool any = false;
    while (i < n) {
        if (t[i] != u'[') {
            ++i;
            continue;
        }
        const qsizetype close = t.indexOf(u']', i + 1);
        if (close < 0)
            break;
        // An empty label, or a "]" without "(" right behind it, is no link, and the brackets stay
        // as text.
        if (close == i + 1 || close + 1 >= n || t[close + 1] != u'(') {
            i = close + 1;
            continue;
        }
        const qsizetype d = close + 2;
        if (closerOf.empty())
            buildTables();
        qsizetype end = -1;
        // The angle form comes first because it may hold unbalanced parentheses: "&lt;a)b&gt;"
        // ends after the "&gt;", not at the inner ")". If no ")" follows the "&gt;" directly, the
        // balanced pair below decides.
        if (!escapedAngleEnd.empty() && startsWithAt(t, d, QLatin1StringView("&lt;"))) {
            const qsizetype e = escapedAngleEnd[d];
            if (e >= 0 && e < n && t[e] == u')')
                end = e;
        }
        // For "[a](b(c)d)" the "(" at 3 has its closer at 9 and depth 2, so the destination is
        // "b(c)d". A pair nested deeper than 33 is not accepted as a link.
        if (end < 0 && closerOf[close + 1] >= 0 && depthOf[close + 1] <= 33)
            end = closerOf[close + 1];
        // True for no usable closer (-1) and for an empty destination, where end equals d.
        // Resuming at d lets a "[" inside the parentheses start a link of its own.
        if (end <= d) {
            i = d;
            continue;
        }
        out += t.sliced(pending, i - pending);
        out += renderInlineLink(t.sliced(i + 1, close - i - 1).toString(), t.sliced(d, end - d).toString(), tables);
        any = true;
        i = end + 1;
        pending = i;
    }
    if (!any)
        return text;
    out += t.sliced(pending);
    return out;
}

// Works through the candidates from left to right; cursor is the end of the last DOI linked. A
// skipped candidate leaves cursor where it is, so its text is copied later with the stretch around
// it. If nothing could be linked, the text comes back as it was with a count of 0, which
// renderInlineLink relies on to fall back to a plain anchor.
std::pair<QString, int> linkDOIsInText(const QString& text, const AnchorSink& sink)
{
    if (indexOfText(text, QLatin1StringView("10."), 0, 2) < 0)
        return {text, 0};
    QList<MarkdownLinkNormalizer::DOITextMatch> candidates = MarkdownLinkNormalizer::doiTextMatches(text);
    if (candidates.isEmpty())
        return {text, 0};
    static const auto resolverBefore =
        RegexCache::shared().regex(QLatin1StringView("(?i)") + resolverHostPattern + u'$');
    static const auto doiLabelBefore = RegexCache::shared().regex(QStringLiteral("(?i)doi\\s*[:\uFF1A]\\s*$"));
    const QStringView t(text);
    QString out;
    qsizetype cursor = 0;
    int count = 0;
    for (const MarkdownLinkNormalizer::DOITextMatch& candidate : std::as_const(candidates)) {
        if (candidate.location > 0) {
            const qsizetype from = std::max<qsizetype>(0, candidate.location - 40);
            const QStringView preceding = t.sliced(from, candidate.location - from);
            if (containsIgnoringCase(preceding, QLatin1StringView("doi.org/")) &&
                firstMatchIn(resolverBefore, preceding))
                continue; // already part of a resolver link written as text
        }
        // A candidate that begins inside the DOI just linked, or ends beyond the text, would make
        // the slices below invalid.
        if (candidate.location < cursor || candidate.end() > text.size())
            continue;
        const auto doi = MarkdownLinkNormalizer::doiIdentifier(candidate.identifier);
        if (!doi)
            continue;
        const auto encoded = MarkdownLinkNormalizer::percentEncodedDOI(*doi);
        if (!encoded)
            continue;
        const QString href = QString::fromUtf16(MarkdownLinkNormalizer::doiResolverURLPrefix) + *encoded;
        const QString before = t.sliced(cursor, candidate.location - cursor).toString();
        QString anchorText = t.sliced(candidate.location, candidate.length).toString();
        const bool mayHoldLabel = containsIgnoringCase(before, QLatin1StringView("doi"));
        if (const auto label = mayHoldLabel ? firstMatchIn(doiLabelBefore, before) : std::nullopt) {
            // A label directly before the DOI moves into the anchor. With "see DOI: " before
            // "10.1000/x" the label starts at 4, so "see " is written out and the link text is
            // "DOI: 10.1000/x". The stretch searched starts at cursor, so it cannot reach back
            // into an earlier anchor.
            out += QStringView(before).first(label->start());
            anchorText = label->captured(before) + anchorText;
        } else {
            out += before;
        }
        const QString anchor = anchorHTML(href, anchorText);
        out += sink ? sink(anchor) : anchor;
        cursor = candidate.end();
        ++count;
    }
    if (count == 0)
        return {text, 0};
    out += t.sliced(cursor);
    return {out, count};
}

// The link covers the label and the number together, as in "PMID: 123", with the spacing as
// written. A match that gives no address is passed over and remains in the text.
QString linkPMIDsInText(const QString& text, const AnchorSink& sink)
{
    if (!containsIgnoringCase(text, QLatin1StringView("pmid")))
        return text;
    static const auto pmidExpression = RegexCache::shared().regex(QStringLiteral("(?i)\\bpmid\\s*:\\s*(\\d{1,12})"));
    const QList<RegularExpressionMatch> matches = allMatchesIn(pmidExpression, text);
    if (matches.isEmpty())
        return text;
    const QStringView t(text);
    QString out;
    qsizetype copied = 0;
    for (const RegularExpressionMatch& m : matches) {
        const QString digits = m.captured(text, 1);
        const QString id = MarkdownLinkNormalizer::trimmingTrailingLinkPunctuation(digits);
        // Whatever trimming took off the end of the number is written back behind the anchor, so
        // no character of the text is lost.
        const QString rest = digits.mid(id.size());
        const auto url = MarkdownLinkNormalizer::pubMedURL(id);
        if (!url)
            continue;
        out += t.sliced(copied, m.start() - copied);
        const QString anchor = anchorHTML(*url, t.sliced(m.start(), m.range(1).start - m.start()).toString() + id);
        out += sink ? sink(anchor) : anchor;
        out += rest;
        copied = m.end();
    }
    out += t.sliced(copied);
    return out;
}

// Hands footnoteReferenceHTML both the label and the full source of a reference: for "[^a]" these
// are "a" and "[^a]". References are handled in text order with one shared context, which matters
// because their numbering depends on it.
QString replaceFootnoteReferences(const QString& text, RenderContext* context)
{
    if (!context || indexOfText(text, QLatin1StringView("[^")) < 0)
        return text;
    const QList<Span> references = findFootnoteReferences(text);
    if (references.isEmpty())
        return text;
    const QStringView t(text);
    QString out;
    qsizetype copied = 0;
    for (const Span& r : references) {
        out += t.sliced(copied, r.start - copied);
        out += footnoteReferenceHTML(t.sliced(r.g1, r.g1End - r.g1).toString(),
                                     t.sliced(r.start, r.end - r.start).toString(), *context);
        copied = r.end;
    }
    out += t.sliced(copied);
    return out;
}

} // namespace lumaroo::MarkdownRenderer
