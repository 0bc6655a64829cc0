#pragma once

// What the window walk asks of every window it opens: that the screen shows more than one flat colour, that
// the window lies on the screen, that each control shows whole inside everything that holds it and reads
// whole, and that a button standing for an action is enabled exactly when the action is.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QCheckBox>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

#include <unordered_map>

namespace lumaroo::test {

// A menu item's or button's text as it reads: without the mnemonic marks and the shortcut after a tab.
inline QString plainText(QString text)
{
    text = text.section(QLatin1Char('\t'), 0, 0);
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

inline bool onXServer()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// What the screen shows of a window: on an X server the screen's own pixels (a window nobody painted is black
// there, whatever the widget would paint into a picture of its own); elsewhere the widget's painting.
inline QImage grabAsShown(QWidget* window)
{
    if (onXServer()) {
        QScreen* screen = window->screen();
        const QPoint origin = window->mapToGlobal(QPoint(0, 0)) - screen->geometry().topLeft();
        return screen->grabWindow(0, origin.x(), origin.y(), window->width(), window->height()).toImage();
    }
    return window->grab().toImage();
}

// The share of a picture's pixels that are its most common colour.
inline double mostCommonColourShare(const QImage& picture, QRgb* colour)
{
    if (picture.isNull() || picture.width() == 0 || picture.height() == 0)
        return 1.0;
    std::unordered_map<QRgb, int> counts;
    int total = 0;
    int most = 0;
    for (int y = 0; y < picture.height(); y += 2) {
        for (int x = 0; x < picture.width(); x += 2) {
            const QRgb pixel = picture.pixel(x, y) | 0xff000000u;
            const int count = ++counts[pixel];
            if (count > most) {
                most = count;
                *colour = pixel;
            }
            ++total;
        }
    }
    return double(most) / double(total);
}

inline QString describe(const QWidget* widget)
{
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = plainText(button->text());
    text.replace(QLatin1Char('\n'), QChar(0x23ce));
    if (text.size() > 60)
        text = text.left(57) + QStringLiteral("...");
    return QStringLiteral("%1 '%2' \"%3\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text);
}

inline QRect rectIn(const QWidget* widget, const QWidget* root)
{
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

// Whether a label's or a button's text is wider than the room it has. A text that elides by design ends in an
// ellipsis or is painted elided, and then carries the whole text in its tool tip.
inline bool textIsCut(const QWidget* widget)
{
    const QString tip = widget->toolTip();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        const QString text = label->text();
        if (text.isEmpty() || !label->pixmap().isNull())
            return false;
        if (!tip.isEmpty() && (tip.contains(QString(text).remove(QLatin1Char('\n'))) || text.contains(QChar(0x2026))))
            return false;
        if (label->wordWrap())
            return label->heightForWidth(label->width()) > label->height() + 1;
        return label->sizeHint().width() > label->width() + 1;
    }
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    if (!button)
        return false;
    const QString text = plainText(button->text());
    if (text.isEmpty())
        return false;
    if (!tip.isEmpty() && (tip.contains(text) || text.contains(QChar(0x2026))))
        return false;
    if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button))
        return button->sizeHint().width() > button->width() + 1;
    int needed = button->fontMetrics().horizontalAdvance(text);
    if (const auto* tool = qobject_cast<const QToolButton*>(button)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            return false;
        if (tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !tool->icon().isNull())
            needed += tool->iconSize().width();
    } else if (!button->icon().isNull()) {
        needed += button->iconSize().width();
    }
    return needed > button->width();
}

// What one case of the walk found, each finding naming the case, the window and the control.
struct WalkFindings {
    QString caseName;
    QStringList all;

    void add(const QString& where, const QString& what)
    {
        all.append(QStringLiteral("[%1] %2: %3").arg(caseName, where, what));
    }

    // A window nobody painted shows one colour that is not its own background (black, or what lies behind
    // it). A sheet with little on it is mostly its background, so that colour may cover more of it.
    void checkNotOneColour(const QImage& picture, const QWidget* window, const QString& where)
    {
        QRgb colour = 0;
        const double share = mostCommonColourShare(picture, &colour);
        const QRgb background = window->palette().color(window->backgroundRole()).rgb() | 0xff000000u;
        const double limit = colour == background ? 0.995 : 0.97;
        if (share > limit)
            add(where, QStringLiteral("shows one colour (%1) over %2% of it")
                           .arg(QColor::fromRgb(colour).name())
                           .arg(share * 100, 0, 'f', 1));
    }

    // A palette laid over the window paints every pixel of itself (inside its rounded corners) opaquely:
    // where it paints with alpha, the editor's text and the bars beneath show through its rows.
    void checkOpaque(QWidget* overlay, const QString& where)
    {
        const QImage own = overlay->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRect inside = own.rect().adjusted(12, 12, -12, -12);
        int total = 0;
        int seeThrough = 0;
        for (int y = inside.top(); y <= inside.bottom(); y += 2) {
            for (int x = inside.left(); x <= inside.right(); x += 2) {
                ++total;
                if (qAlpha(own.pixel(x, y)) < 250)
                    ++seeThrough;
            }
        }
        if (total > 0 && seeThrough * 20 > total)
            add(where, QStringLiteral("%1 lets what lies beneath show through %2% of it")
                           .arg(describe(overlay))
                           .arg(seeThrough * 100 / total));
    }

