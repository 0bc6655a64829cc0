/*
 * Shows a one-line message that is shortened in the middle when the label is too narrow for it. A
 * single width test, isElided, decides both how the text is painted and whether the tool tip
 * includes it, so the two follow the same rule. The tip is rebuilt by setHelp and by a resize.
 */
#include "ui/status/StatusMessageLabel.h"

#include <QPainter>
#include <QStyle>

namespace lumaroo {

StatusMessageLabel::StatusMessageLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

bool StatusMessageLabel::isElided() const
{
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

void StatusMessageLabel::setHelp(const QString& help)
{
    m_help = help;
    refreshToolTip();
}

QSize StatusMessageLabel::minimumSizeHint() const
{
    // A message gives way before the counts and the cursor do.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")), QLabel::minimumSizeHint().height());
}

void StatusMessageLabel::paintEvent(QPaintEvent* event)
{
    if (!isElided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
    style()->drawItemText(&painter, area, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown,
                          foregroundRole());
}

void StatusMessageLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refreshToolTip();
}

void StatusMessageLabel::refreshToolTip()
{
    QString tip = m_help;
    // Cut text "abc" with help "h" gives "h", a line break and "abc"; without help the tip is just
    // the text, and help equal to the text is not doubled.
    if (isElided() && m_help != text())
        tip = m_help.isEmpty() ? text() : m_help + QLatin1Char('\n') + text();
    if (toolTip() != tip)
        setToolTip(tip);
}

} // namespace lumaroo
