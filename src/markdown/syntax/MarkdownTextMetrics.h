#pragma once

#include <QString>
#include <QStringView>

namespace lumaroo {

// What a reader reads in a Markdown document, for the status bar: characters of Chinese, Japanese
// and Korean script one by one, and words of every other script. The front matter block is left
// out, and inline links and images count by their label or alternative text, not their address.
struct MarkdownTextMetrics {
    qint64 cjkCharacterCount = 0;
    qint64 latinWordCount = 0;

    MarkdownTextMetrics() = default;
    MarkdownTextMetrics(qint64 cjkCharacters, qint64 latinWords)
        : cjkCharacterCount(cjkCharacters), latinWordCount(latinWords)
    {
    }
    // The metrics of a Markdown text. Linear in its length whatever it holds.
    explicit MarkdownTextMetrics(QStringView text);

    // Whole minutes at 400 CJK characters and 225 words a minute, rounded up; at least 1 unless there is
    // nothing to read.
    qint64 readingMinutes() const;

    bool operator==(const MarkdownTextMetrics&) const = default;

    // Every inline link or image, !?[label](target), replaced by its label: what the expression
    // "!?\[([^\]]*)\]\([^)]*\)" with the template "$1" gives, found in one pass instead of the
    // engine's backtracking, which takes quadratic time on a text of many "[" without "]".
    static QString replacingInlineLinksWithLabels(QStringView text);
};

} // namespace lumaroo
