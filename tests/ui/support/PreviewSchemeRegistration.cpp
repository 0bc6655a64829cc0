#include "preview/web/PreviewURLScheme.h"

namespace {

// The content view holds the live preview, whose scheme the web engine learns only before the
// application object exists.
const bool previewSchemeRegistered = [] {
    lumaroo::PreviewURLScheme::registerScheme();
    return true;
}();

} // namespace
