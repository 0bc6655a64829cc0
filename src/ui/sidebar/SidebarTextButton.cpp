#include "ui/sidebar/SidebarTextButton.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionButton>

namespace lumaroo {

namespace {

// The room a symbol takes beside the text, as the push button lays it out.
constexpr int symbolGap = 4;

} // namespace

SidebarTextButton::SidebarTextButton(const QString& title, const QString& help, QWidget* parent)
    : QPushButton(title, parent), m_title(title), m_help(help)
{
    setToolTip(help);
    // A push button's own policy never lets a layout give it less than its whole title.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SidebarTextButton::sizeAround(int textWidth) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const bool hasSymbol = !icon().isNull();
    const int width = textWidth + (hasSymbol ? iconSize().width() + symbolGap : 0);
    const int height = std::max(fontMetrics().height(), hasSymbol ? iconSize().height() : 0);
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(width, height), this);
}

QSize SidebarTextButton::sizeHint() const
{
    return sizeAround(fontMetrics().horizontalAdvance(m_title));
}

QSize SidebarTextButton::minimumSizeHint() const
{
    return sizeAround(fontMetrics().horizontalAdvance(QStringLiteral("Wm") + QChar(0x2026)));
}

void SidebarTextButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    fitTitle();
}

void SidebarTextButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitTitle();
}

void SidebarTextButton::fitTitle()
{
    // Measured around the whole title: the style widens a button around a very short text.
    const int whole = fontMetrics().horizontalAdvance(m_title);
    const int room = width() - (sizeAround(whole).width() - whole);
    const QString shown = fontMetrics().elidedText(m_title, Qt::ElideRight, std::max(0, room));
    if (shown != text())
        setText(shown);
    const QString tip = shown == m_title ? m_help : m_title + QLatin1Char('\n') + m_help;
    if (tip != toolTip())
        setToolTip(tip);
}

} // namespace lumaroo
