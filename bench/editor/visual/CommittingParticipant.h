/*
 * Plays the visual editor's participant and splits the cost of a keystroke into two timed shares.
 * proposeNativeReplacement turns the replaced range into a prepared edit and parks it in
 * m_pending; submitPendingEdit takes it out, installs its projection on the surface and makes that
 * projection the base of the next edit. The two must alternate in this order, with the submit
 * after the view has applied the edit. Composition, recovery and structural commands get fixed
 * answers or a refusal.
 */
#pragma once

// The participant's side of a keystroke in the visual editor benchmarks, timed: the projection prepares the edit,
// and once the view holds it the next projection is installed with the blocks the update replaced.

#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "support/TextViewBenchSupport.h"
#include "workspace/visual/MarkdownVisualParticipantError.h"
#include "workspace/visual/MarkdownVisualSurfaceParticipant.h"

#include <QElapsedTimer>

#include <optional>

namespace lumaroo::bench {

class CommittingParticipant final : public MarkdownVisualSurfaceParticipant {
public:
    // The surface is held by reference and must outlive the participant; the projection has to
    // describe the text the surface shows.
    CommittingParticipant(MacVisualNativeSurface& surface, MarkdownVisualProjection projection)
        : m_surface(surface), m_projection(std::move(projection))
    {
    }

    bool isSuspended() const override { return false; }
    bool hasComposition() const override { return false; }
    bool hasPendingEdit() const override { return m_pending.has_value(); }
    bool holdsRecoveryEvidence() const override { return false; }
    std::optional<MarkdownEditorContentBoundary::Registration> registration() const override { return std::nullopt; }
    MarkdownWorkspaceEditingState::EditorRevision acknowledgedRevision() const override { return {}; }
    void beginComposition(DocumentTextRange) override {}
    MarkdownEditorContentSnapshot confirmedSnapshot() override { return {}; }
    const MarkdownVisualProjection& projection() const override { return m_projection; }
    // Typing is all these benchmarks time: a structural command is refused as the source editor's work.
    MarkdownVisualPreparedNativeChange prepareQuoteNativeChange(VisualStructureCommand) override
    {
        throw MarkdownVisualParticipantError(MarkdownVisualParticipantError::Case::unsupportedDisplayChange);
    }
    MarkdownVisualPreparedNativeChange prepareListNativeChange(VisualStructureCommand) override
    {
        throw MarkdownVisualParticipantError(MarkdownVisualParticipantError::Case::unsupportedDisplayChange);
    }
    void proposeNativeReplacement(DocumentTextRange range, const QString& replacement, DocumentEditOrigin) override
    {
        QElapsedTimer timer;
        timer.start();
        // A second proposal before a submit replaces the first. If preparing throws, no sample is
        // added.
        m_pending = m_projection.prepareEdit(ProjectionRange{range.location, range.length}, replacement);
        preparing.add(double(timer.nsecsElapsed()) / 1e9);
    }
    MarkdownVisualSubmission submitPendingEdit(double) override
    {
        // With nothing pending the default submission goes back, and neither the count nor the
        // timings change.
        if (!m_pending)
            return {};
        // Copied out first, because the reset destroys the prepared edit that holds it.
        const MarkdownVisualProjection::Update update = m_pending->update;
        m_pending.reset();
        QElapsedTimer timer;
        timer.start();
        // Read after the edit, so the install puts the caret where typing left it, as an empty
        // selection.
        const TextRange caret = m_surface.textView()->selectedRange();
        m_surface.installProjection(update.projection, DocumentTextRange{caret.location, 0},
                                    m_surface.makeSurfaceContentSnapshot(),
                                    MacVisualNativeSurface::ChangedBlocks{update.oldBlockRange, update.newBlockRange});
        installing.add(double(timer.nsecsElapsed()) / 1e9);
        // Without this step the next edit would be prepared against the text before this one.
        m_projection = update.projection;
        ++committed;
        return {MarkdownVisualSubmission::Outcome::committed, nullptr};
    }

    int committed = 0;
    // The projection's share and the install's share of each keystroke.
    Latencies preparing;
    Latencies installing;

private:
    MacVisualNativeSurface& m_surface;
    MarkdownVisualProjection m_projection;
    std::optional<MarkdownVisualProjection::PreparedEdit> m_pending;
};

} // namespace lumaroo::bench
