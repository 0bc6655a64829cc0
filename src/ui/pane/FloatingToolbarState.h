#pragma once

#include "document/buffer/DocumentTextRange.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace lumaroo {

// What decides whether the floating format toolbar shows beside a selection, where it stands and when a
// click elsewhere puts it away. The pane owns one and feeds it the editor's reports.
struct FloatingToolbarState {
    // The last non-empty selection the toolbar was offered for; it keeps the toolbar working on that range
    // while the pointer is on the toolbar even after the editor's selection has collapsed.
    DocumentTextRange selection{0, 0};
    std::optional<QPointF> anchor;
    bool isInteracting = false;
    bool isPanelOpen = false;
    bool isDismissed = false;
    qint64 dismissToken = 0;
    QRectF frame; // in the window's content coordinates; null when none was reported

    bool operator==(const FloatingToolbarState&) const = default;

    // The range the toolbar acts on, or none while it is hidden.
    std::optional<DocumentTextRange> toolbarRange(DocumentTextRange live) const;
    // The live selection moved or changed length.
    void syncSelection(DocumentTextRange live);
    // The text changed: a remembered range may now cover other text, so it is dropped.
    void textChanged(DocumentTextRange live);
    void setAnchor(std::optional<QPointF> point);
    // Whether a mouse press at the point (window content coordinates) puts the toolbar away.
    bool clickDismisses(QPointF point, DocumentTextRange live) const;
    void dismiss(DocumentTextRange live);
    // The toolbar's centre in an editor area of the size.
    QPointF position(QSizeF area) const;

private:
    void forgetSelection();
};

} // namespace lumaroo
