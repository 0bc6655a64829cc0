#pragma once

#include <QString>

#include <exception>

namespace lumaroo {

// The plain description of a failure of the input-recovery stores, as the recovery sheet's message shows it: the
// error's own sentence, or an empty text for an error that carries none.
QString recoveryErrorDescription(const std::exception_ptr& error);

} // namespace lumaroo
