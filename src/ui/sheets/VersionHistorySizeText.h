#pragma once

#include <QString>

namespace lumaroo {

class AppLocalization;

// A version's size as its row shows it: for a chosen language the plain count and that language's word for
// bytes, the same however the system groups digits; for the system language the locale's own file size
// text ("1.23 kB").
QString versionHistorySizeText(qint64 byteCount, const AppLocalization& localization);

} // namespace lumaroo
