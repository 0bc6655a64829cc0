#pragma once

#include "ui/pane/RecoveryNoticeBar.h"
class QTimer;

namespace lumaroo {

class WorkspaceAnnouncements;
class WorkspaceEditorRoutes;
class WorkspaceProjectedRecovery;

// The banner shown while editor input that never reached its document waits for the user (saved recovery
// records, retained or detached input, a visual editor's unconfirmed input, unreadable store files): a note and
// the button that opens the projected-input recovery sheet. An input method still composing does not count on
// its own. It keeps nothing itself and takes no space while there is nothing pending.
class ProjectedInputRecoveryBar final : public RecoveryNoticeBar {
    Q_OBJECT
public:
    ProjectedInputRecoveryBar(WorkspaceProjectedRecovery& recovery, WorkspaceEditorRoutes& routes,
                              WorkspaceAnnouncements& announcements, QWidget* parent = nullptr);

    void refresh();

private:
    WorkspaceProjectedRecovery& m_recovery;
    WorkspaceEditorRoutes& m_routes;
    QTimer* m_refreshTimer;
};

} // namespace lumaroo
