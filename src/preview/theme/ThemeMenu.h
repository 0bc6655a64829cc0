#pragma once

#include <QToolButton>

namespace lumaroo {

class MarkdownWorkspace;

// Chooses the publishing theme of articles styled for WeChat: the current theme's colour dot and
// title, and one checkable item per theme.
class ThemeMenu final : public QToolButton {
    Q_OBJECT
public:
    explicit ThemeMenu(MarkdownWorkspace& workspace, QWidget* parent = nullptr);
    void refresh();

private:
    MarkdownWorkspace& m_workspace;
};

} // namespace lumaroo
