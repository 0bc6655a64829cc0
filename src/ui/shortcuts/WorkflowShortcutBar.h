#pragma once

#include "ui/shortcuts/ShortcutBarArea.h"

namespace lumaroo {

class MarkdownWorkspace;

// The row of file and editing commands the editor pane can show under its header: new, open, save, save as,
// a PDF of the active document, close, then undo, redo and find. Each is one call on the workspace; all but
// new and open stand disabled while no tab is open. In a narrow pane the row goes on over a further
// line.
class WorkflowShortcutBar final : public ShortcutBarArea {
    Q_OBJECT
public:
    explicit WorkflowShortcutBar(MarkdownWorkspace& workspace, QWidget* parent = nullptr);

private:
    void build();
    void refreshEnabled();

    MarkdownWorkspace& m_workspace;
    QList<ShortcutButton*> m_needTab;
};

} // namespace lumaroo
