#pragma once

#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace lumaroo {

class AppLocalization;

// The user's text for a failure of the pending-save journal, or of reading what it recorded: a
// journal error by its kind (the folder's path, or "Untitled" without one, where the text names
// it), text that is no UTF-8, and any other error by its own description. Any thread.
QString fileRecoveryErrorMessage(const std::exception_ptr& error, const std::optional<QUrl>& directory,
                                 const AppLocalization& localization);

} // namespace lumaroo
