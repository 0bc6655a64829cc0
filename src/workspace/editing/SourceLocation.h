#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace lumaroo {

// Where a click in the preview lands in the Markdown text.
struct SourceLocation {
    int line = 1;
    int column = 1;
    qsizetype caret = 0;
    bool operator==(const SourceLocation&) const = default;
};

// The caret for a 1-based line and, when the page measured it, the click's offset within its block of
// `textLength` characters: the same fraction of the line's text, past its indentation and block
// marker. A line past the end lands on the last line; a line below 1 on the first.
SourceLocation resolveSourceLocation(int line, std::optional<int> textOffset, std::optional<int> textLength,
                                     const QString& text);

// The part of one line (without its terminator) that holds its text: after the leading blanks and a
// heading, quote, bullet or numbered-list marker, before the trailing blanks.
struct LineContentSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const LineContentSpan&) const = default;
};
LineContentSpan lineContentSpan(QStringView line);

} // namespace lumaroo
