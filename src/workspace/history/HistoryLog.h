#pragma once

#include <QLoggingCategory>

namespace lumaroo {

// The history lines of the log go to "<application identifier>.history", so they can be switched on
// and found alone.
const QLoggingCategory& historyLog();

} // namespace lumaroo
