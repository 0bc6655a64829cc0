/*
 * Turns one block's raw inline Markdown into HTML by a fixed chain of passes, each taking the
 * whole string and returning a new one. Code spans, escaped punctuation and finished HTML are
 * moved into one InlineSideTables and leave a placeholder in the text, so that later passes see no
 * markers in them. The remaining text is escaped once and then rewritten by the link, math,
 * footnote and emphasis passes. Restorer finally swaps the placeholders back, HTML first, since a
 * fragment may hold placeholders of the other kinds. A placeholder carries its fragment's list
 * position, so the lists must keep their order until then.
 */
#include "markdown/render/MarkdownInlineRenderer.h"

#include "markdown/render/MarkdownHTMLUtilities.h"
#include "markdown/render/MarkdownInlineLinks.h"
#include "markdown/render/MarkdownInlineMatchers.h"
#include "markdown/render/MarkdownNextCharacterFinder.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <array>
#include <vector>

namespace lumaroo::MarkdownRenderer {

namespace {

// Opens and closes each placeholder. The closing one ends the decimal index, so index 1 cannot be
// read out of index 12. A U+0001 typed in the source is left alone, because the name and the token
// must follow it too.
constexpr char16_t placeholderDelimiter = u'\u0001';

QLatin1StringView kindName(PlaceholderKind kind)
{
    switch (kind) {
    case PlaceholderKind::inlineCode:
        return QLatin1StringView("INLINE_CODE");
    case PlaceholderKind::htmlFragment:
        return QLatin1StringView("HTML_FRAGMENT");
    case PlaceholderKind::escapedPunctuation:
        break;
    }
    // Reached for escapedPunctuation. With no default label, a compiler can warn about a kind
    // missing from the switch; such a kind would share this name, and so this prefix.
    return QLatin1StringView("ESCAPED_PUNCTUATION");
}

// The four ASCII ranges around the digits and letters, 32 characters in all. A backslash before
// anything else, as in "\a", stays in the text.
bool isASCIIPunctuation(char16_t c)
{
    return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') || (c >= u'{' && c <= u'~');
}

// ---- Placeholder restoration ----

class Restorer {
public:
    Restorer(const QStringList& fragments, const QString& prefix, bool resolveNesting)
        : m_fragments(fragments), m_prefix(prefix), m_resolveNesting(resolveNesting)
    {
        // Only the nested case recurses, so only it needs the two tables; resolve returns before
        // touching them otherwise.
        if (resolveNesting) {
            m_memo.resize(fragments.size());
            m_underResolution.resize(fragments.size());
        }
    }

    // Copies the text between placeholders and replaces each one in a single pass. Inserted
    // fragments are not scanned again here; with nesting on, resolve has already expanded them by
    // calling back into this method.
    QString restore(const QString& text)
    {
        QString out;
        qsizetype pos = 0;
        while (pos < text.size()) {
            const qsizetype found = indexOfText(text, QStringView(m_prefix), pos);
            if (found < 0)
                break;
            // Allocation waits for the first hit, so text without a placeholder costs one search
            // and is returned as it came.
            if (out.isNull())
                out.reserve(text.size() + 64);
            out += QStringView(text).sliced(pos, found - pos);
            const qsizetype indexStart = found + m_prefix.size();
            const qsizetype close = text.indexOf(placeholderDelimiter, indexStart);
            // A prefix without a closing delimiter is no placeholder. Setting pos to its start
            // lets the final copy carry it over unchanged with the rest of the text.
            if (close < 0) {
                pos = found;
                break;
            }
            const std::optional<QString> resolved =
                resolveIndexText(QStringView(text).sliced(indexStart, close - indexStart));
            // An index that does not resolve puts the placeholder back whole, both delimiters
            // included, and the scan goes on after it.
            if (resolved)
                out += *resolved;
            else
                out += QStringView(text).sliced(found, close + 1 - found);
            pos = close + 1;
        }
        // Either nothing was found or an unclosed prefix stands at the very start; the text is
        // unchanged in both cases.
        if (pos == 0)
            return text;
        out += QStringView(text).sliced(pos);
        return out;
    }

private:
    std::optional<QString> resolveIndexText(QStringView indexText)
    {
        // An empty, non-numeric or overflowing index gives no value here; a negative one parses
        // and is turned down by the range check in resolve.
        if (indexText.isEmpty())
            return std::nullopt;
        bool ok = false;
        const qlonglong index = indexText.toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return resolve(index);
    }

    // With nesting, restore and resolve call each other until a fragment holds no more
    // placeholders of this kind. The memo means a fragment used several times is expanded once.
    std::optional<QString> resolve(qlonglong i)
    {
        if (i < 0 || i >= m_fragments.size())
            return std::nullopt;
        if (!m_resolveNesting)
            return m_fragments[i];
        if (m_memo[i])
            return m_memo[i];
        // This fragment is already being expanded further up the call stack. If fragment 0 holds
        // placeholder 0, the inner one stays as text instead of recursing without end.
        if (m_underResolution[i])
            return std::nullopt;
        // The mark must be set before the recursion and cleared after it, so that it covers just
        // the current chain of fragments.
        m_underResolution[i] = true;
        QString result = restore(m_fragments[i]);
        m_underResolution[i] = false;
        m_memo[i] = result;
        return result;
    }

    // Both references are borrowed: the list and the prefix string must outlive the Restorer, so
    // neither may be a temporary.
    const QStringList& m_fragments;
    const QString& m_prefix;
    bool m_resolveNesting;
    std::vector<std::optional<QString>> m_memo;
    std::vector<bool> m_underResolution;
};

// ---- Code spans and escapes ----

// Every run of backticks in text order, each with its partner: the next later run of exactly the same length.
struct IndexedTickRun {
    qsizetype start = 0;
    TickRun run;
    qsizetype partner = -1; // index into the list, or -1
};

// Collects the runs from left to right, then links partners from right to left, which keeps the
// work linear. For "`a``b`" the lengths are 1, 2, 1 and the partners 2, -1, -1.
std::vector<IndexedTickRun> findTickRuns(QStringView text)
{
    std::vector<IndexedTickRun> runs;
    const qsizetype n = text.size();
    for (qsizetype k = text.indexOf(u'`'); k >= 0 && k < n; k = text.indexOf(u'`', k)) {
        qsizetype end = k + 1;
        while (end < n && text[end] == u'`')
            ++end;
        runs.push_back(IndexedTickRun{k, TickRun{end, end - k}, -1});
        k = end;
    }
    // The latest run seen of each length: short lengths in a plain table, long ones (rare) in a hash, so that the
    // usual paragraph with a code span or two allocates nothing for them.
    std::array<qsizetype, 33> laterShortRun;
    // -1 means no later run of that length and is copied straight into partner. The table serves
    // lengths 1 to 32.
    laterShortRun.fill(-1);
    QHash<qsizetype, qsizetype> laterLongRun;
    // Going backwards, the tables hold the nearest later run of each length when a run is reached.
    for (qsizetype r = qsizetype(runs.size()) - 1; r >= 0; --r) {
        const qsizetype length = runs[r].run.length;
        if (length < qsizetype(laterShortRun.size())) {
            // The table is read before it is overwritten; the other way round a run would become
            // its own partner.
            runs[r].partner = laterShortRun[std::size_t(length)];
            laterShortRun[std::size_t(length)] = r;
            continue;
        }
        if (auto later = laterLongRun.constFind(length); later != laterLongRun.constEnd())
            runs[r].partner = *later;
        laterLongRun.insert(length, r);
    }
    return runs;
}

QString codeContent(QStringView content)
{
    // One space goes from each side when both sides have one, so that a span can hold backticks at
    // its edges: the content " `a` " gives "`a`". Content made only of spaces is kept whole. The
    // size test comes first because front and back need a character.
    if (content.size() >= 2 && content.front() == u' ' && content.back() == u' ') {
        bool onlySpaces = true;
        for (const QChar c : content) {
            if (c != u' ') {
                onlySpaces = false;
                break;
            }
        }
        if (!onlySpaces)
            content = content.sliced(1, content.size() - 2);
    }
    return escapeHTML(content.toString());
}

// The emphasis, math and footnote expressions are matched by the shared scanners of MarkdownInlineMatchers.h.

template <typename Build> QString spliceSpans(const QString& text, const QList<Span>& spans, Build build)
{
    // The spans must be in text order and must not overlap, or the length of the next copied slice
    // would be negative. What build does not write, such as the delimiters around a group, is
    // dropped.
    if (spans.isEmpty())
        return text;
    QString out;
    out.reserve(text.size() + spans.size() * 16);
    qsizetype copied = 0;
    for (const Span& s : spans) {
        out += QStringView(text).sliced(copied, s.start - copied);
        build(out, s);
        copied = s.end;
    }
    out += QStringView(text).sliced(copied);
    return out;
}

// "\*\*\*([^*]+)\*([^*]+)\*\*" (closers 1 then 2) and "\*\*\*([^*]+)\*\*([^*]+)\*" (closers 2 then 1).
QList<Span> findMixedTripleStars(QStringView t, qsizetype firstCloser, qsizetype secondCloser)
{
    // Two finders: each of the two searches asks with growing positions.
    NextCharacterFinder nextAfterOpener(t, u'*');
    NextCharacterFinder nextAfterCloser(t, u'*');
    // With closers 1 and 2, "***a*b**" gives p = 0, q1 = 4, second = 5 and q2 = 6: groups "a" and
    // "b", and a match that ends at 8.
    return findAll(t, u'*', [&](qsizetype p) -> std::optional<Span> {
        if (!runAt(t, p, u'*', 3))
            return std::nullopt;
        const qsizetype q1 = nextAfterOpener(p + 3);
        // A star right after the opener would make the first group empty. runAt also refuses a
        // negative position and a run that does not fit before the end.
        if (q1 == p + 3 || !runAt(t, q1, u'*', firstCloser))
            return std::nullopt;
        const qsizetype second = q1 + firstCloser;
        const qsizetype q2 = nextAfterCloser(second);
        // This keeps the two forms apart: with closers 1 and 2, "***a**b*" has a star at 5, where
        // the second group should start, and is left for the call with closers 2 and 1.
        if (q2 == second || !runAt(t, q2, u'*', secondCloser))
            return std::nullopt;
        return Span{p, q2 + secondCloser, p + 3, q1, second, q2};
    });
}

QString wrapGroups(const QString& text, const QList<Span>& spans, QLatin1StringView open, QLatin1StringView close)
{
    return spliceSpans(text, spans, [&](QString& out, const Span& s) {
        out += open;
        out += QStringView(text).sliced(s.g1, s.g1End - s.g1);
        out += close;
    });
}

QString wrapTwoGroups(const QString& text, const QList<Span>& spans, QLatin1StringView open, QLatin1StringView middle,
                      QLatin1StringView close)
{
    return spliceSpans(text, spans, [&](QString& out, const Span& s) {
        out += open;
        out += QStringView(text).sliced(s.g1, s.g1End - s.g1);
        out += middle;
        out += QStringView(text).sliced(s.g2, s.g2End - s.g2);
        out += close;
    });
}

// Whether any pass after escaping could change the text: code spans and escapes ("`", "\\"), images, links and
// footnote references ("["), math ("$"), emphasis and strikethrough ("*", "_", "~"), DOIs ("10.") and PubMed
// identifiers ("pmid" in any case). Escaping itself adds none of these. Most cells, headings and short items hold
// none, and are then only escaped: no token, no side tables, no pass that copies the text.
bool mayHoldInlineMarkup(QStringView text)
{
    // A false hit merely costs the full chain of passes, but a miss leaves markup unrendered. A
    // pass added to renderInline with a new trigger character needs that character in the switch
    // below.
    const char16_t* data = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (data[i] > u'~')
            continue; // every marker is ASCII; the letters of CJK and most other scripts lie above "~"
        switch (data[i]) {
        case u'`':
        case u'\\':
        case u'[':
        case u'$':
        case u'*':
        case u'_':
        case u'~':
            return true;
        case u'1':
            if (i + 2 < n && data[i + 1] == u'0' && data[i + 2] == u'.')
                return true;
            break;
        default:
            break;
        }
    }
    return containsIgnoringCase(text, QLatin1StringView("pmid"));
}

// A version-4 UUID without its dashes, from the process's shared generator (no system call per block).
QString newToken()
{
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    // Sets the version and variant bits: the 13th digit of the token becomes 4 and the 17th
    // becomes 8, 9, A or B.
    words[1] = (words[1] & 0xFFFF0FFFu) | 0x00004000u;
    words[2] = (words[2] & 0x3FFFFFFFu) | 0x80000000u;
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    QString token(32, Qt::Uninitialized);
    QChar* out = token.data();
    for (const quint32 w : words) {
        for (int shift = 28; shift >= 0; shift -= 4)
            *out++ = QChar(hex[(w >> shift) & 15]);
    }
    return token;
}

// restorePlaceholders with the prefix the tables already hold for the kind.
QString restoreKind(const QString& text, const QStringList& fragments, const InlineSideTables& tables,
                    PlaceholderKind kind, bool resolveNesting)
{
    // Without fragments the kind's prefix may never have been made, and searching for an empty
    // prefix would hit at any position.
    if (fragments.isEmpty())
        return text;
    Restorer restorer(fragments, tables.prefixes[std::size_t(kind)], resolveNesting);
    return restorer.restore(text);
}

} // namespace

InlineSideTables InlineSideTables::withNewToken()
{
    InlineSideTables tables;
    tables.token = newToken();
    return tables;
}

// The underscores stand singly, so the "___" pass of applyEmphasis cannot take them for a
// delimiter. The token keeps typed text that imitates the layout from being replaced.
QString placeholderPrefix(PlaceholderKind kind, const QString& token)
{
    return QString(placeholderDelimiter) + QLatin1StringView("LUMAROO_") + kindName(kind) + u'_' + token + u'_';
}

QString InlineSideTables::placeholder(PlaceholderKind kind, qsizetype index)
{
    // The token must not change once a prefix is made: the cached prefixes keep the old one, while
    // restorePlaceholders builds its prefix from the token.
    if (token.isEmpty())
        token = newToken();
    QString& prefix = prefixes[std::size_t(kind)];
    if (prefix.isEmpty())
        prefix = placeholderPrefix(kind, token);
    // The digit loop below works for zero and up only, since a negative remainder would give
    // characters below "0".
    if (index < 0)
        return prefix + QString::number(index) + placeholderDelimiter;
    // Written in one string: this runs for every code span, escape, link, image and formula.
    char16_t digits[24];
    char16_t* const end = digits + std::size(digits);
    char16_t* first = end;
    qsizetype value = index;
    // Digits are written from the end backwards, 42 as "2" and then "4" before it. The loop runs
    // at least once, so index 0 gives "0"; a 64-bit index has at most 19 digits and fits the
    // buffer.
    do {
        *--first = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    QString result;
    result.reserve(prefix.size() + (end - first) + 1);
    result += prefix;
    result += QStringView(first, end);
    result += QChar(placeholderDelimiter);
    return result;
}

QString InlineSideTables::appendHTMLFragment(const QString& html)
{
    // The size before the append is the position the fragment is about to take, so the placeholder
    // must be made first.
    const QString p = placeholder(PlaceholderKind::htmlFragment, htmlFragments.size());
    htmlFragments.append(html);
    return p;
}

QString restorePlaceholders(const QString& text, const QStringList& fragments, const QString& token,
                            PlaceholderKind kind, bool resolveNesting)
{
    if (fragments.isEmpty())
        return text;
    const QString prefix = placeholderPrefix(kind, token);
    Restorer restorer(fragments, prefix, resolveNesting);
    return restorer.restore(text);
}

QString restoreEscapesAndCodeText(const QString& text, const InlineSideTables& tables)
{
    if (!text.contains(placeholderDelimiter))
        return text;
    // Both kinds were escaped when they were stored, so the result must not be escaped a second
    // time.
    QString s =
        restorePlaceholders(text, tables.escapedCharacters, tables.token, PlaceholderKind::escapedPunctuation, false);
    if (tables.codeFragments.isEmpty())
        return s;
    // Built in the order of codeFragments, so that an index in the text picks the same span in
    // either list.
    QStringList plain;
    plain.reserve(tables.codeFragments.size());
    for (const InlineCodeFragment& f : tables.codeFragments)
        plain.append(f.plainText);
    return restorePlaceholders(s, plain, tables.token, PlaceholderKind::inlineCode, false);
}

// One scan from the left lets whichever construct starts first win. In "`\`" the backslash is code
// content, while in "\`a`" the first backtick is escaped and the last one, without a later
// partner, stays plain.
QString protectCodeSpansAndEscapes(const QString& text, InlineSideTables& tables)
{
    const bool hasTicks = text.contains(u'`');
    if (!hasTicks && !text.contains(u'\\'))
        return text;
    const std::vector<IndexedTickRun> runs = hasTicks ? findTickRuns(text) : std::vector<IndexedTickRun>{};
    std::size_t nextRun = 0; // the first run that starts at or after i
    const QStringView t(text);
    const qsizetype n = t.size();
    QString out;
    out.reserve(n + 16);
    // Start of the text not yet copied to out; it moves only when a placeholder is written.
    qsizetype pending = 0;
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = t[i].unicode();
        // Drops the runs that a finished span or an escape has jumped over, so that nextRun can be
        // compared with i.
        while (nextRun < runs.size() && runs[nextRun].start < i)
            ++nextRun;
        // A backtick inside a run (after an escaped first backtick) is plain text.
        if (c == u'`' && nextRun < runs.size() && runs[nextRun].start == i) {
            const IndexedTickRun& opener = runs[nextRun];
            // A run without a partner is skipped as a whole. Stepping by one character would gain
            // nothing, as a span can open only at the start of a run.
            if (opener.partner < 0) {
                i = opener.run.end;
                continue;
            }
            out += t.sliced(pending, i - pending);
            const IndexedTickRun& closer = runs[opener.partner];
            const QString escaped = codeContent(t.sliced(opener.run.end, closer.start - opener.run.end));
            out += tables.placeholder(PlaceholderKind::inlineCode, tables.codeFragments.size());
            tables.codeFragments.append(
                InlineCodeFragment{QLatin1StringView("<code>") + escaped + QLatin1StringView("</code>"), escaped});
            i = closer.run.end;
            pending = i;
            continue;
        }
        if (c == u'\\' && i + 1 < n && isASCIIPunctuation(t[i + 1].unicode())) {
            out += t.sliced(pending, i - pending);
            out += tables.placeholder(PlaceholderKind::escapedPunctuation, tables.escapedCharacters.size());
            // Escaped here because escapeHTML in renderInline sees just the placeholder. Taking
            // both characters at once makes "\\*" an escaped backslash followed by a live star.
            tables.escapedCharacters.append(escapeHTML(QString(t[i + 1])));
            i += 2;
            pending = i;
            continue;
        }
        ++i;
    }
    out += t.sliced(pending);
    return out;
}

QString renderInlineMath(const QString& escapedText, InlineSideTables& tables)
{
    if (!escapedText.contains(u'$'))
        return escapedText;
    // An escaped dollar is already a placeholder in renderInline, so it can neither open nor close
    // a formula.
    const QList<Span> spans = findInlineMath(escapedText);
    if (spans.isEmpty())
        return escapedText;
    // Fragments are numbered from the last match to the first, as every rewrite that splices from the end does.
    QStringList placeholders(spans.size());
    for (qsizetype k = spans.size() - 1; k >= 0; --k) {
        // The group comes from escaped text and is wrapped as it is. Placeholders for code or
        // escapes inside it are restored after this fragment is.
        const Span& s = spans[k];
        placeholders[k] =
            tables.appendHTMLFragment(QLatin1StringView("<span class=\"math math-inline\">") +
                                      escapedText.sliced(s.g1, s.g1End - s.g1) + QLatin1StringView("</span>"));
    }
    // spliceSpans visits the spans in order, so a plain counter pairs each one with its
    // placeholder.
    qsizetype k = 0;
    return spliceSpans(escapedText, spans, [&](QString& out, const Span&) { out += placeholders[k++]; });
}

// Longer delimiters go first: if the "**" pass saw "***a***" before the triple pass, it would take
// two of the three stars. The inserted tags hold none of the three delimiter characters, so they
// start no new match.
QString applyEmphasis(const QString& escapedText)
{
    QString s = escapedText;
    if (s.contains(u'~'))
        s = wrapGroups(s, findDelimitedRuns(s, u'~', 2), QLatin1StringView("<del>"), QLatin1StringView("</del>"));
    const bool hasStars = s.contains(u'*');
    if (hasStars)
        s = wrapGroups(s, findDelimitedRuns(s, u'*', 3), QLatin1StringView("<strong><em>"),
                       QLatin1StringView("</em></strong>"));
    if (s.contains(u'_'))
        s = wrapGroups(s, findDelimitedRuns(s, u'_', 3), QLatin1StringView("<strong><em>"),
                       QLatin1StringView("</em></strong>"));
    // Underscores count only in runs of three; the passes below deal with stars alone.
    if (!hasStars)
        return s;
    s = wrapTwoGroups(s, findMixedTripleStars(s, 1, 2), QLatin1StringView("<strong><em>"), QLatin1StringView("</em>"),
                      QLatin1StringView("</strong>"));
    s = wrapTwoGroups(s, findMixedTripleStars(s, 2, 1), QLatin1StringView("<em><strong>"),
                      QLatin1StringView("</strong>"), QLatin1StringView("</em>"));
    // Strong text may hold single stars, which the last pass then finds: "**a*b*c**" becomes
    // "<strong>a<em>b</em>c</strong>".
    s = wrapGroups(s, findStrong(s), QLatin1StringView("<strong>"), QLatin1StringView("</strong>"));
    s = wrapGroups(s, findEmphasis(s), QLatin1StringView("<em>"), QLatin1StringView("</em>"));
    return s;
}

QString renderInline(const QString& text, RenderContext* context)
{
    if (text.isEmpty())
        return QString();
    if (!mayHoldInlineMarkup(text))
        return escapeHTML(text);
    InlineSideTables tables;

    // Must come before escapeHTML and the other passes, which would otherwise escape code content
    // twice and act on markers inside code.
    QString s = protectCodeSpansAndEscapes(text, tables);
    s = escapeHTML(s);
    s = renderImagesAndMedia(s, tables);
    s = renderInlineLinks(s, tables);
    // DOI and PubMed anchors are protected like every other finished link, so that the math and emphasis passes
    // cannot cut into their markup (a DOI may hold "_" runs, and "$" or "*" around it would otherwise span a tag).
    const AnchorSink protect = [&tables](const QString& anchor) { return tables.appendHTMLFragment(anchor); };
    s = linkDOIsInText(s, protect).first;
    s = linkPMIDsInText(s, protect);
    // Formulas become placeholders before applyEmphasis, so the stars in "$a*b*c$" stay in the
    // formula.
    s = renderInlineMath(s, tables);
    s = replaceFootnoteReferences(s, context);
    s = applyEmphasis(s);

    // Every kind with fragments made its prefix when its first placeholder was written.
    s = restoreKind(s, tables.htmlFragments, tables, PlaceholderKind::htmlFragment, true);
    // Comes after the HTML fragments, which can bring back code and escape placeholders, as a
    // formula around an escaped character does. Code and escapes were stored from raw text and
    // hold no placeholders, so they need no nesting.
    if (!tables.codeFragments.isEmpty()) {
        QStringList codeHTML;
        codeHTML.reserve(tables.codeFragments.size());
        for (const InlineCodeFragment& f : tables.codeFragments)
            codeHTML.append(f.html);
        s = restoreKind(s, codeHTML, tables, PlaceholderKind::inlineCode, false);
    }
    s = restoreKind(s, tables.escapedCharacters, tables, PlaceholderKind::escapedPunctuation, false);
    return s;
}

} // namespace lumaroo::MarkdownRenderer
