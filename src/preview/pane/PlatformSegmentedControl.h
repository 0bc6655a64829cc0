#pragma once

#include "markdown/page/PreviewPlatform.h"
#include "preview/theme/PreviewPaneColors.h"

#include <QAbstractButton>
#include <QWidget>

namespace lumaroo {

class AppLocalization;
class WorkspacePublishing;
class WritingPreferences;

// One segment of the platform picker: its title on one line, shortened with an ellipsis when the
// segment is narrower than the title (never cut off in the middle), on a rounded fill when selected.
class PlatformSegment final : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlatformSegment(PreviewPlatform platform, QWidget* parent = nullptr);

    PreviewPlatform platform() const { return m_platform; }
    void setAppearance(bool selected, const QColor& textColor);
    // The title as drawn now: whole, or shortened to the width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;

    PreviewPlatform m_platform;
    bool m_selected = false;
    QColor m_textColor;
};

// One segment per visible publishing platform; the effective platform is the selected one.
class PlatformSegmentedControl final : public QWidget {
    Q_OBJECT
public:
    PlatformSegmentedControl(WorkspacePublishing& publishing, const WritingPreferences& preferences,
                             const AppLocalization& localization, QWidget* parent = nullptr);

    void setColors(const PreviewPaneColors& colors, bool darkTheme);
    void refresh();
    QList<PlatformSegment*> segments() const { return m_segments; }

    // Chooses a platform as a segment does: nothing when publishing is off (the workspace says so) or
    // the platform is not offered.
    static void selectPlatform(WorkspacePublishing& publishing, PreviewPlatform platform);

private:
    void rebuildSegments(const QList<PreviewPlatform>& platforms);

    WorkspacePublishing& m_publishing;
    const WritingPreferences& m_preferences;
    const AppLocalization& m_localization;
    QList<PlatformSegment*> m_segments;
    PreviewPaneColors m_colors;
    bool m_darkTheme = true;
};

} // namespace lumaroo
