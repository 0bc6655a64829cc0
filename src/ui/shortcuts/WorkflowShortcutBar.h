#pragma once

#include <QScrollArea>

namespace lumaroo {

class MarkdownWorkspace;
class ShortcutButton;
class SoftDivider;

// The row of file and editing commands the editor pane can show under its header: new, open, save, save as,
// a PDF of the active document, close, then undo, redo and find. Each is one call on the workspace; all but
// new and open stand disabled while no tab is open. The row keeps its width and scrolls sideways in a
// narrow pane.
class WorkflowShortcutBar final : public QScrollArea {
    Q_OBJECT
public:
    explicit WorkflowShortcutBar(MarkdownWorkspace& workspace, QWidget* parent = nullptr);

    // The button whose title is the localisation key, for the views and tests that look one up.
    ShortcutButton* button(const QString& titleKey) const;
    QList<ShortcutButton*> buttons() const { return m_buttons; }

private:
    void build();
    void refreshTheme();
    void refreshEnabled();

    MarkdownWorkspace& m_workspace;
    QList<ShortcutButton*> m_buttons;
    QList<ShortcutButton*> m_needTab;
    QList<SoftDivider*> m_dividers;
};

} // namespace lumaroo
