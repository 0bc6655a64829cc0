#pragma once

#include "ui/shortcuts/ShortcutBarArea.h"

namespace lumaroo {

class AppLocalization;
class UserDefaults;
class WorkspaceAnnouncements;
class WorkspaceCommands;
class WorkspaceDocumentSaves;
class WorkspaceEditing;
class WorkspaceExport;
class WorkspaceFind;
class WorkspaceTabs;

// The row of file and editing commands the editor pane can show under its header: new, open, save, save as,
// a PDF of the active document, close, then undo, redo and find. Each is one call on the workspace; all but
// new and open stand disabled while no tab is open. In a narrow pane the row goes on over a further
// line.
class WorkflowShortcutBar final : public ShortcutBarArea {
    Q_OBJECT
public:
    // What the buttons call, and what tells the bar to relabel itself or to follow the tab list.
    struct Components {
        WorkspaceTabs& tabs;
        WorkspaceCommands& commands;
        WorkspaceDocumentSaves& documentSaves;
        WorkspaceExport& exporting;
        WorkspaceEditing& editing;
        WorkspaceFind& find;
        WorkspaceAnnouncements& announcements;
        UserDefaults& defaults;
        AppLocalization& localization;
    };

    explicit WorkflowShortcutBar(Components components, QWidget* parent = nullptr);

private:
    void build();
    void refreshEnabled();

    Components m_parts;
    QList<ShortcutButton*> m_needTab;
};

} // namespace lumaroo
