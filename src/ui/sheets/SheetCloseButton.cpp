/*
 * A flat close button that starts without tooltip, accessible name or icon: its owner calls
 * refreshTexts and setColor once at the start, and again when the language or the colours change.
 */
#include "ui/sheets/SheetCloseButton.h"

#include "platform/localization/Localization.h"
#include "platform/symbols/SymbolTable.h"

namespace lumaroo {

SheetCloseButton::SheetCloseButton(const QString& name, QWidget* parent) : QToolButton(parent)
{
    setObjectName(name);
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
}

void SheetCloseButton::refreshTexts()
{
    const QString close = localizedString(QStringLiteral("command.close"));
    setToolTip(close);
    setAccessibleName(close);
}

void SheetCloseButton::setColor(const QColor& color)
{
    setIcon(symbolIcon(QStringLiteral("xmark"), color));
}

} // namespace lumaroo
