#pragma once

#include <QLoggingCategory>

namespace lumaroo {

// The application's log category, named after its identifier (BuildSettings), so that its lines
// can be switched on and found by that name.
const QLoggingCategory& applicationLog();

} // namespace lumaroo
