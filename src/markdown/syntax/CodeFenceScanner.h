#pragma once

#include <QChar>
#include <QStringView>

#include <optional>

namespace lumaroo {

// The fence a line-oriented reader carries from one line to the next: the character of the open fence (backtick or
// tilde) and the length of its opening run, or (none, 0) while no fence is open.
struct CodeFenceState {
    std::optional<QChar> fenceCharacter;
    int fenceLength = 0;

    bool isOpen() const { return fenceCharacter.has_value(); }
    bool operator==(const CodeFenceState&) const = default;
};

// Whether the line (already trimmed of white space at both ends by the caller) opens or closes a fence; updates the
// state when it does and leaves it unchanged otherwise.
//
// Every reader of Markdown lines runs the same pass so that all agree on what is code: for each line, when a fence is
// open or the line is indented at most 3 columns, trim it and call this; a line for which it returns true is a fence
// line, and a line read while a fence stays open is code.
bool scanCodeFenceLine(QStringView trimmedLine, CodeFenceState& state);

// Width in columns of the line's leading spaces and tabs, with tab stops every 4 columns.
int leadingIndentWidth(QStringView line);

// The line without at most four columns of leading indentation: the content of an indented code line.
QString stripUpToFourIndentColumns(QStringView line);

// Whether the text ends inside a fence that was opened and never closed.
bool hasUnclosedCodeFence(QStringView text);

} // namespace lumaroo
