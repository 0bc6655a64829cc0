#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace lumaroo {

class MarkdownWorkspace;

// The line at the bottom of the window: the document history button, the file recovery and autosave
// troubles while there are any, the active tab's save state with the latest message, the document's
// folder, the word count and reading time, the cursor (which opens the go-to-line prompt) and the
// version. It reads only what the workspace already holds, so a keystroke costs a few label updates.
class StatusBar final : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(MarkdownWorkspace& workspace, QWidget* parent = nullptr);

    // The latest status message, and the save-state mark before it.
    QLabel* messageLabel() const { return m_message; }
    QLabel* saveStateMark() const { return m_saveStateMark; }

private:
    void refresh();

    MarkdownWorkspace& m_workspace;
    QLabel* m_saveStateMark;
    QLabel* m_message;
};

} // namespace lumaroo
