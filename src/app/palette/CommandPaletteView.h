#pragma once

#include "workspace/commands/WorkspaceCommand.h"
#include "workspace/core/InterfaceTheme.h"

#include <QList>
#include <QWidget>

class QFrame;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace lumaroo {

class AppLocalization;
class UserDefaults;
class WorkspaceAnnouncements;
class WorkspaceCommands;
class WorkspaceSheets;

// The command palette: a modal overlay laid over the whole window, a dimmed backdrop with a card in its
// middle. The card holds a search field, a close button and one row per enabled palette command whose
// displayed title contains the query (ignoring case; the query is not trimmed). A click on a row or
// Return (the first row) runs the command through the workspace and then clears the workspace's
// palette flag; Escape, a click on the backdrop or the close button only clear the flag. The host makes
// a new palette each time the flag turns true, so every showing starts with an empty query.
class CommandPaletteView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 520;
    static constexpr int listMaximumHeight = 360;

    CommandPaletteView(WorkspaceCommands& commands, WorkspaceSheets& sheets, WorkspaceAnnouncements& announcements,
                       UserDefaults& defaults, const AppLocalization& localization, QWidget* parent = nullptr);

    // The commands shown for the query, in the palette's order: enabled ones whose title contains it.
    static QList<WorkspaceCommand> filteredCommands(const WorkspaceCommands& commands,
                                                    const AppLocalization& localization, const QString& query);

    QString query() const;
    void setQuery(const QString& query);
    // The commands of the rows on screen, in order.
    const QList<WorkspaceCommand>& shownCommands() const { return m_shown; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* closeButton() const { return m_close; }
    QFrame* card() const { return m_card; }
    QList<QPushButton*> rowButtons() const;

    // Runs the first shown command, when there is one; otherwise the palette stays open.
    void runFirstCommand();
    void run(const WorkspaceCommand& command);
    // Closes without running anything.
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildRows();
    void applyTheme();

    WorkspaceCommands& m_commands;
    WorkspaceSheets& m_sheets;
    UserDefaults& m_defaults;
    const AppLocalization& m_localization;
    InterfaceTheme m_theme = InterfaceTheme::obsidianJade;
    QFrame* m_card = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_close = nullptr;
    QToolButton* m_searchSymbol = nullptr;
    QWidget* m_rowsHost = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<WorkspaceCommand> m_shown;
};

} // namespace lumaroo
