/*
 * Joins the shared notice bar to the registry of lost editor input. Announcements lead to a
 * refresh, which reads the registry again and shows or hides the bar; the button only raises the
 * registry's visibility flag.
 */
#include "ui/pane/MissingInputRecoveryBar.h"

#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/recovery/WorkspaceEditorInputRecovery.h"

#include <QLabel>
#include <QPushButton>

namespace lumaroo {

MissingInputRecoveryBar::MissingInputRecoveryBar(WorkspaceEditorInputRecovery& recovery,
                                                 WorkspaceAnnouncements& announcements, QWidget* parent)
    : RecoveryNoticeBar(QStringLiteral("missingInputRecoveryBar"), QStringLiteral("missingRecoveryBar"), parent),
      m_recovery(recovery)
{
    connect(openButton(), &QPushButton::clicked, this, [this] { m_recovery.setIsMissingInputRecoveryVisible(true); });

    // The registry's changes arrive as the workspace's general change.
    for (auto signal : {&WorkspaceAnnouncements::workspaceChanged, &WorkspaceAnnouncements::sessionsChanged,
                        &WorkspaceAnnouncements::languageChanged}) {
        // The braced list gives its signals one deduced type, so a signal with other parameters
        // needs its own connect.
        connect(&announcements, signal, this, &MissingInputRecoveryBar::refresh);
    }
    // Nothing need be announced after construction, so the starting state is read here.
    refresh();
}

// Looks the texts up on each call, which is how a language change reaches them.
void MissingInputRecoveryBar::refresh()
{
    message()->setText(localizedString(QStringLiteral("visual.recovery.missingTitle")));
    openButton()->setText(localizedString(QStringLiteral("visual.recovery.open")));
    setVisible(!m_recovery.missingInputRecoveryItems().isEmpty());
}

} // namespace lumaroo
