#pragma once

#include <QString>

#include <type_traits>

class QComboBox;

namespace lumaroo {

// Appends one row of a menu-style picker over a small enumeration: the case's title, tagged with the case's raw
// value, so that choosing the row gives back exactly that case whatever language the titles are in.
void addEnumPickerOption(QComboBox& picker, const QString& title, const QString& rawValue);

// Selects the row tagged with this raw value (none when no row has it) without announcing a choice, so that
// showing the stored value never writes it back.
void selectEnumPickerOption(QComboBox& picker, const QString& rawValue);

// The row of one case: `title` and `rawValue` are the enumeration's own functions of a case. The case alone decides
// their types, so an overloaded name such as `title` picks the overload of this enumeration.
template <typename Case>
void enumPickerOptionLabel(QComboBox& picker, Case value, std::type_identity_t<QString (*)(Case)> title,
                           std::type_identity_t<QString (*)(Case)> rawValue)
{
    addEnumPickerOption(picker, title(value), rawValue(value));
}

} // namespace lumaroo
