#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace lumaroo {

// The line recognisers that the renderer, the outline, the preflight checks and the list commands share, so that
// they all read the same lines as headings, rules and bullets.

struct ATXHeading {
    int level = 0; // 1 to 6
    QString text;  // everything after the one space that follows the marks, untrimmed

    bool operator==(const ATXHeading&) const = default;
};

// One to six "#" followed by exactly one space (U+0020). The caller passes the line trimmed of white space. The
// marks are counted as user-perceived characters, so a "#" or the space joined by a combining mark does not count.
// Closing "#" runs stay in the text.
std::optional<ATXHeading> parseATXHeadingLine(QStringView line);

// With every white-space character removed: at least three characters, all equal, the first "-", "*" or "_".
bool isThematicBreakLine(QStringView line);

// The item text of a bullet line ("-", "*" or "+" followed by nothing, or by one space or tab that is dropped), or
// none. The caller passes the line trimmed of spaces and tabs.
std::optional<QString> unorderedListItemText(QStringView line);

} // namespace lumaroo
