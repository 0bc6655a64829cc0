#pragma once

#include <QStringView>

namespace lumaroo::MarkdownRenderer {

// The first position at or after a given one that satisfies a test, or the text's length. The scanners ask with
// positions that only grow, so the last answer is kept: a query that falls between the previous query and its
// answer costs nothing, and a run of queries costs one pass over the text instead of one scan per query.
template <typename Test> class NextPositionFinder {
public:
    NextPositionFinder(QStringView text, Test test) : m_text(text), m_test(test) {}

    qsizetype operator()(qsizetype from)
    {
        const qsizetype n = m_text.size();
        if (from >= n)
            return n;
        if (from >= m_queried && from <= m_found)
            return m_found;
        qsizetype i = from;
        while (i < n && !m_test(m_text, i))
            ++i;
        m_queried = from;
        m_found = i;
        return i;
    }

private:
    QStringView m_text;
    Test m_test;
    qsizetype m_queried = 1; // with m_found = 0: nothing cached yet
    qsizetype m_found = 0;
};

// The same for one character, searched with the library's vectorised search.
class NextCharacterFinder {
public:
    NextCharacterFinder(QStringView text, char16_t c) : m_text(text), m_c(c) {}

    qsizetype operator()(qsizetype from)
    {
        const qsizetype n = m_text.size();
        if (from >= n)
            return n;
        if (from >= m_queried && from <= m_found)
            return m_found;
        const qsizetype found = m_text.indexOf(QChar(m_c), from);
        m_queried = from;
        m_found = found < 0 ? n : found;
        return m_found;
    }

private:
    QStringView m_text;
    char16_t m_c;
    qsizetype m_queried = 1;
    qsizetype m_found = 0;
};

// The first occurrence of `needle` at or after `from` (not negative), or -1. Found through the library's vectorised
// search for one of its characters (the first unless `keyIndex` names a rarer one), which here is rare in prose
// ("[", "!", U+0001, the "." of "10."): the library's search for a short string steps through every character of
// the text instead.
template <typename Needle>
qsizetype indexOfText(QStringView text, Needle needle, qsizetype from = 0, qsizetype keyIndex = 0)
{
    const qsizetype length = needle.size();
    if (length == 0)
        return from <= text.size() ? from : -1;
    const QChar key = needle[keyIndex];
    const qsizetype last = text.size() - length;
    for (qsizetype k = text.indexOf(key, from + keyIndex); k >= 0 && k - keyIndex <= last;
         k = text.indexOf(key, k + 1)) {
        if (text.sliced(k - keyIndex, length) == needle)
            return k - keyIndex;
    }
    return -1;
}

} // namespace lumaroo::MarkdownRenderer
