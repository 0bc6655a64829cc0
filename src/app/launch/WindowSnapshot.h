#pragma once

#include <QString>

class QWidget;

namespace lumaroo {

// For end-to-end runs: when "LUMAROO_MARKDOWN_WINDOW_SNAPSHOT" names a PNG path, the shown main window's own
// contents are written into it once the page has had "LUMAROO_MARKDOWN_WINDOW_SNAPSHOT_DELAY_MS" (default 4000)
// to settle. The window renders itself rather than being cut from the screen, which Wayland gives no
// application, so the hook works on every platform.
class WindowSnapshot final {
public:
    static inline const char* pathVariable = "LUMAROO_MARKDOWN_WINDOW_SNAPSHOT";
    static inline const char* delayVariable = "LUMAROO_MARKDOWN_WINDOW_SNAPSHOT_DELAY_MS";

    static void scheduleFromEnvironment(QWidget* window);
    // False when the window is not shown or the file cannot be written.
    static bool grab(QWidget* window, const QString& path);
};

} // namespace lumaroo
