#pragma once

#include "support/DisplayMismatches.h"

#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/VisualDisplayBuilder.h"
#include "workspace/visual/MarkdownVisualSurfaceParticipant.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace lumaroo {

// Plays the visual participant for a real surface and view: every display change the view proposes is prepared
// by the projection, refused when the projection refuses it, and installed as the next projection once submitted.
class VisualSurfaceHarness final : public MarkdownVisualSurfaceParticipant {
public:
    static std::shared_ptr<VisualSurfaceHarness> make(const QString& source, qreal fontSize = 16,
                                                      DocumentTextRange sourceSelection = {});
    ~VisualSurfaceHarness() override;

    MacVisualWorkspaceTextView& view() const { return *m_view; }
    MacVisualNativeSurface& surface() const { return *m_surface; }
    const MarkdownVisualProjection& projection() const override { return m_projection; }

    // Refuses every proposal, as a participant that cannot take input.
    bool refusesEverything = false;
    // Holds a submitted edit back until `submitHeld` runs.
    bool holdsSubmissions = false;

    // Plays the participant's composition: begun over a display range, submitted as the text composed there.
    bool composes = false;
    // Thrown by every proposal, or by the start of a composition, when set.
    std::exception_ptr proposalRefusal;
    std::exception_ptr compositionRefusal;
    bool suspended = false;
    // Returned with the next committed submission, as an acknowledgement that failed after the commit.
    std::exception_ptr deferredError;
    std::optional<MarkdownEditorContentBoundary::Registration> registeredAs;
    MarkdownWorkspaceEditingState::EditorRevision revision;
    MarkdownEditorContentSnapshot confirmed;
    // Every call the surface made that asks for work, in order, with what it carried:
    // "propose {1, 0} x", "begin {1, 2}", "submit visual {1, 0} x", "submit inputMethod {1, 2} xy", "submit nothing",
    // and "source edit required" for the surface's callback.
    QStringList calls;

    int appliedEdits = 0;
    int refusedEdits = 0;
    int paragraphUpdates = 0;
    QStringList errors;

    void submitHeld();
    // A change of the source made elsewhere, installed as the participant installs replacements: one paragraph
    // through the paragraph update, anything else whole. Answers false when the projection refuses the patch.
    bool replaceSource(const DocumentTextPatch& patch);

    // MarkdownVisualSurfaceParticipant
    bool isSuspended() const override { return suspended; }
    bool hasComposition() const override { return m_composition.has_value(); }
    bool hasPendingEdit() const override { return m_pending.has_value(); }
    bool holdsRecoveryEvidence() const override { return false; }
    std::optional<MarkdownEditorContentBoundary::Registration> registration() const override { return registeredAs; }
    MarkdownWorkspaceEditingState::EditorRevision acknowledgedRevision() const override { return revision; }
    void beginComposition(DocumentTextRange displayRange) override;
    MarkdownEditorContentSnapshot confirmedSnapshot() override { return confirmed; }
    void proposeNativeReplacement(DocumentTextRange displayRange, const QString& replacement,
                                  DocumentEditOrigin origin) override;
    MarkdownVisualSubmission submitPendingEdit(double uptimeSeconds) override;
    // Structural commands answer what `structureCommand` gives, recorded as "quote 1" or "list 3"; without it they
    // refuse as changes only the source can make.
    std::function<MarkdownVisualPreparedNativeChange(const QString& kind, VisualStructureCommand)> structureCommand;
    MarkdownVisualPreparedNativeChange prepareQuoteNativeChange(VisualStructureCommand command) override;
    MarkdownVisualPreparedNativeChange prepareListNativeChange(VisualStructureCommand command) override;

private:
    VisualSurfaceHarness() = default;
    void install(const MarkdownVisualProjection::PreparedEdit& edit);
    bool installParagraph(const MarkdownVisualProjection::Update& update);

    MacVisualWorkspaceTextView* m_view = nullptr;
    std::unique_ptr<MacVisualNativeSurface> m_surface;
    MarkdownVisualProjection m_projection;
    std::optional<MarkdownVisualProjection::PreparedEdit> m_pending;
    QString m_pendingCall;
    std::optional<DocumentTextRange> m_composition;
    bool m_hasHeldSubmission = false;
};

// A positive count from the environment (how many seeds or steps a random test runs), else the fallback.
int environmentCount(const char* name, int fallback);

} // namespace lumaroo
