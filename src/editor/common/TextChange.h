#pragma once

#include <QString>

namespace lumaroo {

// A range of UTF-16 units in a text view's text.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    bool isEmpty() const { return length == 0; }
    bool contains(qsizetype position) const { return position >= location && position < end(); }
    static TextRange between(qsizetype a, qsizetype b) { return a <= b ? TextRange{a, b - a} : TextRange{b, a - b}; }

    bool operator==(const TextRange&) const = default;
};

// Where a change of a text view's text came from. Owners use it to group undo steps and to tell the
// user's typing from the view's own moves.
enum class TextChangeOrigin {
    Typing,         // typed characters, Return, Shift+Return and Tab
    Deletion,       // Backspace, Delete and the word and line deletions
    InputMethod,    // an input method's commit or surrounding-text deletion, or the selection a composition replaces
    Paste,          // the clipboard: keys, menu or paste()
    SelectionPaste, // the X11 selection, pasted by a middle click
    Drop,           // text dropped from outside
    DragMove,       // text dragged within the view, or dragged out of it as a move
    Cut,            // cut to the clipboard
    Command,        // an editing command of the owner that goes through the funnel
    Unfunnelled,    // a change that reached the document without the view asking; reported after the fact
};

// One change of a text view's text: what stood in `range` (`replacedText`) becomes `replacement`.
struct TextChange {
    TextRange range;
    QString replacedText;
    QString replacement;
    TextChangeOrigin origin = TextChangeOrigin::Typing;

    bool operator==(const TextChange&) const = default;
};

// Folds two edits made one after the other into one replacement of the original text: `second` is given in
// the coordinates of the text that `first` left. The result replaces the smallest stretch of `text` that
// covers both, so that an owner is asked once and an undo restores both.
TextChange foldSequentialEdits(const QString& text, TextRange first, const QString& firstReplacement, TextRange second,
                               const QString& secondReplacement, TextChangeOrigin origin);

} // namespace lumaroo
