#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace lumaroo {

// The metadata block a document may open with: a "---" line, flat "key: value" lines, and a closing "---" or "..."
// line. Not YAML: no nesting, lists, quoting or typed values; lines of another shape are skipped.
struct FrontMatter {
    // UTF-16 range of the text passed to parseFrontMatter.
    struct TextRange {
        qsizetype location = 0;
        qsizetype length = 0;

        qsizetype end() const { return location + length; }
        bool operator==(const TextRange&) const = default;
    };

    // Closed range of 1-based line numbers.
    struct LineRange {
        int lowerBound = 1;
        int upperBound = 1;

        bool contains(int line) const { return line >= lowerBound && line <= upperBound; }
        bool operator==(const LineRange&) const = default;
    };

    struct Entry {
        QString key;          // text before the first colon, trimmed of white space
        QString value;        // text after it without leading and trailing spaces and tabs, otherwise as written
        TextRange valueRange; // where the value stands in the whole text; length 0 for an empty value

        bool operator==(const Entry&) const = default;
    };

    TextRange range;     // from 0 through the closing line's terminator (or the end of the text)
    LineRange lineRange; // 1 through the closing line's number
    QList<Entry> entries;

    bool operator==(const FrontMatter&) const = default;
};

// The complete block at the start of the text, or none (also for a block that is never closed). Reads only the lines
// of the block, so the cost does not grow with the body.
std::optional<FrontMatter> parseFrontMatter(QStringView text);

} // namespace lumaroo
