/*
 * Recognises code fence lines and measures indentation for readers that go through Markdown line
 * by line. The caller owns a CodeFenceState and passes it to scanCodeFenceLine with each trimmed
 * line, in document order, since the same line can open, close or be plain code depending on that
 * state. hasUnclosedCodeFence runs this pass over a whole text.
 */
#include "markdown/syntax/CodeFenceScanner.h"

#include "markdown/syntax/MarkdownTextLines.h"

namespace lumaroo {

namespace {

// Number of leading units equal to `c`, counted as user-perceived characters: a last fence character that a
// following combining mark joins is a different character and does not belong to the run.
qsizetype leadingRunLength(QStringView line, QChar c)
{
    qsizetype units = 0;
    while (units < line.size() && line[units] == c) {
        ++units;
    }
    if (units > 0 && !isClusterBoundaryAfterASCII(line, units)) {
        --units;
    }
    return units;
}

bool containsStandaloneBacktick(QStringView text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] == u'`' && isClusterBoundaryAfterASCII(text, i + 1)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool scanCodeFenceLine(QStringView trimmedLine, CodeFenceState& state)
{
    if (trimmedLine.isEmpty()) {
        return false;
    }
    const QChar c = trimmedLine[0];
    if (c != u'`' && c != u'~') {
        return false;
    }
    const qsizetype run = leadingRunLength(trimmedLine, c);
    if (run < 3) {
        return false;
    }
    if (state.isOpen()) {
        // A closing run uses the opening character, is at least as long and has only white space
        // after it: "```" does not close "````", and "```cpp" closes nothing.
        if (c != *state.fenceCharacter || run < state.fenceLength) {
            return false;
        }
        if (!trimmedWhiteSpace(trimmedLine.mid(run)).isEmpty()) {
            return false;
        }
        state = CodeFenceState{};
        return true;
    }
    // A backtick run followed by another backtick is inline code, not a fence.
    if (c == u'`' && containsStandaloneBacktick(trimmedLine, run)) {
        return false;
    }
    state.fenceCharacter = c;
    state.fenceLength = int(qMin<qsizetype>(run, INT_MAX));
    return true;
}

int leadingIndentWidth(QStringView line)
{
    qsizetype width = 0;
    for (const QChar c : line) {
        if (c == u' ') {
            ++width;
        } else if (c == u'\t') {
            // Moves to the next multiple of 4: width 1 becomes 4, and 4 becomes 8.
            width = (width / 4 + 1) * 4;
        } else {
            break;
        }
    }
    return int(qMin<qsizetype>(width, INT_MAX));
}

QString stripUpToFourIndentColumns(QStringView line)
{
    int columns = 0;
    qsizetype consumed = 0;
    while (columns < 4 && consumed < line.size()) {
        const QChar c = line[consumed];
        if (c == u' ') {
            ++columns;
        } else if (c == u'\t') {
            // A tab reaches column 4 from any column before it, so a space followed by a tab is
            // removed whole.
            columns = 4;
        } else {
            break;
        }
        ++consumed;
    }
    return line.mid(consumed).toString();
}

bool hasUnclosedCodeFence(QStringView text)
{
    CodeFenceState state;
    for (const TextLine& line : enumerateTextLines(text)) {
        const QStringView content = line.content(text);
        // Inside an open fence the indentation is not tested, so a deeply indented fence line can
        // still close it.
        if (state.isOpen() || leadingIndentWidth(content) <= 3) {
            scanCodeFenceLine(trimmedWhiteSpace(content), state);
        }
    }
    return state.isOpen();
}

} // namespace lumaroo
