#include "workspace/core/MarkdownWorkspace.h"

namespace lumaroo {

void MarkdownWorkspace::showInsertImageDialog() {}

} // namespace lumaroo
