#pragma once

#include <QString>

namespace lumaroo {

// The text beside a settings slider: the value with two decimals when the step is below 1 and none
// otherwise, a space and the suffix ("1.72 x", "17 pt"), with "." as the decimal point in every language.
// A suffix equal to the text of "value.fullWidth" stands alone.
QString settingsValueText(const QString& suffix, double value, double step);

} // namespace lumaroo
