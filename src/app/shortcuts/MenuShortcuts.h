#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

namespace lumaroo {

// The keyboard shortcut of every menu action that has one, by the action's selector name ("save:"),
// in the Linux form: Ctrl in place of Command, Alt in place of Option; Command+Control+N becomes
// Ctrl+Alt+Shift+N, Command+Control+F F11, Command+Control+R Ctrl+Alt+Shift+R and Command+Shift+/ F1.
// The menu bar takes its shortcuts from here and the help guide shows them, so both always agree.
class MenuShortcuts final {
public:
    struct Entry {
        QString action;
        QKeySequence sequence;
        bool operator==(const Entry&) const = default;
    };

    // Every action with a shortcut, in menu order; the platform items of the Publish menu are apart.
    static QList<Entry> all();
    // The action's shortcut, or an empty sequence for an action without one.
    static QKeySequence forAction(const QString& action);
    // Every key that runs the action, its shortcut first: Undo and Redo also answer to every key of the
    // platform's standard sequence for them, and Redo to Ctrl+Y as well, the key most writers here know it by.
    static QList<QKeySequence> allForAction(const QString& action);
    // The platform item at a 1-based position of the Publish menu: Ctrl+Alt and the position's digit;
    // empty outside 1 to 9.
    static QKeySequence forPlatformItem(int position);
    // The shortcut as the menus show it (`QKeySequence::NativeText`), empty for an action without one.
    static QString glyphs(const QString& action);
};

} // namespace lumaroo
