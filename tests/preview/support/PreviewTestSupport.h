#pragma once

#include "platform/tasks/DelayedTaskRunner.h"

#include <QHash>
#include <QImage>
#include <QRect>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace lumaroo::test {

// Runs delayed work on the event loop at once, so that "later on the main queue" happens while a web
// test waits for the page.
class ImmediateTaskRunner final : public DelayedTaskRunner {
public:
    TaskID schedule(double, std::function<void()> work) override
    {
        QTimer::singleShot(0, [work = std::move(work)] { work(); });
        return ++m_next;
    }
    void cancel(TaskID) override {}

private:
    TaskID m_next = 0;
};

// WCAG's relative luminance of an sRGB colour given as 0...255 components.
inline double relativeLuminance(double red, double green, double blue)
{
    const auto linear = [](double component) {
        const double c = component / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

inline double contrastRatio(double luminanceA, double luminanceB)
{
    return (std::max(luminanceA, luminanceB) + 0.05) / (std::min(luminanceA, luminanceB) + 0.05);
}

// The strongest contrast between the most frequent colour of the area (its background) and any of
// its pixels (the strokes of its text): below 3 a label cannot be read.
inline double textContrast(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    const auto luminance = [](QRgb pixel) { return relativeLuminance(qRed(pixel), qGreen(pixel), qBlue(pixel)); };
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        best = std::max(best, contrastRatio(luminance(background), luminance(it.key())));
    }
    return best;
}

} // namespace lumaroo::test
