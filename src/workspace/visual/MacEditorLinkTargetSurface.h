#pragma once

#include "workspace/visual/MacEditorRouteSurface.h"

namespace lumaroo {

// A route surface that can open the link-target editor for its selection. Only the visual editor's surface is
// one; the route controller checks for it before it hands a link command over. Main thread only.
class MacEditorLinkTargetSurface : public MacEditorRouteSurface {
public:
    virtual void editLinkTarget() = 0;
};

} // namespace lumaroo
