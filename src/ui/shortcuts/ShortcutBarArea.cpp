/*
 * Holds rows of buttons and dividers in a scroll area that never shows scroll bars but grows in
 * height as its rows wrap. A subclass builds its content in a fixed order: beginRows(), then
 * startRow() with addButton() and addDivider(), then finishRows(), which installs the widget and
 * colours it. The size functions pass the layout's questions on to that widget and add the frame,
 * falling back on the scroll area's answers until there is one. Theme changes reach the buttons
 * and dividers through the two lists kept here.
 */
#include "ui/shortcuts/ShortcutBarArea.h"

#include "platform/defaults/UserDefaults.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "ui/shortcuts/ShortcutRowLayout.h"
#include "workspace/core/InterfaceTheme.h"

#include <algorithm>

namespace lumaroo {

ShortcutBarArea::ShortcutBarArea(UserDefaults& defaults, const QString& name, QString contentName,
                                 double surfaceOpacity, QWidget* parent)
    : QScrollArea(parent), m_defaults(defaults), m_contentName(std::move(contentName)), m_surfaceOpacity(surfaceOpacity)
{
    setObjectName(name);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content takes the area's width and lays its rows out within it; the area is as tall as that needs.
    setWidgetResizable(true);
    // Without the height-for-width flag a parent layout would not ask heightForWidth(), and
    // wrapped lines would be cut off.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A click on a button would otherwise hand the keyboard to the nearest area that takes focus, this one, where
    // letters go nowhere.
    setFocusPolicy(Qt::NoFocus);
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("interfaceTheme") || key == QLatin1String("crystalOpacityScale"))
            refreshTheme();
    });
}

// Compares object names in the order the buttons were added and returns the first match, or null,
// which callers have to check.
ShortcutButton* ShortcutBarArea::button(const QString& name) const
{
    for (ShortcutButton* candidate : m_buttons) {
        if (candidate->objectName() == name)
            return candidate;
    }
    return nullptr;
}

QSize ShortcutBarArea::sizeHint() const
{
    const QSize base = QScrollArea::sizeHint();
    if (!widget())
        return base;
    return widget()->sizeHint() + QSize(2 * frameWidth(), 2 * frameWidth());
}

// The height belongs to the narrowest width, so it is the tallest the bar needs, with its rows
// wrapped as far as they go.
QSize ShortcutBarArea::minimumSizeHint() const
{
    if (!widget())
        return QScrollArea::minimumSizeHint();
    const int width = widget()->minimumSizeHint().width() + 2 * frameWidth();
    return QSize(width, heightForWidth(width));
}

bool ShortcutBarArea::hasHeightForWidth() const
{
    return widget() != nullptr;
}

// The frame is taken off the width before the content is asked and added to its height afterwards;
// a width smaller than the frame counts as 0.
int ShortcutBarArea::heightForWidth(int width) const
{
    if (!widget())
        return QScrollArea::heightForWidth(width);
    const int frame = 2 * frameWidth();
    return widget()->heightForWidth(std::max(width - frame, 0)) + frame;
}

QWidget* ShortcutBarArea::beginRows(int spacing, int lineSpacing)
{
    // Deleting the content deletes the buttons and dividers made as its children, so both lists
    // have to be emptied with it or refreshTheme() would reach dead widgets. On the first build
    // there is nothing to take, and deleting null does nothing.
    delete takeWidget();
    m_buttons.clear();
    m_dividers.clear();
    auto* content = new QWidget;
    content->setObjectName(m_contentName);
    m_rows = new ShortcutRowLayout(content, spacing, lineSpacing);
    m_rows->setContentsMargins(14, 7, 14, 7);
    return content;
}

// The scroll area takes ownership of the content here.
void ShortcutBarArea::finishRows(QWidget* content)
{
    setWidget(content);
    refreshTheme();
    // A rebuild in another language may need more or fewer lines.
    updateGeometry();
}

void ShortcutBarArea::startRow()
{
    m_rows->startRow();
}

// Needs a beginRows() before it, as m_rows is null until then. The list serves lookup and colours,
// the layout the position.
void ShortcutBarArea::addButton(ShortcutButton* button)
{
    m_buttons.append(button);
    m_rows->addWidget(button);
}

void ShortcutBarArea::addDivider(QWidget* content)
{
    auto* soft = new SoftDivider(content);
    m_dividers.append(soft);
    m_rows->addDivider(soft);
}

void ShortcutBarArea::returnFocusToEditor() const
{
    if (m_focusEditor)
        m_focusEditor();
}

void ShortcutBarArea::refreshTheme()
{
    const InterfaceTheme theme = storedInterfaceTheme(m_defaults);
    for (ShortcutButton* button : m_buttons)
        button->setInterfaceTheme(theme);
    for (SoftDivider* divider : m_dividers)
        divider->setInterfaceTheme(theme);
    // The bar's opacity multiplies the surface's own: an alpha of 0.5 at 0.94 becomes 0.47.
    QColor surface = interfaceThemeSurfaceColor(theme, m_defaults);
    surface.setAlphaF(float(surface.alphaF() * m_surfaceOpacity));
    // The selectors name the two widgets, so the background does not spread to the buttons inside;
    // the colour is written with its alpha.
    setStyleSheet(QStringLiteral("QScrollArea#%1, QWidget#%2 { background: %3; }")
                      .arg(objectName(), m_contentName, surface.name(QColor::HexArgb)));
}

} // namespace lumaroo
