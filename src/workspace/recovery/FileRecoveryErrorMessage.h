#pragma once

#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace lumaroo {

class AppLocalization;
class FileSystemError;

// The user's sentence for a failure around recovery records and document reads: the journal's own
// refusals by their kind, text that is not UTF-8, file-system failures by their reason, and any
// other error by its own description. The directory, when given, is named in the texts about the
// journal folder.
QString fileRecoveryErrorMessage(const std::exception_ptr& error, const std::optional<QUrl>& directory,
                                 const AppLocalization& localization);

// Why a system call on a file failed (an errno), in the interface language: a full disk, a refused
// permission, a missing file, or the system's own description inside a translated sentence.
QString fileSystemErrorReason(int errorNumber, const AppLocalization& localization);

// Why a file could not be used as a document, in the interface language, without naming it (the
// sentence around it does): not a regular file, too large, or the failing call's reason.
QString fileErrorReason(const FileSystemError& error, const AppLocalization& localization);

} // namespace lumaroo
