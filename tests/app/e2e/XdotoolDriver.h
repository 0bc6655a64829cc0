#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumaroo::test {

// Real X input and window queries through the xdotool program, as a person at the keyboard would give
// them: key presses go to whatever window has the focus.
class XdotoolDriver final {
public:
    // How long one wait may last before it gives up; generous, since the machine may be loaded.
    static constexpr int patienceMilliseconds = 90'000;

    // Why the driver cannot run here (no X server, no xdotool), or empty when it can.
    static QString unavailableReason();

    // Whether a window manager runs on the display: only one that keeps the desktop hints answers
    // which desktop is current.
    static bool windowManagerRunning();

    // The visible top-level windows of a process, by the pid it put on them.
    QList<qulonglong> visibleWindows(qint64 pid) const;
    QString windowName(qulonglong window) const;
    QRect windowGeometry(qulonglong window) const;
    qulonglong focusedWindow() const;

    // Without a window manager nobody hands the focus back after a dialog: give it explicitly.
    bool focus(qulonglong window) const;
    // One or more key sequences, separated by spaces ("shift+Right shift+Right"), pressed in order.
    bool key(const QString& keys) const;
    bool type(const QString& text) const;
    // A click of a mouse button (1 the left, 2 the middle) at a point of the screen.
    bool click(const QPoint& screenPoint, int button = 1) const;
    // Turns the mouse wheel over a point: positive steps scroll the content up (towards the end), negative down.
    bool scroll(const QPoint& screenPoint, int steps) const;

    // What the screen shows of a window, grabbed by this process.
    static QImage grab(qulonglong window);

    // Polls the condition until it holds or the patience runs out; answers whether it held.
    static bool waitUntil(const std::function<bool()>& condition, int milliseconds = patienceMilliseconds);

private:
    static std::optional<QString> run(const QStringList& arguments);
};

} // namespace lumaroo::test
