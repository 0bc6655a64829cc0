#pragma once

#include "workspace/commands/Pasteboard.h"

namespace lumaroo {

// The system clipboard of the running GUI application (QGuiApplication::clipboard()).
class ClipboardPasteboard final : public Pasteboard {
public:
    void replaceContents(const Contents& contents) override;
};

} // namespace lumaroo
