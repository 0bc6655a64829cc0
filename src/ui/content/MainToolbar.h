#pragma once

#include <QToolBar>

class QAction;

namespace lumaroo {

class ContentView;
class MarkdownWorkspace;

// The main window's toolbar: the sidebar button, the file commands, the appearance, publishing and export
// menus, the command palette and the preview pane button. A button whose command this build does not
// carry yet is shown disabled rather than left out, so the toolbar keeps its shape.
class MainToolbar final : public QToolBar {
    Q_OBJECT
public:
    MainToolbar(MarkdownWorkspace& workspace, ContentView& content, QWidget* parent = nullptr);

    QAction* action(const QString& key) const;

private:
    void build();
    void refresh();
    QAction* add(const QString& key, const QString& accessibleKey, const QString& helpKey);
    // In the compact layout the other pane; otherwise the preview beside the editor on or off.
    void togglePreviewPane();

    MarkdownWorkspace& m_workspace;
    ContentView& m_content;
};

} // namespace lumaroo
