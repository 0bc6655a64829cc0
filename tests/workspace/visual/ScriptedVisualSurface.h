#pragma once

#include "workspace/visual/MarkdownVisualNativeSurface.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace lumaroo::test {

// A visual editor's view played by a script: it holds a display text, a selection and the flags a real view
// reports, "types" by changing its text and moving its generation, and records every install. Told to, it throws
// on install or ends an install showing something other than what it was asked to show.
class ScriptedVisualSurface final : public MarkdownVisualNativeSurface {
public:
    struct Install {
        bool paragraph = false; // through applyCommittedParagraphUpdate
        QString displayText;
        DocumentTextRange selection;
        std::optional<ChangedBlocks> changedBlocks;
    };

    explicit ScriptedVisualSurface(const QString& displayText, DocumentTextRange selection = {});

    MarkdownVisualNativeObservation view;
    QList<Install> installs;
    bool throwOnInstall = false;
    // The install goes through but the view then reports a change it cannot account for.
    bool failVerification = false;
    // Runs inside every install, before the view changes.
    std::function<void()> duringInstall;

    // The user's change: the view's text changes first, then its caret, as a text view does.
    void type(DocumentTextRange range, const QString& text);
    void select(DocumentTextRange selection) { view.selection = selection; }

    MarkdownVisualNativeObservation makeSurfaceContentSnapshot() const override { return view; }
    void installProjection(const MarkdownVisualProjection& projection, DocumentTextRange selection,
                           const MarkdownVisualNativeObservation& expected,
                           std::optional<ChangedBlocks> changedBlocks = std::nullopt) override;
    void applyCommittedParagraphUpdate(const MarkdownVisualCommittedParagraphUpdate& update,
                                       DocumentTextRange selection,
                                       const MarkdownVisualNativeObservation& expected) override;

private:
    void beginInstall(const MarkdownVisualNativeObservation& expected);
    void finishInstall(Install install);
};

} // namespace lumaroo::test