    // Only a real screen says where a window lands; the offscreen platform's screen is a stand-in.
    void checkOnScreen(const QWidget* window, const QString& where)
    {
        if (!onXServer())
            return;
        const QRect screen = window->screen()->availableGeometry();
        const QRect place(window->mapToGlobal(QPoint(0, 0)), window->size());
        if (!screen.contains(place))
            add(where, QStringLiteral("lies off the screen at %1,%2 %3x%4")
                           .arg(place.x())
                           .arg(place.y())
                           .arg(place.width())
                           .arg(place.height()));
    }

    // An entry of a menu or a bar lies inside what shows it.
    void checkPlace(const QRect& place, const QRect& shown, const QString& where, const QString& what)
    {
        if (place.isEmpty() || !shown.contains(place))
            add(where, QStringLiteral("'%1' is cut off (%2+%3 outside %4+%5)")
                           .arg(what)
                           .arg(place.x())
                           .arg(place.width())
                           .arg(shown.x())
                           .arg(shown.width()));
    }

    // Every label and button shown in the window lies inside each of its holders and reads whole.
    void checkControls(QWidget* root, const QString& where)
    {
        QList<QWidget*> controls;
        for (QLabel* label : root->findChildren<QLabel*>())
            controls.append(label);
        for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
            controls.append(button);
        for (QWidget* control : controls) {
            if (!control->isVisibleTo(root) || control->window() != root->window())
                continue;
            checkInsideHolders(control, root, where);
            if (textIsCut(control))
                add(where, describe(control) + QStringLiteral(" is wider than its %1 px").arg(control->width()));
        }
    }

    // A button that stands for an action is enabled exactly when the action is: a disabled button over an
    // enabled action cannot be reached, an enabled one over a disabled action does nothing.
    void checkActionsAgreeWithButtons(QWidget* root, const QString& where)
    {
        for (QToolButton* button : root->findChildren<QToolButton*>()) {
            QAction* action = button->defaultAction();
            if (!action || !button->isVisibleTo(root))
                continue;
            if (button->isEnabled() != action->isEnabled())
                add(where, describe(button) + (button->isEnabled() ? QStringLiteral(" is enabled, its action not")
                                                                   : QStringLiteral(" is disabled, its action not")));
        }
    }

    // A shortcut button does what a menu item does: it is enabled exactly when the item is.
    void checkButtonAgreesWithMenuItem(const QAbstractButton* button, const QAction* item, const QString& where)
    {
        if (button->isEnabled() != item->isEnabled())
            add(where, describe(button) + (button->isEnabled() ? QStringLiteral(" is enabled, its menu item not")
                                                               : QStringLiteral(" is disabled, its menu item not")));
    }

private:
    // What lies past a holder's edge is reached only where the holder is a scroll area's view with a visible
    // scroll bar that way; past the view, only the part it shows is left to fit the outer holders.
    static bool holderCuts(const QWidget* holder, const QRect& shown, QRect& place)
    {
        bool reachesAcross = false;
        bool reachesDown = false;
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(holder->parentWidget());
            area && area->viewport() == holder) {
            reachesAcross = area->horizontalScrollBar()->isVisible() && area->horizontalScrollBar()->maximum() > 0;
            reachesDown = area->verticalScrollBar()->isVisible() && area->verticalScrollBar()->maximum() > 0;
        }
        const bool across = place.left() >= shown.left() && place.right() <= shown.right();
        const bool down = place.top() >= shown.top() && place.bottom() <= shown.bottom();
        if (!(across || reachesAcross) || !(down || reachesDown))
            return true;
        place = place.intersected(shown);
        return false;
    }

    void checkInsideHolders(const QWidget* control, const QWidget* root, const QString& where)
    {
        QRect place = rectIn(control, root);
        if (place.isEmpty()) {
            add(where, describe(control) + QStringLiteral(" has no room"));
            return;
        }
        for (const QWidget* holder = control->parentWidget(); holder; holder = holder->parentWidget()) {
            if (place.isEmpty())
                return; // scrolled out of view, and reached by scrolling
            const QRect shown = rectIn(holder, root);
            if (holderCuts(holder, shown, place)) {
                add(where, describe(control) + QStringLiteral(" is cut off by %1 (%2,%3 %4x%5 outside %6,%7 %8x%9)")
                                                   .arg(describe(holder))
                                                   .arg(place.x())
                                                   .arg(place.y())
                                                   .arg(place.width())
                                                   .arg(place.height())
                                                   .arg(shown.x())
                                                   .arg(shown.y())
                                                   .arg(shown.width())
                                                   .arg(shown.height()));
                return;
            }
            if (holder == root)
                return;
        }
    }
};

} // namespace lumaroo::test
