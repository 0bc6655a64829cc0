/*
 * Small helpers for the workspace: opt-in timing lines, a defaults read with a fallback,
 * construction of the pending-save journal, a checkpoint test and two questions to the user.
 * Defaults, clock and dialogs come from the caller. PerformanceTrace keeps references to its
 * defaults and clock, so both must outlive it.
 */
#include "workspace/core/WorkspaceUtilities.h"

#include "document/editing/MarkdownEditingCheckpoint.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "platform/app/ApplicationLog.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/core/AppLocalization.h"

#include <QFileInfo>

namespace lumaroo {

bool PerformanceTrace::isEnabled() const
{
    // The comparison is exact: "true" does not switch tracing on here, and the answer then rests
    // on the user default.
    if (m_environment.value(QStringLiteral("LMKD_PERFORMANCE_TRACE")) == QLatin1String("1"))
        return true;
    return m_defaults.boolean(QStringLiteral("LumarooPerformanceDiagnosticsEnabled")).value_or(false);
}

std::optional<QString> PerformanceTrace::log(const QDateTime& start, const QString& label,
                                             double thresholdSeconds) const
{
    // Milliseconds as seconds: a start 250 ms ago gives 0.25, which meets a threshold of 0.25 and
    // is printed as 250.0 ms.
    const double elapsed = double(start.msecsTo(m_clock.now())) / 1000.0;
    if (!isEnabled() || elapsed < thresholdSeconds)
        return std::nullopt;
    // Both values go in with one arg call, so a "%2" inside the label is left alone.
    const QString line = QStringLiteral("[LumarooPerf] %1 %2 ms").arg(label, QString::number(elapsed * 1000.0, 'f', 1));
    qCInfo(applicationLog).noquote() << line;
    return line;
}

double defaultsDouble(const UserDefaults& defaults, const QString& key, double fallback)
{
    // Presence is tested first, so a stored 0 is not mistaken for a missing value.
    if (!defaults.contains(key))
        return fallback;
    return defaults.doubleValue(key);
}

MarkdownPendingSaveJournal makePendingSaveJournal()
{
    return MarkdownPendingSaveJournal(
        MarkdownPendingSaveJournal::defaultDirectory(), MarkdownPendingSaveJournal::defaultMaximumRecordBytes,
        MarkdownPendingSaveJournal::defaultMaximumStorageBytes, MarkdownPendingSaveJournal::defaultMaximumEntries);
}

bool checkpointMatchesSavedFile(const MarkdownEditingCheckpoint& checkpoint)
{
    // The source file is required as well as equal contents: a document without one has no file to
    // match, even when its current and saved contents agree.
    return checkpoint.sourceURL.has_value() && checkpoint.current == checkpoint.saved && !checkpoint.hadPendingSave &&
           !checkpoint.needsDiskReconciliation;
}

std::optional<QString> promptForProjectItemName(Dialogs& dialogs, const QString& message,
                                                const QString& informativeText, const QString& initialName)
{
    Dialogs::TextPrompt prompt;
    prompt.message = message;
    prompt.informativeText = informativeText;
    prompt.initialText = initialName;
    // The order fixes the answer's index: 0 is create, which the test below relies on.
    prompt.buttons = {localizedString(QStringLiteral("command.create")),
                      localizedString(QStringLiteral("command.cancel"))};
    const Dialogs::TextPromptAnswer answer = dialogs.runTextPrompt(prompt);
    if (answer.button != 0)
        return std::nullopt;
    QString name = answer.text;
    for (const QChar c : QStringView(u"/\\:?%*|\"<>"))
        name.replace(c, u'-');
    name = name.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

bool confirmDeleteProjectItem(Dialogs& dialogs, const QUrl& item, const AppLocalization& localization)
{
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::warning;
    alert.message = localizedString(QStringLiteral("alert.deleteProjectItem.title"));
    alert.informativeText = localization.localizedFormat(QStringLiteral("alert.deleteProjectItem.message"),
                                                         {QFileInfo(item.path()).fileName()});
    alert.buttons = {localizedString(QStringLiteral("alert.deleteProjectItem.delete")),
                     localizedString(QStringLiteral("command.cancel"))};
    // Only index 0, the delete button, confirms; every other result counts as a no.
    return dialogs.runAlert(alert) == 0;
}

} // namespace lumaroo
