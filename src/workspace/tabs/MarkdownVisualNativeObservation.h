#pragma once

#include "document/buffer/DocumentTextRange.h"

#include <QString>

namespace lumaroo {

// What the visual editor's text view shows at one moment, as its surface reports it.
struct MarkdownVisualNativeObservation {
    QString displayText;
    DocumentTextRange selection; // display positions
    quint64 generation = 0;      // moves with every change of the view's characters, never with a format change
    int mutationDepth = 0;       // open compositions and native commands
    bool hasMarkedText = false;
    bool hasUnknownMutation = false; // installing, or a change nobody accounted for
    bool isFocused = false;

    // Display texts compare exactly, unit by unit.
    bool operator==(const MarkdownVisualNativeObservation&) const = default;

    // Nothing is under way that could still change what the view shows.
    bool isSettled() const { return mutationDepth == 0 && !hasMarkedText && !hasUnknownMutation; }
};

} // namespace lumaroo
