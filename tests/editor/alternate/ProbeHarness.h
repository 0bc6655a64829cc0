/*
 * Adds a divergence query and a simulated drag and drop to the shared direct editor harness. The
 * drop reaches the view's viewport as enter, move and drop events in turn, as a real drag would.
 */
#pragma once

// The direct source editor under the writer's input, with what a test reads of it.

#include "editor/alternate/DirectEditorHarness.h"
#include "editor/alternate/NativeEditingProbe.h"
#include "editor/alternate/NativeEditingProbeController.h"
#include "editor/alternate/NativeEditingProbeTextView.h"

#include <QDropEvent>
#include <QTextCursor>

namespace lumaroo::test {

class ProbeHarness : public DirectEditorHarness<NativeEditingProbeController, NativeEditingProbe> {
public:
    using DirectEditorHarness::DirectEditorHarness;

    NativeEditingProbeController& probeController() const { return *controller; }

    bool isDiverged() const { return controller->unconfirmedNativeText().has_value(); }

    // Text dropped from another program at a text position.
    void drop(const QString& text, qsizetype position)
    {
        // Can live on the stack because sendEvent delivers synchronously: the three events that
        // point to it are handled before it goes away.
        QMimeData data;
        data.setText(text);
        QTextCursor cursor(view().document());
        cursor.setPosition(int(position));
        // cursorRect answers in viewport coordinates, which is why the events go to the viewport
        // and not the view. A position scrolled out of sight gives a point outside it.
        const QPointF point = QRectF(view().cursorRect(cursor)).center();
        QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view().viewport(), &enter);
        QDragMoveEvent move(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view().viewport(), &move);
        QDropEvent event(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view().viewport(), &event);
    }
};

} // namespace lumaroo::test
