#pragma once

#include "ui/sidebar/SidebarPalette.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace lumaroo {

class UserDefaults;
class WorkspaceAnnouncements;
class WorkspaceCommands;
class WorkspaceProjects;
class WorkspaceTabs;

// The card at the top of the sidebar: the active tab's title, its unsaved mark and where it lives, the
// document button (new document, set a draft's file name, or rename, by the tabs when pressed) and the
// open-project button.
class SidebarHeader final : public QWidget {
    Q_OBJECT
public:
    SidebarHeader(const WorkspaceTabs& tabs, const WorkspaceProjects& projects, WorkspaceCommands& commands,
                  WorkspaceAnnouncements& announcements, const UserDefaults& defaults, QWidget* parent = nullptr);

    // Reads the tabs again; cheap when nothing shown changed.
    void refresh();
    void setSidebarPalette(InterfaceTheme theme, const SidebarPalette& palette);

    QLabel* iconLabel() const { return m_icon; }
    QLabel* titleLabel() const { return m_title; }
    // The unsaved mark; visible only while the active tab is dirty.
    QWidget* dirtyMark() const { return m_dirtyMark; }
    QLabel* locationLabel() const { return m_location; }
    QToolButton* documentButton() const { return m_documentButton; }
    QToolButton* openProjectButton() const { return m_openProjectButton; }
    // The symbol the document button shows now.
    QString documentButtonSymbol() const { return m_documentSymbol; }
    // The symbol the document icon shows now.
    QString iconSymbol() const { return m_shown.iconSymbol; }

    // The header buttons' outline: stronger on the light themes, where it has to stand out from a light fill.
    static QColor buttonStrokeColor(InterfaceTheme theme);

private:
    // Everything the card shows of the workspace, so that a redraw that changes nothing touches nothing.
    struct Shown {
        QString iconSymbol;
        QString title;
        bool isDirty = false;
        QString location;
        QString documentSymbol;
        QString documentLabel;
        QString documentHelp;
        bool operator==(const Shown&) const = default;
    };

    Shown currentValues() const;
    void apply(const Shown& values);
    void pressDocumentButton();

    const WorkspaceTabs& m_tabs;
    const WorkspaceProjects& m_projects;
    WorkspaceCommands& m_commands;
    QLabel* m_icon;
    QLabel* m_title;
    QWidget* m_dirtyMark;
    QLabel* m_location;
    QToolButton* m_documentButton;
    QToolButton* m_openProjectButton;
    QString m_documentSymbol;
    Shown m_shown;
    SidebarPalette m_palette;
    InterfaceTheme m_theme = InterfaceTheme::obsidianJade;
};

} // namespace lumaroo
