#pragma once

// The direct visual editor under the writer's input, with what must hold after every change.

#include "editor/alternate/DirectEditorHarness.h"
#include "editor/alternate/NativeVisualEditingController.h"
#include "editor/alternate/NativeVisualEditingProbe.h"
#include "editor/alternate/NativeVisualEditingTextView.h"
#include "editor/visual/ProjectionAttributedString.h"
#include "support/DisplayMismatches.h"

#include <gtest/gtest.h>

namespace lumaroo::test {

class VisualProbeHarness : public DirectEditorHarness<NativeVisualEditingController, NativeVisualEditingProbe> {
public:
    using DirectEditorHarness::DirectEditorHarness;

    NativeVisualEditingController& visual() const { return *controller; }
    QString displayText() const { return controller->projection().displayText; }
    bool isHolding() const { return controller->unconfirmedNativeText().has_value(); }

    // Every character and block format of the view equals a fresh styled install of the projection.
    QStringList formatMismatches() const
    {
        const VisualDisplayPalette palette = VisualDisplayPalette::fromPalette(view().palette());
        return displayMismatches(*view().document(), projectionAttributedString(controller->projection(), palette));
    }

    // The session, the history, the projection and the view agree.
    void expectConsistent(const char* where = "") const
    {
        SCOPED_TRACE(where);
        EXPECT_EQ(historyText(), sessionText());
        EXPECT_EQ(QString(controller->projection().source), sessionText());
        EXPECT_EQ(viewText(), displayText());
        EXPECT_EQ(formatMismatches(), QStringList());
        EXPECT_EQ(controller->revision(), revision());
    }

    // Selects the display text `text` (its first occurrence), or puts the caret after it.
    void selectText(const QString& text, bool caretAfter = false)
    {
        const qsizetype at = displayText().indexOf(text);
        EXPECT_GE(at, 0) << qPrintable(text);
        select(caretAfter ? TextRange{at + text.size(), 0} : TextRange{at, text.size()});
    }
    void pasteText(const QString& text) { paste(text); }
};

} // namespace lumaroo::test
