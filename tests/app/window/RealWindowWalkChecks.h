#pragma once

// What the window walk asks of every window it opens: that the screen shows more than one flat colour, that
// the window lies on the screen, that each control shows whole inside everything that holds it and reads
// whole, and that a button standing for an action is enabled exactly when the action is.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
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

// Whether a shown text is one a widget elided on purpose: the whole text is in its tool tip, either as the
// shown text itself (painted elided) or as what the shown text keeps before and after its ellipsis. A text that
// merely ends in an ellipsis ("Custom Instruction…") is not excused by a tool tip that says something else.
inline bool elidedByDesign(const QString& shown, const QString& tip)
{
    if (tip.isEmpty() || shown.isEmpty())
        return false;
    if (tip.contains(shown))
        return true;
    const qsizetype ellipsis = shown.indexOf(QChar(0x2026));
    if (ellipsis < 0)
        return false;
    const QString before = shown.left(ellipsis);
    const QString after = shown.mid(ellipsis + 1);
    return (!before.isEmpty() || !after.isEmpty()) && tip.startsWith(before) && tip.endsWith(after);
}

// Whether a label's or a button's text is wider than the room it has, unless the widget elides it by design.
inline bool textIsCut(const QWidget* widget)
{
    const QString tip = widget->toolTip();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        const QString text = label->text();
        if (text.isEmpty() || !label->pixmap().isNull())
            return false;
        if (elidedByDesign(QString(text).remove(QLatin1Char('\n')), tip))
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
    if (elidedByDesign(text, tip))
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

// The keys of the string tables: a shown text equal to one is a key shown where its text was meant.
struct TableKeys {
    QSet<QString> keys;
};

inline const TableKeys& tableKeys()
{
    static const TableKeys known = [] {
        TableKeys all;
        QFile table(QStringLiteral(":/Strings/en.json"));
        if (table.open(QIODevice::ReadOnly)) {
            const QJsonObject entries = QJsonDocument::fromJson(table.readAll()).object();
            for (auto entry = entries.begin(); entry != entries.end(); ++entry)
                all.keys.insert(entry.key());
        }
        return all;
    }();
    return known;
}

// Whether a shown text is a localisation key rather than a text: one of the tables' keys, or shaped like one
// ("section.name": dotted words, no spaces), which a key missing from the tables shows. File and host names
// have dots too, but end in an extension or a top-level domain.
inline bool isLocalisationKey(const QString& shown)
{
    const QString text = plainText(shown).trimmed();
    if (text.isEmpty())
        return false;
    if (tableKeys().keys.contains(text))
        return true;
    static const QRegularExpression keyShape(QStringLiteral("^[a-z][A-Za-z0-9]*(\\.[A-Za-z][A-Za-z0-9]*)+$"));
    static const QRegularExpression fileOrHostName(
        QStringLiteral(
            "\\.(md|markdown|txt|png|jpe?g|gif|webp|svg|html?|pdf|docx|json|com|org|net|io|ai|cn|jp|dev|co)$"),
        QRegularExpression::CaseInsensitiveOption);
    return keyShape.match(text).hasMatch() && !fileOrHostName.match(text).hasMatch();
}

// The texts a pop-up list offers that are wider than the field that shows the chosen one, each with its width
// and the field's.
inline QStringList cutComboItems(const QComboBox* list)
{
    QStringList cut;
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = list->isEditable();
    option.frame = list->hasFrame();
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
    for (int row = 0; row < list->count(); ++row) {
        const QString text = list->itemText(row);
        // What the text inks, not its advance: a full-width closing bracket's advance ends in blank space the
        // field may cut without cutting the text.
        int needed = list->fontMetrics().boundingRect(text).right() + 1;
        if (!list->itemIcon(row).isNull())
            needed += list->iconSize().width() + 4;
        if (needed > field.width() && !elidedByDesign(text, list->itemData(row, Qt::ToolTipRole).toString()))
            cut.append(QStringLiteral("\"%1\" (%2 px in a field of %3 px)").arg(text).arg(needed).arg(field.width()));
    }
    return cut;
}

// The titles of a tab bar that do not fit their tabs and are not elided with the whole title in the tab's tip.
inline QStringList cutTabTitles(const QTabBar* bar)
{
    QStringList cut;
    for (int index = 0; index < bar->count(); ++index) {
        if (!bar->isTabVisible(index))
            continue;
        const QString text = plainText(bar->tabText(index));
        if (text.isEmpty())
            continue;
        const int room =
            bar->tabRect(index).width() - bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
        int needed = bar->fontMetrics().horizontalAdvance(text);
        if (!bar->tabIcon(index).isNull())
            needed += bar->iconSize().width();
        const bool elides = bar->elideMode() != Qt::ElideNone && bar->tabToolTip(index).contains(text);
        if (needed > room && !elides)
            cut.append(text);
    }
    return cut;
}

// The section titles of a header that are wider than their sections, unless the model offers the whole title
// as the section's tool tip.
inline QStringList cutHeaderTitles(const QHeaderView* header)
{
    QStringList cut;
    const QAbstractItemModel* model = header->model();
    if (!model)
        return cut;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    QFont bold = header->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical) || header->sectionSize(logical) <= 0)
            continue;
        const QString text = model->headerData(logical, header->orientation(), Qt::DisplayRole).toString();
        if (text.isEmpty())
            continue;
        const QString tip = model->headerData(logical, header->orientation(), Qt::ToolTipRole).toString();
        const int needed = metrics.horizontalAdvance(text) + 2 * margin;
        if (needed > header->sectionSize(logical) && !tip.contains(text))
            cut.append(text);
    }
    return cut;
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
                add(where, describe(control) + QStringLiteral(" is wider than its %1 px (wants %2 px)")
                                                   .arg(control->width())
                                                   .arg(control->sizeHint().width()));
        }
    }

    // Every pop-up list, tab bar and header shown in the window offers texts that fit, and no control, list row
    // or window title shows a localisation key instead of its text.
    void checkTexts(QWidget* root, const QString& where)
    {
        const auto shown = [&](const QWidget* widget) {
            return widget->isVisibleTo(root) && widget->window() == root->window();
        };
        for (QComboBox* list : root->findChildren<QComboBox*>()) {
            if (!shown(list))
                continue;
            for (const QString& text : cutComboItems(list))
                add(where, describe(list) + QStringLiteral(" offers %1").arg(text));
            for (int row = 0; row < list->count(); ++row) {
                if (isLocalisationKey(list->itemText(row)))
                    add(where, describe(list) + QStringLiteral(" offers the key %1").arg(list->itemText(row)));
            }
        }
        for (QTabBar* bar : root->findChildren<QTabBar*>()) {
            if (!shown(bar))
                continue;
            for (const QString& text : cutTabTitles(bar))
                add(where, describe(bar) + QStringLiteral(" cuts its tab \"%1\"").arg(text));
            for (int index = 0; index < bar->count(); ++index) {
                if (isLocalisationKey(bar->tabText(index)))
                    add(where, describe(bar) + QStringLiteral(" shows the key %1").arg(bar->tabText(index)));
            }
        }
        for (QHeaderView* header : root->findChildren<QHeaderView*>()) {
            if (!shown(header))
                continue;
            for (const QString& text : cutHeaderTitles(header))
                add(where, describe(header) + QStringLiteral(" cuts its title \"%1\"").arg(text));
        }
        for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
            if (!shown(view) || !view->model() || qobject_cast<QHeaderView*>(view))
                continue;
            const QAbstractItemModel* model = view->model();
            for (int row = 0; row < qMin(model->rowCount(), 500); ++row) {
                for (int column = 0; column < model->columnCount(); ++column) {
                    const QString text = model->index(row, column).data(Qt::DisplayRole).toString();
                    if (isLocalisationKey(text))
                        add(where, describe(view) + QStringLiteral(" lists the key %1").arg(text));
                }
            }
        }
        QList<QWidget*> controls;
        for (QLabel* label : root->findChildren<QLabel*>())
            controls.append(label);
        for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
            controls.append(button);
        for (QWidget* control : controls) {
            if (!shown(control))
                continue;
            const QString text = qobject_cast<QLabel*>(control) ? static_cast<QLabel*>(control)->text()
                                                                : static_cast<QAbstractButton*>(control)->text();
            if (isLocalisationKey(text))
                add(where, describe(control) + QStringLiteral(" shows a key instead of its text"));
            if (isLocalisationKey(control->toolTip()))
                add(where,
                    describe(control) + QStringLiteral(" has the key %1 as its tool tip").arg(control->toolTip()));
        }
        if (isLocalisationKey(root->window()->windowTitle()))
            add(where, QStringLiteral("the window's title is the key %1").arg(root->window()->windowTitle()));
    }

    // No menu of the bar, nor any item of theirs at any depth, shows a key as its title.
    void checkMenuTexts(const QMenuBar* bar, const QString& where)
    {
        QList<const QMenu*> menus;
        for (const QAction* entry : bar->actions()) {
            if (isLocalisationKey(entry->text()))
                add(where, QStringLiteral("the menu bar shows the key %1").arg(entry->text()));
            if (entry->menu())
                menus.append(entry->menu());
        }
        for (qsizetype next = 0; next < menus.size(); ++next) {
            for (const QAction* item : menus[next]->actions()) {
                if (isLocalisationKey(item->text()))
                    add(where, QStringLiteral("the menu %1 shows the key %2")
                                   .arg(plainText(menus[next]->title()), item->text()));
                if (item->menu() && !menus.contains(item->menu()))
                    menus.append(item->menu());
            }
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
