#pragma once

#include <QScrollArea>

#include <functional>

namespace lumaroo {

class ShortcutButton;
class ShortcutRowLayout;
class SoftDivider;
class UserDefaults;

// What the pane's shortcut bars share: a frameless area whose rows go on over further lines in a narrow
// pane, so that none of their buttons is cut off, the buttons and dividers it holds, and their colours,
// which follow the interface theme on the theme's surface at the bar's own opacity.
class ShortcutBarArea : public QScrollArea {
    Q_OBJECT
public:
    // The button whose name is its title key (or its title when it has none), for the views and tests that
    // look one up.
    ShortcutButton* button(const QString& name) const;
    QList<ShortcutButton*> buttons() const { return m_buttons; }

    // Each row on one line, as a pane with room shows them.
    QSize sizeHint() const override;
    // The widest button alone on a line: a narrower bar would cut it.
    QSize minimumSizeHint() const override;
    // As many lines as the rows need at that width.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    // What gives the keyboard back to the document after a command of the bar that edits it: the writer goes on
    // typing where the command left the caret.
    void setFocusEditor(std::function<void()> focusEditor) { m_focusEditor = std::move(focusEditor); }

protected:
    // `contentName` names the widget that holds the rows, for the style sheet; `surfaceOpacity` scales the
    // theme surface's own opacity; the theme and that opacity are the stored ones in `defaults`, followed as they
    // change.
    ShortcutBarArea(UserDefaults& defaults, const QString& name, QString contentName, double surfaceOpacity,
                    QWidget* parent);

    // Drops the old rows before a rebuild and returns the widget the new buttons go in, `spacing` apart
    // and `lineSpacing` between lines; `finishRows` takes them with their first colours.
    QWidget* beginRows(int spacing, int lineSpacing);
    void finishRows(QWidget* content);
    // The next button begins a row of its own.
    void startRow();
    void addButton(ShortcutButton* button);
    void addDivider(QWidget* content);
    void refreshTheme();
    void returnFocusToEditor() const;

private:
    UserDefaults& m_defaults;
    QString m_contentName;
    double m_surfaceOpacity;
    ShortcutRowLayout* m_rows = nullptr;
    QList<ShortcutButton*> m_buttons;
    QList<SoftDivider*> m_dividers;
    std::function<void()> m_focusEditor;
};

} // namespace lumaroo
