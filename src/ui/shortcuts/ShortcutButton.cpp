/*
 * Draws the shortcut bars' buttons and dividers through style sheets computed from the interface
 * theme. Construction, a theme change and a change of the enabled state lead to restyle(), which
 * rebuilds the icon and the sheet together so that their colours match. The size hint is worked
 * out from the same outline and padding constants that the sheet uses, so the two have to change
 * together. The menu button adds only a menu and the way it opens.
 */
#include "ui/shortcuts/ShortcutButton.h"

#include "platform/symbols/SymbolTable.h"

#include <QEvent>
#include <QMenu>

#include <algorithm>

namespace lumaroo {

namespace {

// Writes a colour for a style sheet with its own alpha scaled by the opacity: an alpha of 0.78 at
// 0.86 gives "0.671".
QString rgba(const QColor& color, double opacity)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF() * opacity, 'f', 3));
}

// The chrome around the content, as the style sheet below draws it: outline and padding on each side.
constexpr int outlineWidth = 1;
constexpr int horizontalPadding = 8;
// The symbol's side is also the icon size; with the spacing it adds 16 pixels to the width of a
// button that has one.
constexpr int symbolSide = 12;
constexpr int symbolSpacing = 4;
constexpr int buttonMinimumHeight = 28;

bool isDark(InterfaceTheme theme)
{
    return theme == InterfaceTheme::obsidianJade || theme == InterfaceTheme::sapphireNight;
}

} // namespace

// The minimum size set here is also the floor of sizeHint(), and the help text doubles as the
// accessible name. restyle() comes last, once the title, symbol and font are in place.
ShortcutButton::ShortcutButton(const QString& symbol, const QString& title, const QString& help, int minWidth,
                               Style style, QWidget* parent)
    : QToolButton(parent), m_symbol(symbol)
{
    setText(title);
    setToolTip(help);
    setAccessibleName(help);
    setMinimumSize(minWidth, buttonMinimumHeight);
    setToolButtonStyle(symbol.isEmpty() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(symbolSide, symbolSide));
    setCursor(Qt::PointingHandCursor);
    QFont titleFont = font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(style.weight);
    titleFont.setItalic(style.italic);
    titleFont.setStrikeOut(style.strikethrough);
    setFont(titleFont);
    restyle();
}

// A disabled button gets a greyer ink that is also partly transparent; the theme only decides
// between the dark and the light pair.
QColor ShortcutButton::titleColor(InterfaceTheme theme, bool disabled)
{
    if (disabled) {
        QColor color(isDark(theme) ? QStringLiteral("#9D9B93") : QStringLiteral("#7B858E"));
        color.setAlphaF(0.62);
        return color;
    }
    return QColor(isDark(theme) ? QStringLiteral("#F2F1EC") : QStringLiteral("#24272A"));
}

// The two dark themes have opaque fills and the others white at differing alphas, which restyle()
// scales down further. Crystal leaves the switch for the last return.
QColor ShortcutButton::baseFill(InterfaceTheme theme)
{
    switch (theme) {
    case InterfaceTheme::obsidianJade:
        return QColor(QStringLiteral("#30332D"));
    case InterfaceTheme::sapphireNight:
        return QColor(QStringLiteral("#232B3D"));
    case InterfaceTheme::arcticFrost:
        return QColor::fromRgbF(1, 1, 1, 0.78f);
    case InterfaceTheme::warmQuartz:
        return QColor::fromRgbF(1, 1, 1, 0.74f);
    case InterfaceTheme::crystal:
        break;
    }
    return QColor::fromRgbF(1, 1, 1, 0.58f);
}

// A 20 pixel title makes 2 * (1 + 8) + 20 + 1 = 39, or 55 with a symbol. A 10 pixel title makes
// 29, which a minimum width of 40 raises to 40.
QSize ShortcutButton::sizeHint() const
{
    // The tool button's own hint adds two spaces and a few pixels to every title, which leaves a row of
    // these a hundred pixels wider than its content.
    const QFontMetrics metrics(font());
    int width = 2 * (outlineWidth + horizontalPadding) + metrics.horizontalAdvance(text()) + 1;
    if (!m_symbol.isEmpty())
        width += symbolSide + symbolSpacing;
    const int height = std::max(buttonMinimumHeight, metrics.height() + 2 * outlineWidth);
    return QSize(width, height).expandedTo(minimumSize());
}

void ShortcutButton::setInterfaceTheme(InterfaceTheme theme)
{
    m_theme = theme;
    restyle();
}

// Colours for the disabled state are written into the sheet as plain values, so it has to be made
// again when the state flips. Setting a sheet does not change the enabled state, so this does not
// call itself.
void ShortcutButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        restyle();
}

void ShortcutButton::restyle()
{
    const bool disabled = !isEnabled();
    const QColor ink = titleColor(m_theme, disabled);
    const QColor fill = baseFill(m_theme);
    const QColor outline = interfaceThemeBorderColor(m_theme);
    // The icon is drawn in the ink colour itself, as the sheet's text colour does not reach it.
    if (!m_symbol.isEmpty())
        setIcon(symbolIcon(m_symbol, ink));
    // The first call fills %1 to %4 together and the next two fill %5 and %6. The fill fades from
    // top to bottom, 0.86 to 0.58, or 0.28 to 0.18 when disabled. The menu arrow is hidden because
    // sizeHint() keeps no room for it.
    setStyleSheet(QStringLiteral("QToolButton { color: %1; padding: 0 %5px; border-radius: 7px; border: %6px solid %2;"
                                 " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %3, stop:1 %4); }"
                                 " QToolButton::menu-indicator { image: none; width: 0; }")
                      .arg(rgba(ink, 1), rgba(outline, disabled ? 0.46 : 1), rgba(fill, disabled ? 0.28 : 0.86),
                           rgba(fill, disabled ? 0.18 : 0.58))
                      .arg(horizontalPadding)
                      .arg(outlineWidth));
}

// The menu is the button's child and is deleted with it when the bar rebuilds its rows.
ShortcutMenuButton::ShortcutMenuButton(const QString& symbol, const QString& title, const QString& help, int minWidth,
                                       QWidget* parent)
    : ShortcutButton(symbol, title, help, minWidth, {}, parent), m_menu(new QMenu(this))
{
    setMenu(m_menu);
    // A press opens the menu at once, so the button needs no click action of its own.
    setPopupMode(QToolButton::InstantPopup);
}

SoftDivider::SoftDivider(QWidget* parent) : QFrame(parent)
{
    // Its size is a hint only, so that the bar's layout can take a divider that separates nothing out of
    // sight at no size.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setContentsMargins(0, 0, 0, 0);
    // A first colour only: the bar's refreshTheme() sets the stored theme once the rows are
    // finished.
    setInterfaceTheme(InterfaceTheme::obsidianJade);
}

QSize SoftDivider::sizeHint() const
{
    return QSize(1, 20);
}

void SoftDivider::setInterfaceTheme(InterfaceTheme theme)
{
    setStyleSheet(QStringLiteral("background: %1;").arg(interfaceThemeBorderColor(theme).name(QColor::HexArgb)));
}

} // namespace lumaroo
