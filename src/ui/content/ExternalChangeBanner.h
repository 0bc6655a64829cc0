#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace lumaroo {

class Clock;
class WorkspaceExternalChanges;
class WorkspaceStatus;
class WorkspaceTabs;

// The question across the top of the window when another program changed the active tab's file: load
// the version on disk, keep the text here, or save it over the file. Each choice is dated with the
// workspace's clock. The content view shows the banner only while the prompt names the active tab.
class ExternalChangeBanner final : public QWidget {
    Q_OBJECT
public:
    ExternalChangeBanner(WorkspaceExternalChanges& externalChanges, const Clock& clock, QWidget* parent = nullptr);

    // Whether the workspace asks about a file changed elsewhere, and that file is the active tab's.
    static bool isPresented(const WorkspaceStatus& status, const WorkspaceTabs& tabs);

    QLabel* promptLabel() const { return m_prompt; }
    QPushButton* loadExternalButton() const { return m_loadExternal; }
    QPushButton* keepMineButton() const { return m_keepMine; }
    QPushButton* saveMineButton() const { return m_saveMine; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorkspaceExternalChanges& m_externalChanges;
    const Clock& m_clock;
    QLabel* m_prompt;
    QPushButton* m_loadExternal;
    QPushButton* m_keepMine;
    QPushButton* m_saveMine;
};

} // namespace lumaroo
