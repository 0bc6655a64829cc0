// The relative paths a Markdown text's images and links may point to. The link expression backtracks
// over every "[" without a "]" to the text's end, which is quadratic on a long text of such lines; the
// scanner below finds exactly its matches in one pass.

#include "markdown/projection/InlinePieceScanner.h"
#include "markdown/syntax/MarkdownTextLines.h"
#include "workspace/assets/MarkdownImageNaming.h"

#include <vector>

namespace lumaroo::MarkdownImageNaming {

namespace {

const RegularExpression& titledDestinationPattern()
{
    static const RegularExpression pattern =
        makeRegularExpression(QStringLiteral(R"(^(<[^>]+>|\S+)\s+(?:"[^"]*"|'[^']*'|\([^)]*\))$)"));
    return pattern;
}

// The first position at or after a rising start where a character occurs; remembers its last answer so
// that a whole scan costs one pass over the text.
class ForwardFinder final {
public:
    ForwardFinder(QStringView text, QChar character) : m_text(text), m_character(character) {}

    qsizetype from(qsizetype start)
    {
        // Nothing lies between the last search's start and its answer, so a later start up to that answer
        // gets the same one.
        if (!m_searched || start < m_searchedFrom || (m_found >= 0 && m_found < start)) {
            m_searched = true;
            m_searchedFrom = start;
            m_found = m_text.indexOf(m_character, start);
        }
        return m_found;
    }

private:
    QStringView m_text;
    QChar m_character;
    bool m_searched = false;
    qsizetype m_searchedFrom = 0;
    qsizetype m_found = -1;
};

// The destination without angle brackets is a run of items, each a character other than a parenthesis or a
// "(" … ")" group without parentheses inside, and must be closed by ")". Over the text's parentheses alone,
// the end of such a run from any position is fixed, so it is computed once for all of them, back to front.
class BalancedRunEnds final {
public:
    explicit BalancedRunEnds(QStringView text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u'(' || text[i] == u')')
                m_parentheses.push_back({i, text[i] == u'('});
        }
        m_closingAt.assign(m_parentheses.size(), -1);
        for (qsizetype k = qsizetype(m_parentheses.size()) - 1; k >= 0; --k) {
            if (!m_parentheses[k].opens)
                m_closingAt[k] = m_parentheses[k].position;
            else if (k + 1 < qsizetype(m_parentheses.size()) && !m_parentheses[k + 1].opens)
                m_closingAt[k] = k + 2 < qsizetype(m_parentheses.size()) ? m_closingAt[k + 2] : -1;
        }
    }

    // The position of the ")" that closes a run starting at `start` (equal to `start` for an empty run),
    // or -1. Starts must not decrease between calls.
    qsizetype closingFrom(qsizetype start)
    {
        while (m_next < m_parentheses.size() && m_parentheses[m_next].position < start)
            ++m_next;
        return m_next < m_parentheses.size() ? m_closingAt[m_next] : -1;
    }

private:
    struct Parenthesis {
        qsizetype position;
        bool opens;
    };
    std::vector<Parenthesis> m_parentheses;
    std::vector<qsizetype> m_closingAt;
    size_t m_next = 0;
};

QString unescapedDestination(QString candidate)
{
    if (candidate.size() > 1 && candidate.startsWith(QLatin1Char('<')) && candidate.endsWith(QLatin1Char('>')))
        candidate = candidate.mid(1, candidate.size() - 2);
    QString result;
    result.reserve(candidate.size());
    for (qsizetype i = 0; i < candidate.size(); ++i) {
        const QChar c = candidate[i];
        if (c == QLatin1Char('\\') && i + 1 < candidate.size()) {
            const QChar next = candidate[i + 1];
            if (next == QLatin1Char('\\') || next == QLatin1Char('(') || next == QLatin1Char(')')) {
                result.append(next);
                ++i;
                continue;
            }
        }
        result.append(c);
    }
    return result;
}

bool isSkippedDestination(const QString& candidate)
{
    const QString lower = candidate.toLower();
    return candidate.isEmpty() || candidate.startsWith(QLatin1Char('/')) ||
           lower.startsWith(QStringLiteral("http://")) || lower.startsWith(QStringLiteral("https://")) ||
           lower.startsWith(QStringLiteral("data:"));
}

QStringList destinationCandidates(const QString& destination)
{
    QStringList candidates{destination};
    // A title needs whitespace before it; most destinations have none, and skip the expression.
    const bool hasWhitespace = std::any_of(destination.begin(), destination.end(), [](QChar c) { return c.isSpace(); });
    if (const auto titled = hasWhitespace ? titledDestinationPattern().firstMatch(destination) : std::nullopt)
        candidates.append(titled->captured(destination, 1));
    if (!destination.startsWith(QLatin1Char('<'))) {
        const auto cut = std::find_if(destination.begin(), destination.end(), isSpaceOrTab);
        if (cut != destination.end())
            candidates.append(destination.left(cut - destination.begin()));
    }
    return candidates;
}

void appendForm(QStringList& paths, const QString& form)
{
    if (!form.isEmpty() && !form.startsWith(QLatin1Char('/')) && !paths.contains(form))
        paths.append(form);
}

} // namespace

const RegularExpression& linkPattern()
{
    static const RegularExpression pattern =
        makeRegularExpression(QStringLiteral(R"(!?\[[^\]]*\]\((<[^>]+>|(?:[^()]|\([^()]*\))+)\))"));
    return pattern;
}

QList<LinkMatch> linkMatches(QStringView text)
{
    QList<LinkMatch> matches;
    ForwardFinder openers(text, u'[');
    ForwardFinder labelEnds(text, u']');
    ForwardFinder bracketEnds(text, u'>');
    BalancedRunEnds runs(text);
    qsizetype searchStart = 0;
    for (qsizetype open = openers.from(0); open >= 0; open = openers.from(open + 1)) {
        const qsizetype labelEnd = labelEnds.from(open + 1);
        if (labelEnd < 0)
            break; // no later "[" has a "]" after it either
        const qsizetype start = labelEnd + 2;
        if (start > text.size() || text[labelEnd + 1] != u'(')
            continue;
        qsizetype closing = -1;
        // Angle brackets are tried first; when they do not close the link, the bare form gets its turn.
        if (start < text.size() && text[start] == u'<') {
            const qsizetype bracketEnd = bracketEnds.from(start + 1);
            if (bracketEnd > start + 1 && bracketEnd + 1 < text.size() && text[bracketEnd + 1] == u')')
                closing = bracketEnd + 1;
        }
        if (closing < 0) {
            const qsizetype runEnd = runs.closingFrom(start);
            if (runEnd > start)
                closing = runEnd;
        }
        if (closing < 0)
            continue;
        const qsizetype matchStart = open > searchStart && text[open - 1] == u'!' ? open - 1 : open;
        matches.append(LinkMatch{{matchStart, closing + 1 - matchStart}, {start, closing - start}});
        searchStart = closing + 1;
        open = closing; // the next "[" is searched after the match
    }
    return matches;
}

QList<QStringList> localPathCandidates(const QString& markdown)
{
    QList<QStringList> references;
    for (const LinkMatch& match : linkMatches(markdown)) {
        QStringList paths;
        const QStringView group = QStringView(markdown).mid(match.destination.start, match.destination.length);
        for (const QString& raw : destinationCandidates(trimmedSpacesAndTabs(group).toString())) {
            const QString candidate = unescapedDestination(raw);
            if (isSkippedDestination(candidate))
                continue;
            if (const auto decoded = VisualProjection::strictPercentDecoded(candidate))
                appendForm(paths, *decoded);
            appendForm(paths, candidate);
        }
        if (!paths.isEmpty())
            references.append(paths);
    }
    return references;
}

} // namespace lumaroo::MarkdownImageNaming
