#include "ui/sheets/SheetWidgets.h"

#include <QLabel>

namespace lumaroo {

QLabel* sheetPlainLabel(QWidget* parent, const QString& name, bool wraps)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    return label;
}

void setSheetTextColor(QWidget* widget, const QColor& color, bool includingDisabled)
{
    QPalette colors = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        if (group == QPalette::Disabled && !includingDisabled)
            continue;
        colors.setColor(group, QPalette::WindowText, color);
        colors.setColor(group, QPalette::Text, color);
    }
    widget->setPalette(colors);
}

} // namespace lumaroo
