#pragma once

#include <QString>
#include <QStringView>

namespace lumaroo::MarkdownRenderer {

// What the passes over rendered HTML share, so that each pass can be one forward scan with the very meaning of the
// expression it stands for, however hostile the text: the engine's white space and word boundaries, and a rewrite of
// the tags a pass picks.

// "\s" as the expression engine reads it: the Unicode White_Space property.
bool isPatternWhitespace(QChar c);
// The first position at or after `at` that is not "\s".
qsizetype skipPatternWhitespace(QStringView text, qsizetype at);
// "\b" at `at` when the character before it is a word character: the character at `at` is none (and is not a
// combining one, which never makes a boundary).
bool isWordBoundaryAfterWord(QStringView text, qsizetype at);
// "\b" at `at` when the character at `at` is a word character: the last character before it that is not combining
// is none.
bool isWordBoundaryBeforeWord(QStringView text, qsizetype at);

// The first occurrence of a character at or after a position. Each occurrence is looked up once while the positions
// asked for grow: a pass asks from every "<" of its text, which would be quadratic on a text of "<" without ">" if
// each asked the text afresh. A position before the last one asked is looked up again.
class NextOccurrence final {
public:
    NextOccurrence(QStringView text, QChar character) : m_text(text), m_character(character) {}

    qsizetype from(qsizetype position)
    {
        const bool known = m_searchedFrom >= 0 && position >= m_searchedFrom && (m_next < 0 || m_next >= position);
        if (!known) {
            m_next = m_text.indexOf(m_character, position);
            m_searchedFrom = position;
        }
        return m_next;
    }

private:
    QStringView m_text;
    QChar m_character;
    qsizetype m_searchedFrom = -1;
    qsizetype m_next = -1;
};

// One forward pass over the "<" of a text: `rewriteAt(at, replacement)` returns the end of what it replaces from the
// "<" at `at`, with its new text in `replacement`, or -1 to leave that "<" alone. The rest is copied into one
// reserved buffer; a text in which nothing is replaced is returned without a copy (most passes find nothing in most
// documents).
template <typename RewriteAt> QString rewriteTags(const QString& html, RewriteAt rewriteAt)
{
    const QStringView text(html);
    QString result;
    QString replacement;
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(u'<'); at >= 0;) {
        const qsizetype end = rewriteAt(at, replacement);
        if (end < 0) {
            at = text.indexOf(u'<', at + 1);
            continue;
        }
        if (result.isNull()) {
            result.reserve(html.size() + html.size() / 2);
        }
        result += text.sliced(copied, at - copied);
        result += replacement;
        copied = end;
        at = text.indexOf(u'<', end);
    }
    if (result.isNull()) {
        return html;
    }
    result += text.sliced(copied);
    return result;
}

} // namespace lumaroo::MarkdownRenderer
