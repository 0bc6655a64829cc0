#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace lumaroo {

// Where the main window goes: the saved frame fitted onto the screens as they are now, or a default
// frame centred on the main screen. Frames are in logical pixels with the origin at the top left.
struct MainWindowFrame {
    static constexpr int defaultWidth = 1280;
    static constexpr int defaultHeight = 820;
    static constexpr int minimumWidth = 920;
    static constexpr int minimumHeight = 620;
    // Stands for the main screen's visible area when there is no screen at all.
    static inline const QRect fallbackArea{80, 80, defaultWidth, defaultHeight};

    // "{{x, y}, {w, h}}"; anything that does not read as four numbers in that shape is the empty rectangle.
    static QRect parse(const QString& text);
    static QString format(const QRect& frame);

    // The saved frame moved onto the visible area that holds most of it (or the main one), no smaller than
    // the minimum and no larger than that area.
    static QRect fitted(const QRect& saved, const QList<QRect>& visibleAreas, const std::optional<QRect>& mainArea);
    // Centred on the main screen's visible area, 96 smaller than it within the minimum and default sizes.
    static QRect defaultFrame(const std::optional<QRect>& mainArea);
    // The saved frame when it has a size, else the default one.
    static QRect restored(const QString& saved, const QList<QRect>& visibleAreas, const std::optional<QRect>& mainArea);
};

} // namespace lumaroo
