/*
 * Builds the plain labels, buttons and palettes that sheets share. The two makers return widgets
 * owned by the given parent, still without text. The colour helpers work on a copy of a palette:
 * setSheetTextColor puts it back on the widget, while prominentButtonPalette leaves that to its
 * caller.
 */
#include "ui/sheets/SheetWidgets.h"

#include <QLabel>
#include <QPushButton>

#include <cmath>

namespace lumaroo {

QLabel* sheetPlainLabel(QWidget* parent, const QString& name, bool wraps)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    return label;
}

QPushButton* sheetButton(QWidget* parent, const QString& name)
{
    auto* push = new QPushButton(parent);
    push->setObjectName(name);
    // Push buttons inside a dialog are auto-default unless told otherwise, and Return would press
    // the focused one.
    push->setAutoDefault(false);
    push->setDefault(false);
    return push;
}

void setSheetTextColor(QWidget* widget, const QColor& color, bool includingDisabled)
{
    QPalette colors = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        if (group == QPalette::Disabled && !includingDisabled)
            continue;
        // Labels draw with WindowText and entry fields with Text, so both roles are set.
        colors.setColor(group, QPalette::WindowText, color);
        colors.setColor(group, QPalette::Text, color);
    }
    widget->setPalette(colors);
}

QPalette prominentButtonPalette(QPalette base, const QColor& tint)
{
    // Relative luminance: above about 0.4 black reads better on the tint than white does.
    const auto linear = [](double channel) {
        // Undoes the sRGB curve, since luminance is a weighted sum of linear light.
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const double luminance =
        0.2126 * linear(tint.redF()) + 0.7152 * linear(tint.greenF()) + 0.0722 * linear(tint.blueF());
    // Pure green gives 0.7152 and a black title, pure blue 0.0722 and a white one.
    const QColor title = luminance > 0.4 ? QColor(Qt::black) : QColor(Qt::white);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        base.setColor(group, QPalette::Button, tint);
        base.setColor(group, QPalette::ButtonText, title);
    }
    QColor dimTint = tint;
    // Scales the tint's own alpha instead of replacing it: 0.5 becomes 0.2.
    dimTint.setAlphaF(tint.alphaF() * 0.4);
    QColor dimTitle = title;
    dimTitle.setAlphaF(0.7);
    base.setColor(QPalette::Disabled, QPalette::Button, dimTint);
    base.setColor(QPalette::Disabled, QPalette::ButtonText, dimTitle);
    return base;
}

} // namespace lumaroo
