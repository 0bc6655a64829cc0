#pragma once

#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace lumaroo {

class AppLocalization;

// The user's sentence for a failure around recovery records and document reads: the journal's own
// refusals by their kind, text that is not UTF-8, and any other error by its own description. The
// directory, when given, is named in the texts about the journal folder.
QString fileRecoveryErrorMessage(const std::exception_ptr& error, const std::optional<QUrl>& directory,
                                 const AppLocalization& localization);

} // namespace lumaroo
