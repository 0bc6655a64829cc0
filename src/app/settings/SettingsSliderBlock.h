#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QSlider;
class QToolButton;

namespace lumaroo {

// A labelled value of the settings window: the label and the value text above a slider and a stepper
// that both write the same value, on a closed range in fixed steps.
class SettingsSliderBlock final : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<double()> get;
        std::function<void(double)> set;
    };
    struct Range {
        double lower = 0;
        double upper = 1;
        double step = 1;
    };
    // The suffix may depend on the value (the maximum width reads "px" or the full-width text).
    using Suffix = std::function<QString(double)>;

    static constexpr int stepperWidth = 48;

    SettingsSliderBlock(const QString& labelKey, Binding binding, Range range, Suffix suffix,
                        QWidget* parent = nullptr);

    // Shows the bound value again.
    void refresh();

    QSlider* slider() const { return m_slider; }
    QString valueText() const;
    // The stepper's buttons, as a person presses them.
    void stepUp();
    void stepDown();

private:
    // The value at a slider position, rounded to the step's decimals so that steps of 0.05 stay exact.
    double valueAt(int position) const;
    int positionOf(double value) const;
    void write(double value);

    Binding m_binding;
    Range m_range;
    Suffix m_suffix;
    QLabel* m_valueLabel;
    QSlider* m_slider;
    QToolButton* m_down;
    QToolButton* m_up;
};

} // namespace lumaroo
