#include "app/launch/LumarooApplication.h"

namespace {

// The window tests build the application as main() does, so they prepare the web engine the same way
// before the test main makes its QApplication.
const bool prepared = [] {
    lumaroo::LumarooApplication::prepareBeforeApplication();
    return true;
}();

} // namespace
