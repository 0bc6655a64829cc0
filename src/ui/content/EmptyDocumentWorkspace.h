#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace lumaroo {

class WorkspaceCommands;

// What the editor area shows while no document is open: an invitation to start a document, open one
// or a project folder, or try the sample.
class EmptyDocumentWorkspace final : public QWidget {
    Q_OBJECT
public:
    // New documents and the sample open through the workspace's own operations, which the host hands in.
    EmptyDocumentWorkspace(WorkspaceCommands& commands, std::function<void()> newDocument,
                           std::function<void()> openWelcomeSample, QWidget* parent = nullptr);

    QPushButton* newButton() const { return m_new; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* openProjectButton() const { return m_openProject; }
    QPushButton* sampleButton() const { return m_sample; }

private:
    QPushButton* m_new;
    QPushButton* m_open;
    QPushButton* m_openProject;
    QPushButton* m_sample;
};

} // namespace lumaroo
