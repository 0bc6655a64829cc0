#include "ui/pane/MissingInputRecoveryBar.h"

#include "platform/localization/Localization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/recovery/WorkspaceEditorInputRecovery.h"

#include <QLabel>
#include <QPushButton>

namespace lumaroo {

MissingInputRecoveryBar::MissingInputRecoveryBar(MarkdownWorkspace& workspace, QWidget* parent)
    : RecoveryNoticeBar(QStringLiteral("missingInputRecoveryBar"), QStringLiteral("missingRecoveryBar"), parent),
      m_workspace(workspace)
{
    connect(openButton(), &QPushButton::clicked, &m_workspace,
            [this] { m_workspace.editorInputRecovery().setIsMissingInputRecoveryVisible(true); });

    // The registry's changes arrive as the workspace's general change.
    for (auto signal : {&WorkspaceAnnouncements::workspaceChanged, &WorkspaceAnnouncements::sessionsChanged,
                        &WorkspaceAnnouncements::languageChanged}) {
        connect(&m_workspace.announcements(), signal, this, &MissingInputRecoveryBar::refresh);
    }
    refresh();
}

void MissingInputRecoveryBar::refresh()
{
    message()->setText(localizedString(QStringLiteral("visual.recovery.missingTitle")));
    openButton()->setText(localizedString(QStringLiteral("visual.recovery.open")));
    setVisible(!m_workspace.editorInputRecovery().missingInputRecoveryItems().isEmpty());
}

} // namespace lumaroo
