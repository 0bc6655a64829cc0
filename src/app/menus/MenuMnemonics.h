#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QMenu;
class QMenuBar;

namespace lumaroo {

// The keyboard mnemonics of the menus, derived when a menu is built rather than written into every text of
// every language: each title gets one letter, unique within its menu, chosen from its English wording so that a
// command keeps its letter in every language. Latin titles mark the letter where it stands ("&File", "E&xport");
// titles written without it, as Chinese and Japanese ones are, carry it in brackets ("文件(&F)", "打开(&O)…").
class MenuMnemonics final {
public:
    // The property of a menu's action (or of a top-level menu's own action) that holds the English wording its
    // letter is chosen from; without it the shown text is used.
    static constexpr const char* sourceProperty = "mnemonicSource";

    struct Title {
        QString shown;  // the text in the current language
        QString source; // the English wording; empty: the shown text
    };

    // The titles with a mnemonic each, unique among them. A title that already marks one (a string table may give
    // its own "&") keeps it when it is still free; otherwise the first free letter among the initials of the
    // source's words, then among its other letters, then A to Z and 0 to 9. Other ampersands are doubled so that
    // they show as themselves.
    static QStringList assign(const QList<Title>& titles);
    // Marks every item of the bar and of each of its menus and submenus, each unique within its own menu.
    static void assign(QMenuBar& bar);
    static void assign(QMenu& menu);

    // The mnemonic of a title, in upper case, or none.
    static std::optional<QChar> mnemonicOf(const QString& title);
    // The title as it reads without its mnemonic: a bracketed "(&X)" goes whole, a lone "&" goes, "&&" is "&".
    static QString plainTitle(const QString& title);
};

} // namespace lumaroo
