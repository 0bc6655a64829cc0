#include "preview/web/PreviewURLScheme.h"

namespace {

// The web engine learns about the preview's scheme only before the application object exists.
const bool previewSchemeRegistered = [] {
    lumaroo::PreviewURLScheme::registerScheme();
    return true;
}();

} // namespace
