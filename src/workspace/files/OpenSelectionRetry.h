#pragma once

#include "workspace/files/OpenFailure.h"

#include <QUrl>

namespace lumaroo {

class AppLocalization;
class Dialogs;

// The question after a file of a chosen selection could not be opened. Only what can help is offered: a
// passing failure may go away, so the file can be tried again; a lasting one cannot, so the file can only
// be skipped for the files after it, and the last file's refusal is just explained.
struct OpenSelectionRetry {
    enum class Answer { tryAgain, skip, stop };

    // `unopenedAfter` counts the files of the selection after `file` that are not open yet.
    static Answer ask(Dialogs& dialogs, const AppLocalization& localization, const QUrl& file,
                      const OpenFailure& failure, qsizetype unopenedAfter);
};

} // namespace lumaroo
