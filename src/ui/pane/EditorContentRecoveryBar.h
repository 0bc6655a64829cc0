#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace lumaroo {

class WorkspaceAnnouncements;
class WorkspaceEditorInputRecovery;

// The thin bar that shows only while an editor has gone away holding text the workspace never
// confirmed: a note with a button that opens that text as new tabs, and a menu that puts each
// recovery copy on the clipboard. It keeps nothing itself and follows the workspace's recovery data.
class EditorContentRecoveryBar final : public QWidget {
    Q_OBJECT
public:
    EditorContentRecoveryBar(WorkspaceEditorInputRecovery& recovery, WorkspaceAnnouncements& announcements,
                             QWidget* parent = nullptr);

    void refresh();

    QLabel* message() const { return m_message; }
    QPushButton* recoverButton() const { return m_recover; }
    QToolButton* copyMenuButton() const { return m_copies; }

private:
    WorkspaceEditorInputRecovery& m_recovery;
    QLabel* m_message;
    QPushButton* m_recover;
    QToolButton* m_copies;
};

} // namespace lumaroo
