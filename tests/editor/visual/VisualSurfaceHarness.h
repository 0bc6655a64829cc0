#pragma once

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
    const MarkdownVisualProjection& projection() const { return m_projection; }

    // Refuses every proposal, as a participant that cannot take input.
    bool refusesEverything = false;
    // Holds a submitted edit back until `submitHeld` runs.
    bool holdsSubmissions = false;

    int appliedEdits = 0;
    int refusedEdits = 0;
    int paragraphUpdates = 0;
    QStringList errors;

    void submitHeld();
    // A change of the source made elsewhere, installed as the participant installs replacements: one paragraph
    // through the paragraph update, anything else whole. Answers false when the projection refuses the patch.
    bool replaceSource(const DocumentTextPatch& patch);

    // MarkdownVisualSurfaceParticipant
    bool isSuspended() const override { return false; }
    bool hasComposition() const override { return false; }
    bool hasPendingEdit() const override { return m_pending.has_value(); }
    bool holdsRecoveryEvidence() const override { return false; }
    std::optional<MarkdownEditorContentBoundary::Registration> registration() const override { return std::nullopt; }
    MarkdownWorkspaceEditingState::EditorRevision acknowledgedRevision() const override { return {}; }
    void beginComposition(DocumentTextRange) override {}
    MarkdownEditorContentSnapshot confirmedSnapshot() override { return {}; }
    void proposeNativeReplacement(DocumentTextRange displayRange, const QString& replacement,
                                  DocumentEditOrigin origin) override;
    MarkdownVisualSubmission submitPendingEdit(double uptimeSeconds) override;

private:
    VisualSurfaceHarness() = default;
    void install(const MarkdownVisualProjection::PreparedEdit& edit);
    bool installParagraph(const MarkdownVisualProjection::Update& update);

    MacVisualWorkspaceTextView* m_view = nullptr;
    std::unique_ptr<MacVisualNativeSurface> m_surface;
    MarkdownVisualProjection m_projection;
    std::optional<MarkdownVisualProjection::PreparedEdit> m_pending;
    bool m_hasHeldSubmission = false;
};

// A positive count from the environment (how many seeds or steps a random test runs), else the fallback.
int environmentCount(const char* name, int fallback);

// Where the view's document differs from a fresh build of the display: one line per differing block format and per
// differing stretch of character formats; empty when they agree.
QStringList displayMismatches(const QTextDocument& document, const VisualAttributedString& display);

} // namespace lumaroo
