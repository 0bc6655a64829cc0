#include "ui/pane/ProjectedInputRecoveryBar.h"

#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace lumaroo {

ProjectedInputRecoveryBar::ProjectedInputRecoveryBar(WorkspaceProjectedRecovery& recovery,
                                                     WorkspaceEditorRoutes& routes,
                                                     WorkspaceAnnouncements& announcements, QWidget* parent)
    : RecoveryNoticeBar(QStringLiteral("projectedInputRecoveryBar"), QStringLiteral("projectedRecoveryBar"), parent),
      m_recovery(recovery), m_routes(routes), m_refreshTimer(new QTimer(this))
{
    connect(openButton(), &QPushButton::clicked, this, [this] { m_routes.openProjectedRecovery(); });

    // The store's lists announce through the recovery group; the editors' input with the general change. A visual
    // editor announces from inside its own input handling, before it knows whether an input method is composing:
    // the bar looks once that handling has ended, and once for a burst of changes.
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(0);
    connect(m_refreshTimer, &QTimer::timeout, this, &ProjectedInputRecoveryBar::refresh);
    for (auto signal : {&WorkspaceAnnouncements::recoveryChanged, &WorkspaceAnnouncements::workspaceChanged,
                        &WorkspaceAnnouncements::sessionsChanged, &WorkspaceAnnouncements::languageChanged}) {
        connect(&announcements, signal, m_refreshTimer, qOverload<>(&QTimer::start));
    }
    refresh();
}

void ProjectedInputRecoveryBar::refresh()
{
    message()->setText(localizedString(QStringLiteral("visual.recovery.banner")));
    openButton()->setText(localizedString(QStringLiteral("visual.recovery.open")));
    setVisible(m_recovery.hasPendingRecoveryInput());
}

} // namespace lumaroo
