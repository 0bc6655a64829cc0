#pragma once

#include "ui/pane/RecoveryNoticeBar.h"

namespace lumaroo {

class WorkspaceAnnouncements;
class WorkspaceEditorInputRecovery;

// The banner shown while an editor's lost input still waits to be acknowledged: a note and the button
// that opens the missing-input recovery sheet, the only way to it. It keeps nothing itself and takes no
// space while there is nothing to acknowledge.
class MissingInputRecoveryBar final : public RecoveryNoticeBar {
    Q_OBJECT
public:
    MissingInputRecoveryBar(WorkspaceEditorInputRecovery& recovery, WorkspaceAnnouncements& announcements,
                            QWidget* parent = nullptr);

    void refresh();

private:
    WorkspaceEditorInputRecovery& m_recovery;
};

} // namespace lumaroo
