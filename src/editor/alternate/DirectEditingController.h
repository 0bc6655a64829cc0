#pragma once

#include "document/history/DocumentEditOrigin.h"
#include "editor/common/TextChange.h"

#include <functional>
#include <optional>

class QObject;

namespace lumaroo {

struct MarkdownEditingSession;
class DirectEditingTextView;

// What the direct source and visual controllers share towards the coordinator that hands a session between them
// and towards their text views. A controller is a QObject owned through std::shared_ptr; its views hold it weakly.
class DirectEditingController {
public:
    virtual ~DirectEditingController() = default;

    // The controller as an object, so that views can hold it weakly.
    virtual QObject* controllerObject() = 0;

    // --- The coordinator's side ---
    virtual const MarkdownEditingSession& session() const = 0;
    virtual void setOnChange(std::function<void()> onChange) = 0;
    // Flushes and makes the view read-only for good; throws when the view and the session cannot be shown to agree.
    virtual void suspendForHandoff() = 0;
    virtual bool isSuspendedForHandoff() const = 0;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    virtual bool hasComposition() const = 0;
    virtual DirectEditingTextView* textView() const = 0;
    // Undo (true) or redo (false) through the session's history; throws when refused.
    virtual void undoRedo(bool undo) = 0;

    // --- The text view's input bracket ---
    // Before marked text is shown over `replacementRange` (none: the view's selection); true lets it be shown and
    // has raised the input depth by one.
    virtual bool beginNativeOperation(std::optional<TextRange> replacementRange) = 0;
    // After each bracketed input operation; at depth 0 a finished composition is committed.
    virtual void endNativeOperation() = 0;
    // Before committed text is inserted: the delegate calls it makes belong to the running operation.
    virtual void raiseInputDepth() = 0;
    virtual DocumentEditOrigin editOrigin() const = 0;

    // --- The funnel's reports, from the view's delegate ---
    // One proposed change; false refuses it.
    virtual bool shouldChangeText(const TextChange& change) = 0;
    virtual void textDidChange(const TextChange& change) = 0;
    virtual void textViewDidChangeSelection() = 0;
};

// The controllers run on the GUI thread only; a call from elsewhere is a programming error and stops the process.
void requireDirectEditingMainThread(const char* operation);

} // namespace lumaroo
