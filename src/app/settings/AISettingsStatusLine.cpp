/*
 * Switches one row between three states, hidden, busy and showing an outcome, by changing the
 * visibility of the bar and of the row and refilling the one label. No field records the state:
 * isBusy(), text() and symbol() read it back from the widgets' hidden flags.
 */
#include "app/settings/AISettingsStatusLine.h"

#include "ui/ai/AISymbolLabel.h"

#include <QHBoxLayout>
#include <QProgressBar>

namespace lumaroo {

AISettingsStatusLine::AISettingsStatusLine(QWidget* parent)
    : QWidget(parent), m_progress(new QProgressBar(this)), m_label(new AISymbolLabel(QString(), QString(), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_progress->setObjectName(QStringLiteral("progress"));
    // No range: the bar runs without a known end, the small busy indicator of a running action.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(40, 8);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setWordWrap(true);
    m_label->setSelectable(true);
    row->addWidget(m_progress, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1);
    // Starts idle; otherwise the endless bar would appear together with the parent.
    showNothing();
}

void AISettingsStatusLine::showNothing()
{
    m_progress->setVisible(false);
    m_label->setText(QString());
    m_label->setSymbol(QString());
    setVisible(false);
}

void AISettingsStatusLine::showBusy(const QString& text, const QColor& color)
{
    m_progress->setVisible(true);
    // Drops the symbol of an earlier outcome.
    m_label->setSymbol(QString());
    m_label->setText(text);
    m_label->setColor(color);
    setVisible(true);
}

void AISettingsStatusLine::showOutcome(const QString& symbol, const QString& text, const QColor& color)
{
    m_progress->setVisible(false);
    m_label->setSymbol(symbol);
    m_label->setText(text);
    m_label->setColor(color);
    setVisible(true);
}

void AISettingsStatusLine::setTextFont(const QFont& font)
{
    m_label->setTextFont(font);
}

bool AISettingsStatusLine::isBusy() const
{
    // isHidden() tells whether a widget was itself hidden, not whether it is on screen, so the
    // answer also holds while the settings window is closed.
    return !isHidden() && !m_progress->isHidden();
}

QString AISettingsStatusLine::text() const
{
    return isHidden() ? QString() : m_label->text();
}

QString AISettingsStatusLine::symbol() const
{
    return isHidden() ? QString() : m_label->symbol();
}

QColor AISettingsStatusLine::color() const
{
    // Not masked while the row is hidden: showNothing() leaves the last colour in the label.
    return m_label->color();
}

} // namespace lumaroo
