#pragma once

#include "ui/pane/RecoveryNoticeBar.h"

namespace lumaroo {

class MarkdownWorkspace;

// The banner shown while an editor's lost input still waits to be acknowledged: a note and the button
// that opens the missing-input recovery sheet, the only way to it. It keeps nothing itself and takes no
// space while there is nothing to acknowledge.
class MissingInputRecoveryBar final : public RecoveryNoticeBar {
    Q_OBJECT
public:
    explicit MissingInputRecoveryBar(MarkdownWorkspace& workspace, QWidget* parent = nullptr);

    void refresh();

private:
    MarkdownWorkspace& m_workspace;
};

} // namespace lumaroo
