#pragma once

#include <QObject>

class QKeyEvent;

namespace lumaroo {

// Alt with a letter is a command key here (the menus' mnemonics): it never types. Qt offers the key to the
// shortcuts and mnemonics first; one that none of them takes would otherwise reach the focused field or editor,
// which types its letter as if Alt were not held. Installed on the application, the guard drops that key, in
// every window, before any widget sees it. Open menus and the menu bar keep their keys: there a letter, with Alt or
// without, chooses an item.
class AltKeyTextGuard final : public QObject {
    Q_OBJECT
public:
    explicit AltKeyTextGuard(QObject* parent = nullptr);
    ~AltKeyTextGuard() override;

    // Whether a key would type text though Alt is held (Control or Meta with it make it no typing key anyway).
    static bool typesWithAlt(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace lumaroo
