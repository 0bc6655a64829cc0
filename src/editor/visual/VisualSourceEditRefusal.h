#pragma once

#include <exception>

namespace lumaroo {

// Whether a refusal of the visual editor means the change belongs to the Markdown source rather than nowhere: the
// display cannot make it, or it would cross markup the display hides.
bool isSourceEditRefusal(const std::exception_ptr& error);

} // namespace lumaroo
