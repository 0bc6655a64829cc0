#pragma once

#include "workspace/tabs/MarkdownVisualOwnerRead.h"
#include "workspace/visual/MacEditorRouteError.h"

#include <exception>

namespace lumaroo {

// Shared by the route controller's operations.

// Stops the process when called off the main thread.
void requireRouteMainThread(const char* operation);
// The route error a failure stands for.
MacEditorRouteError routeErrorOf(const std::exception_ptr& failure);
void requireRoute(bool condition, MacEditorRouteError::Case failure);
// Same document, owner and revision number; the context is left out because ending a group replaces it.
bool sameOwnerAndNumber(const MarkdownVisualOwnerRead& a, const MarkdownVisualOwnerRead& b);

} // namespace lumaroo
