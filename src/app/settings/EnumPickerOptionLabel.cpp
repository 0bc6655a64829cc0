/*
 * Keeps the raw value as a row's item data and finds rows by it, not by the title shown.
 */
#include "app/settings/EnumPickerOptionLabel.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace lumaroo {

void addEnumPickerOption(QComboBox& picker, const QString& title, const QString& rawValue)
{
    picker.addItem(title, rawValue);
}

void selectEnumPickerOption(QComboBox& picker, const QString& rawValue)
{
    const QSignalBlocker quiet(&picker);
    // findData gives -1 for an unknown value, and that index clears the selection.
    picker.setCurrentIndex(picker.findData(rawValue));
}

} // namespace lumaroo
