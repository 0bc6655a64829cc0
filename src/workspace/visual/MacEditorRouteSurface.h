#pragma once

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownEditorContentSnapshot.h"
#include "workspace/tabs/MarkdownVisualOwnerRead.h"

#include <QObject>

#include <optional>

namespace lumaroo {

// An editor that a tab's route controller switches on and off: the source editor's coordinator or the visual
// editor's surface. The controller holds its surfaces weakly. Main thread only.
class MacEditorRouteSurface {
public:
    virtual ~MacEditorRouteSurface() = default;

    virtual std::optional<MarkdownEditorContentBoundary::Registration> contentRegistration() const = 0;
    // What the editor holds that its owner has not acknowledged, or nothing.
    virtual std::optional<MarkdownEditorContentSnapshot> pendingInputSnapshot() = 0;
    // Throws the editor's refusal (a MarkdownEditorContentBoundaryError or a MacEditorRouteError).
    virtual MarkdownEditorContentSnapshot confirmedSnapshot() = 0;
    // Throws MacEditorRouteError when the editor does not hold exactly the owner's text.
    virtual void installOwnerRead(const MarkdownVisualOwnerRead& owner) = 0;
    virtual void setRouteInputEnabled(bool enabled) = 0;
    virtual void focusEditor() = 0;
    // The object that takes this editor's keys, so that input another editor of the tab refused on the way here
    // can be handed to it before the focus has followed; none when the editor takes no handed input.
    virtual QObject* inputReceiver() const { return nullptr; }
    virtual void detachFromContentBoundary() = 0;
    // The character at the top of the visible text, or nothing.
    virtual std::optional<qint64> readingAnchor() const = 0;
    virtual void holdReadingPosition(qint64 offset) = 0;
};

} // namespace lumaroo
