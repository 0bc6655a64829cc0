#pragma once

#include "ui/palette/SlashCommandRow.h"
#include "workspace/core/InterfaceTheme.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPoint>

#include <optional>

class QLabel;

namespace lumaroo {

class AppLocalization;
class UserDefaults;
class WorkspaceAnnouncements;
class WorkspaceCommands;
class WorkspaceFormatting;
class WorkspaceSheets;

// The colours of the quick-insert list by interface theme. The crystal theme's fill follows
// "crystalOpacityScale", so they are read anew whenever the theme or that preference changes.
struct SlashCommandPaletteColors {
    QColor fill;
    QColor border; // the outline and the divider
    QColor shadow;
    SlashCommandRow::Colors rows;

    static SlashCommandPaletteColors of(InterfaceTheme theme, const UserDefaults& defaults);

    bool operator==(const SlashCommandPaletteColors&) const = default;
};

// The quick-insert list that opens over the editor when "/" is typed: eight commands, one highlighted.
// It never takes the keyboard: the editor hands arrows, Return and Escape to the workspace, and the list
// follows the workspace's selection; the pointer highlights a row and a click inserts it.
// It has no filter, so while it shows, any other key, typed text or a click outside it means the writer is not
// choosing a command: the list closes, and that key or click then does what it always does.
class SlashCommandPalette final : public QFrame {
    Q_OBJECT
public:
    static constexpr int paletteWidth = 320;

    SlashCommandPalette(WorkspaceSheets& sheets, WorkspaceFormatting& formatting, WorkspaceCommands& commands,
                        WorkspaceAnnouncements& announcements, UserDefaults& defaults,
                        const AppLocalization& localization, QWidget* parent = nullptr);

    // The rows in the order of the commands.
    const QList<SlashCommandRow*>& rows() const { return m_rows; }
    SlashCommandRow* row(SlashCommand command) const { return m_rows.value(int(command)); }
    QLabel* heading() const { return m_heading; }
    QLabel* hint() const { return m_hint; }
    const SlashCommandPaletteColors& colors() const { return m_colors; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    void applyTheme();
    void refresh();
    void pointerMoved(int index, QPoint globalPosition);
    // Whether the event says the writer went on with something other than the list.
    bool leavesTheList(QObject* watched, QEvent* event) const;

    WorkspaceSheets& m_sheets;
    WorkspaceFormatting& m_formatting;
    WorkspaceCommands& m_commands;
    UserDefaults& m_defaults;
    const AppLocalization& m_localization;
    SlashCommandPaletteColors m_colors;
    QLabel* m_heading;
    QList<SlashCommandRow*> m_rows;
    QWidget* m_divider;
    QLabel* m_hint;
    // Where the pointer was last seen over the list: a move event that reports the same place (Qt sends
    // them when widgets appear or move under a resting pointer) is no movement of the user's.
    std::optional<QPoint> m_lastPointer;
};

} // namespace lumaroo
