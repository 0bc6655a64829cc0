/*
 * Lays out the note and the button in one row and paints the tint behind them; texts, visibility
 * and the button's action are left to the derived bar.
 */
#include "ui/pane/RecoveryNoticeBar.h"

#include "ui/sheets/SheetTextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace lumaroo {

namespace {

// The desktop's orange, faint enough that the bar reads as a notice rather than an error.
const QColor barTint(255, 149, 0, 31);

} // namespace

RecoveryNoticeBar::RecoveryNoticeBar(const QString& name, const QString& part, QWidget* parent)
    : QWidget(parent), m_message(new QLabel(this)), m_open(new QPushButton(this))
{
    setObjectName(name);
    m_message->setObjectName(part + QStringLiteral(".message"));
    // Plain text keeps markup characters in a note from being interpreted.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(sheetFont(SheetTextStyle::callout, m_message->font()));
    m_open->setObjectName(part + QStringLiteral(".open"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->addWidget(m_message);
    row->addStretch(1);
    row->addWidget(m_open);
}

void RecoveryNoticeBar::paintEvent(QPaintEvent* event)
{
    // The painter is a temporary, so painting has ended before the base class handles the event.
    // At alpha 31 of 255, about 12 percent, the window's background shows through.
    QPainter(this).fillRect(rect(), barTint);
    QWidget::paintEvent(event);
}

} // namespace lumaroo
