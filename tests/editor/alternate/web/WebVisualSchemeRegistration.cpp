#include "editor/alternate/WebVisualProbeURLScheme.h"

namespace {

// The engine learns about the prototype's scheme only before the application object exists.
const bool visualSchemeRegistered = [] {
    lumaroo::WebVisualProbeURLScheme::registerScheme();
    return true;
}();

} // namespace
