#pragma once

#include "markdown/page/PreviewPlatform.h"
#include "preview/theme/PreviewPaneColors.h"

#include <QWidget>

class QPushButton;

namespace lumaroo {

class MarkdownWorkspace;

// One segment per visible publishing platform; the effective platform is the selected one.
class PlatformSegmentedControl final : public QWidget {
    Q_OBJECT
public:
    explicit PlatformSegmentedControl(MarkdownWorkspace& workspace, QWidget* parent = nullptr);

    void setColors(const PreviewPaneColors& colors, bool darkTheme);
    void refresh();
    QList<QPushButton*> segments() const { return m_segments; }

    // Chooses a platform as a segment does: nothing when publishing is off (the workspace says so) or
    // the platform is not offered.
    static void selectPlatform(MarkdownWorkspace& workspace, PreviewPlatform platform);

private:
    MarkdownWorkspace& m_workspace;
    QList<QPushButton*> m_segments;
    PreviewPaneColors m_colors;
    bool m_darkTheme = true;
};

} // namespace lumaroo
