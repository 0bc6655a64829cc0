#pragma once

#include "markdown/structure/MarkdownListEditingCommand.h"

namespace lumaroo {

// Whether a list command refused for `reason` is one the source editor can make: the list is there, but the visual
// editor cannot change it. Other refusals mean the command simply does not apply.
bool listRefusalNeedsSource(MarkdownListEditingCommand::UnsupportedReason reason);

} // namespace lumaroo
