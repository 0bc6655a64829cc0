#pragma once

// A keyboard as a person uses it: every key goes to the window that has focus and, inside it, to whatever widget
// holds the focus then, through the same path a key from the window system takes (shortcuts and mnemonics first).
// A test that types this way sees a key land in the wrong field, or nowhere, exactly as a writer would.

#include <QString>
#include <Qt>

class QWindow;

namespace lumaroo::test {

// The window keys go to now: the focus window, else the active top-level widget's window; null when none.
QWindow* keyboardWindow();
// Presses and releases one key with its modifiers; `text` is what the key types (none for a command key).
void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {});
// Types each character as its own key ("\n" is Return, "\t" is Tab), waiting `millisecondsPerKey` between keys
// with the event loop running, as timers and the editors' own work would between a person's keys.
void pressKeys(const QString& text, int millisecondsPerKey = 0);

} // namespace lumaroo::test
