#pragma once

#include "ui/shortcuts/ShortcutBarArea.h"

#include <functional>

class QMenu;

namespace lumaroo {

class UserDefaults;
class WorkspaceAI;
class WorkspaceAnnouncements;
class WorkspaceAssets;
class WorkspaceCommands;
class WorkspaceEditorContent;
class WorkspaceFormattedEdits;
class WorkspaceFormatting;
class WorkspaceTabs;

// The two rows of formatting buttons under the editor pane's header: headings, inline formats, lists,
// quotes, code blocks and rules, each a call on the workspace. In a narrow pane a row goes on
// over a further line. The image button stands disabled while the workspace has no insert-image
// dialog; the screenshot button is live only while a tab is open, no capture runs and the workspace has a
// capture service; the review menu (whole-document reviews and commands, and the AI settings) only while a
// tab is open.
class MarkdownShortcutBar final : public ShortcutBarArea {
    Q_OBJECT
public:
    // What the buttons call, and what tells the bar to relabel itself or to follow the tabs and the capture.
    struct Components {
        WorkspaceTabs& tabs;
        WorkspaceEditorContent& editorContent;
        WorkspaceFormatting& formatting;
        WorkspaceFormattedEdits& formattedEdits;
        WorkspaceCommands& commands;
        WorkspaceAI& assistant;
        WorkspaceAssets& assets;
        WorkspaceAnnouncements& announcements;
        UserDefaults& defaults;
    };

    explicit MarkdownShortcutBar(Components components, QWidget* parent = nullptr);

    // What the review menu's settings item opens (the window is the application's, out of the views' reach).
    void setShowAISettingsWindow(std::function<void()> show);

private:
    void build();
    void quoteSelectedLines();
    void fillReviewMenu(QMenu* menu);
    void refreshSessionButtons();
    std::function<void(Components&)> insertImageAction() const;

    Components m_parts;
    std::function<void()> m_showAISettingsWindow;
};

} // namespace lumaroo
