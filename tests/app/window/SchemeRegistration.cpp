#include "app/launch/LumarooApplication.h"
// The schemes' names are inline variables; seeing their definitions first makes them ready before the
// registration below runs.
#include "export/renderer/WebExportRenderer.h"
#include "preview/web/PreviewURLScheme.h"

namespace {

// The window tests build the application as main() does, so they prepare the web engine the same way
// before the test main makes its QApplication.
const bool prepared = [] {
    lumaroo::LumarooApplication::prepareBeforeApplication();
    return true;
}();

} // namespace
