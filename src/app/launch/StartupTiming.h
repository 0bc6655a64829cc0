#pragma once

namespace lumaroo {

// For the start-up benchmark: when "LUMAROO_MARKDOWN_STARTUP_TIMING" is "1", writes a line to standard error
// when the source editor first paints a document that has text, and one each time the preview finishes
// loading a page, each with the monotonic clock's reading in milliseconds:
//   lumaroo-startup first-text-paint <ms>
//   lumaroo-startup preview-loaded <ms>
class StartupTiming final {
public:
    static inline const char* variable = "LUMAROO_MARKDOWN_STARTUP_TIMING";

    static void installFromEnvironment();
};

} // namespace lumaroo
