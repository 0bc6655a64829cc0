#pragma once

#include <QScrollArea>

namespace lumaroo {

class MarkdownWorkspace;
class ShortcutButton;
class SoftDivider;

// The two rows of formatting buttons under the editor pane's header: headings, inline formats, lists,
// quotes, code blocks and rules, each a call on the workspace. The rows keep their width and scroll
// sideways in a narrow pane. Buttons whose sheet or service this build lacks (AI reviews, the table
// editor, images and screenshots) stand disabled.
class MarkdownShortcutBar final : public QScrollArea {
    Q_OBJECT
public:
    explicit MarkdownShortcutBar(MarkdownWorkspace& workspace, QWidget* parent = nullptr);

    // The button whose help text is the localised key, for the views and tests that look one up.
    ShortcutButton* button(const QString& title) const;
    QList<ShortcutButton*> buttons() const { return m_buttons; }

private:
    void build();
    void refreshTheme();
    void quoteSelectedLines();

    MarkdownWorkspace& m_workspace;
    QList<ShortcutButton*> m_buttons;
    QList<SoftDivider*> m_dividers;
};

} // namespace lumaroo
