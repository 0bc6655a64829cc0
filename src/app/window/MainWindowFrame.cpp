/*
 * Turns the stored text of a window frame into a rectangle that fits the present screens, and
 * writes a frame back in the same form. The whole path is in restored: parse reads the text, a
 * frame with a size goes on to fitted, and an empty one leads to defaultFrame. An unreadable
 * string shows only as an empty rectangle, so the size test in restored is also its error check.
 * Nothing is kept between calls; the screens' areas come in as arguments.
 */
#include "app/window/MainWindowFrame.h"

#include <QStringList>

#include <algorithm>

namespace lumaroo {

namespace {

// Reads "{a, b}" at the front of `text`, leaving the rest.
bool readPair(QStringView& text, double& first, double& second)
{
    text = text.trimmed();
    if (!text.startsWith(u'{'))
        return false;
    const qsizetype close = text.indexOf(u'}');
    if (close < 0)
        return false;
    const QList<QStringView> parts = text.sliced(1, close - 1).split(u',');
    if (parts.size() != 2)
        return false;
    bool ok1 = false;
    bool ok2 = false;
    first = parts[0].trimmed().toDouble(&ok1);
    second = parts[1].trimmed().toDouble(&ok2);
    text = text.sliced(close + 1);
    return ok1 && ok2;
}

qint64 intersectionArea(const QRect& a, const QRect& b)
{
    const QRect overlap = a.intersected(b);
    // Widened before multiplying: parse admits sides up to 1000000, and their product would
    // overflow an int.
    return overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
}

int clampedOrigin(int wanted, int areaStart, int areaEnd, int size)
{
    const int last = areaEnd - size;
    // std::clamp needs a lower bound no greater than its upper one, so a size larger than the area
    // is pinned to the area's start instead.
    if (last < areaStart)
        return areaStart;
    return std::clamp(wanted, areaStart, last);
}

} // namespace

QRect MainWindowFrame::parse(const QString& text)
{
    QStringView rest = QStringView(text).trimmed();
    if (!rest.startsWith(u'{') || !rest.endsWith(u'}'))
        return {};
    rest = rest.sliced(1, rest.size() - 2);
    double x = 0, y = 0, w = 0, h = 0;
    if (!readPair(rest, x, y))
        return {};
    rest = rest.trimmed();
    if (!rest.startsWith(u','))
        return {};
    rest = rest.sliced(1);
    if (!readPair(rest, w, h) || !rest.trimmed().isEmpty())
        return {};
    // Out-of-range numbers would overflow the integer frame; such a string is as good as unreadable.
    constexpr double limit = 1e6;
    if (std::abs(x) > limit || std::abs(y) > limit || std::abs(w) > limit || std::abs(h) > limit)
        return {};
    return QRect(qRound(x), qRound(y), qRound(w), qRound(h));
}

QString MainWindowFrame::format(const QRect& frame)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

QRect MainWindowFrame::fitted(const QRect& saved, const QList<QRect>& visibleAreas,
                              const std::optional<QRect>& mainArea)
{
    const QRect fallback = mainArea.value_or(fallbackArea);
    std::optional<QRect> target;
    qint64 bestArea = -1;
    for (const QRect& area : visibleAreas) {
        if (!area.intersects(saved) && !area.contains(saved.center()))
            continue;
        const qint64 overlap = intersectionArea(area, saved);
        // Only a strictly larger overlap replaces the target, so on a tie the area listed first
        // wins.
        if (overlap > bestArea) {
            bestArea = overlap;
            target = area;
        }
    }
    const QRect s = target.value_or(fallback);
    // The minimum is applied first and the area's size last, so a small screen wins over the
    // minimum. A saved 800x500 at (2000, 100), off every screen, with a main area of 1920x1080 at
    // the origin, becomes 920x620 at (1000, 100).
    const int width = std::min(s.width(), std::max(saved.width(), minimumWidth));
    const int height = std::min(s.height(), std::max(saved.height(), minimumHeight));
    const int x = clampedOrigin(saved.x(), s.x(), s.x() + s.width(), width);
    const int y = clampedOrigin(saved.y(), s.y(), s.y() + s.height(), height);
    return QRect(x, y, width, height);
}

QRect MainWindowFrame::defaultFrame(const std::optional<QRect>& mainArea)
{
    const QRect v = mainArea.value_or(fallbackArea);
    // On a 1920x1080 area at the origin, 1824 and 984 are cut to 1280 and 820, and the frame lands
    // at (320, 130).
    const int width = std::clamp(v.width() - 96, minimumWidth, defaultWidth);
    const int height = std::clamp(v.height() - 96, minimumHeight, defaultHeight);
    // Centre from exact halves, so that an odd leftover does not shift the window by one each launch.
    const double midX = v.x() + v.width() / 2.0;
    const double midY = v.y() + v.height() / 2.0;
    return QRect(qRound(midX - width / 2.0), qRound(midY - height / 2.0), width, height);
}

QRect MainWindowFrame::restored(const QString& saved, const QList<QRect>& visibleAreas,
                                const std::optional<QRect>& mainArea)
{
    const QRect frame = parse(saved);
    if (frame.width() > 0 && frame.height() > 0)
        return fitted(frame, visibleAreas, mainArea);
    return defaultFrame(mainArea);
}

} // namespace lumaroo
