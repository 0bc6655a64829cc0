/*
 * Builds a labelled slider with a two-button stepper and keeps both in step with a value that
 * lives outside the widget, behind the binding's get and set. The slider works in whole positions
 * counted from the lower bound, and valueAt and positionOf convert between positions and values.
 * Slider moves and button clicks meet in write, which sets the value and then has refresh read it
 * back. Nothing here watches the binding, so code that changes the value elsewhere has to call
 * refresh itself.
 */
#include "app/settings/SettingsSliderBlock.h"

#include "app/settings/SettingsValueText.h"
#include "platform/localization/Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace lumaroo {

SettingsSliderBlock::SettingsSliderBlock(const QString& labelKey, Binding binding, Range range, Suffix suffix,
                                         QWidget* parent)
    : QWidget(parent), m_binding(std::move(binding)), m_range(range), m_suffix(std::move(suffix))
{
    setObjectName(labelKey);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);

    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel(localizedString(labelKey), this));
    header->addStretch();
    m_valueLabel = new QLabel(this);
    m_valueLabel->setObjectName(QStringLiteral("valueText"));
    QFont caption = m_valueLabel->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    caption.setStyleHint(QFont::Monospace);
    m_valueLabel->setFont(caption);
    // A role, not a colour taken now, so the value follows a later theme.
    m_valueLabel->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(m_valueLabel);
    column->addLayout(header);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    m_slider = new QSlider(Qt::Horizontal, this);
    // The slider counts steps, not values: a range of 0.5 to 2 in steps of 0.05 gives positions 0
    // to 30.
    m_slider->setRange(0, positionOf(m_range.upper));
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    controls->addWidget(m_slider, 1);

    auto* stepper = new QWidget(this);
    stepper->setObjectName(QStringLiteral("stepper"));
    stepper->setFixedWidth(stepperWidth);
    auto* stepperLayout = new QHBoxLayout(stepper);
    stepperLayout->setContentsMargins(0, 0, 0, 0);
    stepperLayout->setSpacing(0);
    m_down = new QToolButton(stepper);
    m_down->setArrowType(Qt::DownArrow);
    m_down->setAutoRepeat(true);
    m_up = new QToolButton(stepper);
    m_up->setArrowType(Qt::UpArrow);
    m_up->setAutoRepeat(true);
    stepperLayout->addWidget(m_down);
    stepperLayout->addWidget(m_up);
    controls->addWidget(stepper);
    column->addLayout(controls);

    connect(m_slider, &QSlider::valueChanged, this, [this](int position) { write(valueAt(position)); });
    connect(m_down, &QToolButton::clicked, this, &SettingsSliderBlock::stepDown);
    connect(m_up, &QToolButton::clicked, this, &SettingsSliderBlock::stepUp);
    // Comes last because it uses the slider, the label and both buttons; it also calls the
    // binding's get and the suffix during construction.
    refresh();
}

double SettingsSliderBlock::valueAt(int position) const
{
    // The result is rounded to hundredths, so a step finer than 0.01 would give neighbouring
    // positions the same value.
    const double raw = m_range.lower + position * m_range.step;
    return std::round(raw * 100.0) / 100.0;
}

int SettingsSliderBlock::positionOf(double value) const
{
    // A value outside the range lands on the nearer end, any other on the nearest step: with a
    // lower bound of 1 and a step of 0.05, 1.72 is 14.4 steps up and gives position 14. The step
    // must not be zero.
    const double clamped = std::clamp(value, m_range.lower, m_range.upper);
    return static_cast<int>(std::lround((clamped - m_range.lower) / m_range.step));
}

void SettingsSliderBlock::write(double value)
{
    m_binding.set(value);
    // Reads the value back through get, so the controls show what the binding holds after the set.
    refresh();
}

void SettingsSliderBlock::stepUp()
{
    // Steps from the bound value's nearest position, so a value between steps joins the grid: 1.72
    // at position 14 goes to position 15, which is 1.75.
    write(valueAt(qMin(positionOf(m_binding.get()) + 1, m_slider->maximum())));
}

void SettingsSliderBlock::stepDown()
{
    write(valueAt(qMax(positionOf(m_binding.get()) - 1, 0)));
}

void SettingsSliderBlock::refresh()
{
    const double value = m_binding.get();
    // Without the blocker, setValue would emit valueChanged and write would replace a bound value
    // lying between steps with the rounded one.
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(positionOf(value));
    m_valueLabel->setText(settingsValueText(m_suffix(value), value, m_range.step));
    m_down->setEnabled(value > m_range.lower);
    m_up->setEnabled(value < m_range.upper);
}

QString SettingsSliderBlock::valueText() const
{
    return m_valueLabel->text();
}

} // namespace lumaroo
