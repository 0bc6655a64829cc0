#pragma once

#include "workspace/core/InterfaceTheme.h"

#include <QFrame>
#include <QToolButton>

class QMenu;

namespace lumaroo {

// A rounded button of the shortcut bars: an optional symbol and a title on a soft gradient, with a thin
// outline, in the interface theme's colours. With a menu it opens the menu on a press.
class ShortcutButton : public QToolButton {
    Q_OBJECT
public:
    struct Style {
        QFont::Weight weight = QFont::DemiBold;
        bool italic = false;
        bool strikethrough = false;
    };

    ShortcutButton(const QString& symbol, const QString& title, const QString& help, int minWidth, Style style,
                   QWidget* parent = nullptr);

    void setInterfaceTheme(InterfaceTheme theme);
    const QString& symbolName() const { return m_symbol; }

    static QColor titleColor(InterfaceTheme theme, bool disabled);
    static QColor baseFill(InterfaceTheme theme);

    // Just its padding, symbol and title, at least its minimum width: a row of them fits a pane's width.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QString m_symbol;
    InterfaceTheme m_theme = InterfaceTheme::obsidianJade;
};

// A shortcut button that opens its menu on a press, in the same chrome.
class ShortcutMenuButton final : public ShortcutButton {
    Q_OBJECT
public:
    ShortcutMenuButton(const QString& symbol, const QString& title, const QString& help, int minWidth,
                       QWidget* parent = nullptr);

    // The menu's items; the button owns it.
    QMenu* menu() const { return m_menu; }

private:
    QMenu* m_menu;
};

// The thin upright line between groups of shortcut buttons.
class SoftDivider final : public QFrame {
    Q_OBJECT
public:
    explicit SoftDivider(QWidget* parent = nullptr);
    void setInterfaceTheme(InterfaceTheme theme);
    QSize sizeHint() const override;
};

} // namespace lumaroo
