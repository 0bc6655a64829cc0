#pragma once

#include <QScrollArea>

#include <functional>

class QBoxLayout;

namespace lumaroo {

class MarkdownWorkspace;
class ShortcutButton;
class SoftDivider;

// What the pane's shortcut bars share: a frameless area whose rows keep their width and scroll sideways
// without a bar in a narrow pane, the buttons and dividers it holds, and their colours, which follow the
// interface theme on the theme's surface at the bar's own opacity.
class ShortcutBarArea : public QScrollArea {
    Q_OBJECT
public:
    // The button whose name is its title key (or its title when it has none), for the views and tests that
    // look one up.
    ShortcutButton* button(const QString& name) const;
    QList<ShortcutButton*> buttons() const { return m_buttons; }

    // The rows' whole width, so that a pane with room shows them without scrolling; a narrower one may
    // still squeeze the bar, which then scrolls.
    QSize sizeHint() const override;

    // What gives the keyboard back to the document after a command of the bar that edits it: the writer goes on
    // typing where the command left the caret.
    void setFocusEditor(std::function<void()> focusEditor) { m_focusEditor = std::move(focusEditor); }

protected:
    // `contentName` names the widget that holds the rows, for the style sheet; `surfaceOpacity` scales the
    // theme surface's own opacity.
    ShortcutBarArea(MarkdownWorkspace& workspace, const QString& name, QString contentName, double surfaceOpacity,
                    QWidget* parent);

    // Drops the old rows before a rebuild, and takes the new ones with their first colours and height.
    QWidget* beginRows();
    void finishRows(QWidget* content);
    void addButton(ShortcutButton* button, QBoxLayout* line);
    void addDivider(QWidget* content, QBoxLayout* line);
    void refreshTheme();
    void returnFocusToEditor() const;

    MarkdownWorkspace& m_workspace;

private:
    QString m_contentName;
    double m_surfaceOpacity;
    QList<ShortcutButton*> m_buttons;
    QList<SoftDivider*> m_dividers;
    std::function<void()> m_focusEditor;
};

} // namespace lumaroo
