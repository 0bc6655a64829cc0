#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "markdown/projection/MarkdownVisualProjection.h"
#include "workspace/tabs/MarkdownVisualNativeObservation.h"
#include "workspace/visual/MarkdownVisualCommittedParagraphUpdate.h"

#include <optional>

namespace lumaroo {

// The visual editor's view as its participant sees it: what it shows, and the two ways a decided projection is put
// on screen. The participant holds it weakly (std::weak_ptr); main thread only.
class MarkdownVisualNativeSurface {
public:
    // Which blocks of the installed projection a new one replaced (half-open indices into each), when the caller
    // knows it from the update that made the new projection.
    struct ChangedBlocks {
        MarkdownVisualProjection::BlockIndexRange oldBlocks;
        MarkdownVisualProjection::BlockIndexRange newBlocks;
        bool operator==(const ChangedBlocks&) const = default;
    };

    virtual ~MarkdownVisualNativeSurface() = default;

    // What the view shows now; never fails.
    virtual MarkdownVisualNativeObservation makeSurfaceContentSnapshot() const = 0;
    // Installs a whole projection with a display selection into a view that shows `expected`; throws unless the
    // view ends up showing exactly that.
    virtual void installProjection(const MarkdownVisualProjection& projection, DocumentTextRange selection,
                                   const MarkdownVisualNativeObservation& expected,
                                   std::optional<ChangedBlocks> changedBlocks = std::nullopt) = 0;
    // Replaces one paragraph's characters; throws the same way.
    virtual void applyCommittedParagraphUpdate(const MarkdownVisualCommittedParagraphUpdate& update,
                                               DocumentTextRange selection,
                                               const MarkdownVisualNativeObservation& expected) = 0;
};

} // namespace lumaroo
