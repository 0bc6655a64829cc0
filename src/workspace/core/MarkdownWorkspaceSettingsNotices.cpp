// What the user is told about the settings store itself: values that could not be read at launch,
// and writes that fail.

#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/MarkdownWorkspaceLaunchSteps.h"
#include "workspace/core/MarkdownWorkspaceTabSteps.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/recovery/FileRecoveryErrorMessage.h"

#include <QFileInfo>

namespace lumaroo {

void MarkdownWorkspace::LaunchSteps::watchSettingsStore()
{
    UserDefaults& defaults = m_workspace.m_services.defaults;
    // Queued when a timer thread wrote, so the status changes on the main thread.
    QObject::connect(&defaults, &UserDefaults::writeFailed, &m_workspace,
                     [this](int error) { reportSettingsWriteFailure(error); });
    if (const int error = defaults.lastWriteError(); error != 0)
        reportSettingsWriteFailure(error);

    // The store moved the file aside and kept what read, so the next launch finds a clean file and
    // says nothing: this is the one time to tell.
    // Named by file name: they sit beside the settings, and a whole path would not fit the status line.
    QStringList movedAside;
    for (const QString& path : defaults.movedAsideFiles())
        movedAside.append(QFileInfo(path).fileName());
    if (!movedAside.isEmpty())
        m_workspace.m_status->setStatusMessage(m_workspace.m_services.localization.localizedFormat(
            QStringLiteral("settings.unreadableValues"), {movedAside.join(QStringLiteral(", "))}));
}

void MarkdownWorkspace::LaunchSteps::reportSettingsWriteFailure(int error)
{
    m_workspace.m_status->setStatusMessage(m_workspace.m_services.localization.localizedFormat(
        QStringLiteral("status.settingsWriteFailed"),
        {fileSystemErrorReason(error, m_workspace.m_services.localization)}));
}

bool MarkdownWorkspace::TabSteps::settingsSavedOrQuitConfirmed()
{
    // The drafts of unsaved tabs live in the settings store, so a quit over a failed write would lose them
    // while saying all is well.
    while (!m_workspace.m_services.defaults.synchronize()) {
        Dialogs::Alert alert;
        alert.style = Dialogs::AlertStyle::warning;
        alert.message = localizedString(QStringLiteral("quit.settingsWriteFailed.title"));
        alert.informativeText = m_workspace.m_services.localization.localizedFormat(
            QStringLiteral("quit.settingsWriteFailed.message"),
            {fileSystemErrorReason(m_workspace.m_services.defaults.lastWriteError(),
                                   m_workspace.m_services.localization)});
        alert.buttons = {localizedString(QStringLiteral("button.cancel")),
                         localizedString(QStringLiteral("quit.settingsWriteFailed.retry")),
                         localizedString(QStringLiteral("quit.settingsWriteFailed.quit"))};
        switch (m_workspace.m_services.dialogs.runAlert(alert)) {
        case 1:
            continue;
        case 2:
            return true;
        default:
            return false;
        }
    }
    return true;
}

} // namespace lumaroo
