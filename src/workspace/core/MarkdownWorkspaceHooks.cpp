#include "workspace/core/MarkdownWorkspace.h"

namespace lumaroo {

// Work that later parts fill in; the callers are already in place.

// Documents get editor routes with the visual editor; until then every document is on its source editor.
bool MarkdownWorkspace::settleEditorRoutesForReplacement(QUuid)
{
    return true;
}

} // namespace lumaroo
