/*
 * Builds one of three alerts from the kind of failure and the number of files still to open, then
 * turns the index of the pressed button into an answer. The order of each button list therefore
 * fixes what index 0 means.
 */
#include "workspace/files/OpenSelectionRetry.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/files/MarkdownFileExtensions.h"

namespace lumaroo {

OpenSelectionRetry::Answer OpenSelectionRetry::ask(Dialogs& dialogs, const AppLocalization& localization,
                                                   const QUrl& file, const OpenFailure& failure,
                                                   qsizetype unopenedAfter)
{
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::warning;
    alert.message = localizedString(QStringLiteral("open.selection.retry.title"));
    const QString stop = localizedString(QStringLiteral("open.selection.retry.cancel"));

    if (failure.kind == OpenFailure::Kind::passing) {
        // The failed file counts as unopened too: with two files after it the message says 3.
        alert.informativeText = localization.localizedFormat(QStringLiteral("open.selection.retry.message"),
                                                             {qlonglong(unopenedAfter + 1), failure.message});
        alert.buttons = {localizedString(QStringLiteral("open.selection.retry.confirm")), stop};
        return dialogs.runAlert(alert) == 0 ? Answer::tryAgain : Answer::stop;
    }

    const QString name = lastPathComponent(file);
    // Nothing is left to skip to, so there is one button and its result is not looked at.
    if (unopenedAfter == 0) {
        alert.informativeText =
            localization.localizedFormat(QStringLiteral("open.selection.refused.message"), {name, failure.message});
        alert.buttons = {localizedString(QStringLiteral("open.selection.refused.dismiss"))};
        dialogs.runAlert(alert);
        return Answer::stop;
    }
    // Here the count leaves out the refused file, since skipping goes on with just the ones after
    // it.
    alert.informativeText = localization.localizedFormat(QStringLiteral("open.selection.skip.message"),
                                                         {qlonglong(unopenedAfter), name, failure.message});
    alert.buttons = {localizedString(QStringLiteral("open.selection.skip.confirm")), stop};
    // Any result but the first button, a closed dialog included, ends the selection.
    return dialogs.runAlert(alert) == 0 ? Answer::skip : Answer::stop;
}

} // namespace lumaroo
