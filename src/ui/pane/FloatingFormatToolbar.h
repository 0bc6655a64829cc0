#pragma once

#include "ai/prompts/AITextAction.h"
#include "document/buffer/DocumentTextRange.h"
#include "workspace/core/InterfaceTheme.h"

#include <QWidget>

#include <functional>

class QFrame;
class QScrollArea;
class QToolButton;

namespace lumaroo {

class DelayedTaskRunner;
class UserDefaults;
class WorkspaceAI;
class WorkspaceAnnouncements;
class WorkspaceCommands;
class WorkspaceEditorContent;
class WorkspaceFind;
class WorkspaceFormattedEdits;
class WorkspaceFormatting;
class WorkspaceStatus;
class WorkspaceTabs;

// The small bar that stands beside a selection in the source editor: bold, italic, strikethrough, inline
// code, link, image and quote for the range it was given, and a toggle for a panel of assistant actions.
// It always acts on that range, never on whatever the editor selects at the moment of the click, so a
// pointer that collapsed the selection on its way to the bar still formats what was chosen. The pane owns
// it and decides when it shows and where; it reports its hover and its panel back.
class FloatingFormatToolbar final : public QWidget {
    Q_OBJECT
public:
    // What the buttons and the assistant's actions call, and what the bar follows (the language, the theme).
    struct Components {
        WorkspaceTabs& tabs;
        WorkspaceEditorContent& editorContent;
        WorkspaceFind& find;
        WorkspaceFormatting& formatting;
        WorkspaceFormattedEdits& formattedEdits;
        WorkspaceCommands& commands;
        WorkspaceAI& assistant;
        WorkspaceStatus& status;
        WorkspaceAnnouncements& announcements;
        UserDefaults& defaults;
        DelayedTaskRunner& tasks;
    };

    explicit FloatingFormatToolbar(Components components, QWidget* parent = nullptr);
    ~FloatingFormatToolbar() override;

    void setSelection(DocumentTextRange range) { m_selection = range; }
    DocumentTextRange selection() const { return m_selection; }
    // A new token from the pane closes the panel.
    void setDismissToken(qint64 token);
    bool isAIActionPanelVisible() const { return m_panelVisible; }
    void setAIActionPanelVisible(bool visible);
    // Told whenever the panel opens or closes, and with false when the bar goes away.
    std::function<void(bool)> onAIActionPanelVisibilityChange;

    // The row and, while open, the panel, in this widget's coordinates: what a click may land on. The
    // widget itself is larger by the room its shadows take.
    QRect contentFrame() const;
    // Where the row's centre lies in this widget, for placing the row beside the selection.
    QPoint rowCentre() const;

    // The row's buttons by their help key, and the panel's action buttons by the action's identifier.
    QToolButton* button(const QString& helpKey) const;
    QToolButton* actionButton(const QString& actionID) const;
    QScrollArea* actionPanel() const { return m_panel; }

    // Re-reads which services are there (the image panel, the assistant); the theme is followed as it changes.
    void refresh();

signals:
    void hoverChanged(bool inside);
    void layoutChanged();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildRow();
    void buildPanel();
    void restyle();
    void runFormat(int kind);
    void runLink();
    void runImage();
    void runQuote();
    void trigger(const AITextAction& action);
    bool confirmActive();

    Components m_parts;
    DocumentTextRange m_selection{0, 0};
    qint64 m_dismissToken = 0;
    bool m_panelVisible = false;
    bool m_hovered = false;
    InterfaceTheme m_theme = InterfaceTheme::obsidianJade;
    QFrame* m_row = nullptr;
    QFrame* m_rowDivider = nullptr;
    QScrollArea* m_panel = nullptr;
    QList<QToolButton*> m_buttons;
    QList<QToolButton*> m_actions;
    QToolButton* m_aiToggle = nullptr;
    QToolButton* m_image = nullptr;
};

} // namespace lumaroo
