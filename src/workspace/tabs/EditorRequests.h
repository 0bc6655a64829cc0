#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "workspace/tabs/TextSelectionScrollBehavior.h"

#include <QUuid>

#include <optional>

namespace lumaroo {

// One-shot requests from the workspace to a document's editor. Each carries a fresh identifier; the
// editor applies a request at most once, recognising it by that identifier, so two requests with
// equal fields are still two requests.

// Select a range and, optionally, scroll to it.
struct TextSelectionRequest {
    QUuid id;
    DocumentTextRange range;
    std::optional<DocumentTextRange> scrollRange; // absent: the selection itself is the target
    bool scrollsToSelection = true;
    std::optional<double> verticalAlignment; // fraction of the viewport height from the top
    TextSelectionScrollBehavior scrollBehavior = TextSelectionScrollBehavior::reveal();

    // The form every workspace request takes: a new id, no scroll range or alignment, and `reveal`
    // when it scrolls, `preserveViewport` when it does not.
    static TextSelectionRequest make(DocumentTextRange range, bool scrollsToSelection);

    bool operator==(const TextSelectionRequest&) const = default;
};

// Move the caret to where the user clicked in the preview, and scroll there.
struct PreviewSourceNavigationRequest {
    QUuid id;
    DocumentTextRange caretRange;
    DocumentTextRange scrollRange;
    int sourceLine = 1;   // the 1-based line the preview reported
    double alignment = 0; // fraction of the viewport height at which to place the target line

    bool operator==(const PreviewSourceNavigationRequest&) const = default;
};

// Bring a range into view without changing the selection.
struct TextRevealRequest {
    QUuid id;
    DocumentTextRange range;

    bool operator==(const TextRevealRequest&) const = default;
};

} // namespace lumaroo
