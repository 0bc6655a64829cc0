#pragma once

#include <QFrame>

namespace lumaroo {

class MarkdownWorkspace;

// The quick-insert list that opens over the editor when "/" is typed: eight commands, one highlighted.
// It never takes the keyboard: the editor hands arrows, Return and Escape to the workspace, and the list
// follows the workspace's selection; the pointer highlights a row and a click inserts it.
class SlashCommandPalette final : public QFrame {
    Q_OBJECT
public:
    static constexpr int paletteWidth = 320;

    explicit SlashCommandPalette(MarkdownWorkspace& workspace, QWidget* parent = nullptr);

private:
    MarkdownWorkspace& m_workspace;
};

} // namespace lumaroo
