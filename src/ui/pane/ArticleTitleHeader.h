#pragma once

#include "workspace/core/InterfaceTheme.h"

#include <QLineEdit>
#include <QUuid>

#include <optional>

namespace lumaroo {

class UserDefaults;
class WorkspaceAnnouncements;
class WorkspaceFormatting;
class WorkspaceTabs;

// The title field at the head of the editor pane: the active document's first level-1 heading, edited in
// place. Each keystroke writes the field's text, trimmed, into that heading. While the field has focus it
// keeps what was typed, spaces included, so that a title of several words can be typed; it takes the
// document's title when that differs from its own trimmed text, on leaving the field and on a tab switch.
class ArticleTitleHeader final : public QLineEdit {
    Q_OBJECT
public:
    ArticleTitleHeader(WorkspaceTabs& tabs, WorkspaceFormatting& formatting, WorkspaceAnnouncements& announcements,
                       UserDefaults& defaults, QWidget* parent = nullptr);

    static QColor textColor(InterfaceTheme theme);
    // The placeholder's colour, and the text's while no tab is open: the theme's secondary text.
    static QColor placeholderColor(InterfaceTheme theme);

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The active document and its revision: the title is read again only when either changes.
    struct Source {
        std::optional<QUuid> documentID;
        quint64 revision = 0;
        bool operator==(const Source&) const = default;
    };

    void refresh();
    void refreshTexts();
    void refreshColor();
    Source currentSource() const;
    // Shows the document's title unless the field already shows it, give or take surrounding spaces.
    void adoptDocumentTitle();
    void write(const QString& text);

    WorkspaceTabs& m_tabs;
    WorkspaceFormatting& m_formatting;
    UserDefaults& m_defaults;
    std::optional<Source> m_source;
    QString m_documentTitle;
};

} // namespace lumaroo
