#pragma once

#include "document/buffer/DocumentTextPatch.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "document/editing/MarkdownEditorContentParticipant.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "markdown/projection/MarkdownVisualProjection.h"
#include "markdown/projection/ProjectionTextStrings.h"
#include "markdown/structure/MarkdownListItemModel.h"
#include "workspace/tabs/MarkdownVisualDiscardReview.h"
#include "workspace/tabs/MarkdownVisualNativeObservation.h"
#include "workspace/tabs/MarkdownVisualOwnerRead.h"
#include "workspace/tabs/MarkdownVisualRecoveryEvidence.h"
#include "workspace/visual/MarkdownVisualCommittedParagraphUpdate.h"
#include "workspace/visual/MarkdownVisualEditorOwnerEndpoint.h"
#include "workspace/visual/MarkdownVisualNativeSurface.h"
#include "workspace/visual/MarkdownVisualParticipantError.h"
#include "workspace/visual/MarkdownVisualSurfaceParticipant.h"
#include "workspace/visual/VisualStructureCommand.h"

#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace lumaroo {

// The one object through which the visual editor's view and its document meet. It holds the projection the view
// shows and the owner revision that projection belongs to, turns each typed change or finished composition into one
// staged source edit that the owner commits through the registry, installs what the owner acknowledged, and keeps
// evidence of input it could not hand over. It never owns document text: every fact about the document is an owner
// read through the endpoint.
//
// Main thread only: every operation aborts the process when called from another thread, in every build.
class MarkdownVisualEditorContentParticipant final
    : public MarkdownEditorContentParticipant,
      public MarkdownVisualSurfaceParticipant,
      public std::enable_shared_from_this<MarkdownVisualEditorContentParticipant> {
public:
    using EditorRevision = MarkdownWorkspaceEditingState::EditorRevision;
    using PreparedEditorEdit = MarkdownWorkspaceEditingState::PreparedEditorEdit;
    using Registration = MarkdownEditorContentBoundary::Registration;

    // The one staged edit.
    struct Pending {
        PreparedEditorEdit proposal;
        MarkdownVisualProjection nextProjection;
        quint64 originalGeneration = 0;
        DocumentTextRange displaySelectionAfter;
        bool allowsUnchangedNativeGeneration = false;
        std::function<void()> validateBeforeCommit; // may throw; empty for typed edits
        // The blocks the staged update replaced, so that its acknowledgement reinstalls only those.
        std::optional<MarkdownVisualNativeSurface::ChangedBlocks> changedBlocks;

        // Whether the observation shows exactly the staged result; throws inputInProgress or unconfirmedInput.
        void validate(const MarkdownVisualNativeObservation& native) const;
    };

    // The exact state a source insertion is planned on: taken when the insertion begins, proven unchanged when
    // its text is ready. A value: nothing in the participant remembers it.
    struct SourceInsertionReview {
        QUuid id;
        Registration registration;
        MarkdownEditorContentBoundary::RegistrationContext registry;
        MarkdownVisualOwnerRead sourceOwner;
        MarkdownVisualNativeObservation native;
        DocumentTextRange sourceSelection;
    };

    // What the view installs for a staged source insertion: the next projection, the display change that leads
    // there from what the view shows, and the caret after the inserted text.
    struct PreparedSourceNativeChange {
        MarkdownVisualProjection projection;
        DocumentTextPatch displayPatch;
        DocumentTextRange selection;
    };

    // What a quote or list command prepared: the projection to install next and the display selection after it.
    using PreparedQuoteNativeChange = MarkdownVisualPreparedNativeChange;
    using PreparedListNativeChange = MarkdownVisualPreparedNativeChange;

    // A list command that does not apply at this place: the key or item simply has no effect.
    class ListCommandRefusal final : public std::exception {
    public:
        explicit ListCommandRefusal(MarkdownListEditingCommand::UnsupportedReason reason) : reason(reason) {}
        const char* what() const noexcept override;
        MarkdownListEditingCommand::UnsupportedReason reason;
    };

    // The one running input-method composition.
    struct Composition {
        DocumentTextRange displayRange;
        DocumentTextRange sourceSelectionBefore;
        quint64 originalGeneration = 0;
        bool operator==(const Composition&) const = default;
    };

    using DiscardReview = MarkdownVisualDiscardReview;

    // What the link-target dialog is about, frozen when it opened: the one link (or plain range) under the selection
    // and every fact it was seen with. Valid while none of them has moved.
    struct LinkTargetReview {
        using ReviewedLink =
            std::variant<MarkdownVisualProjection::InlineLinkReview, MarkdownVisualProjection::PlainLinkReview>;

        QString destination; // the existing link's, or empty for a new link
        bool isCreating = false;
        QUuid id;
        Registration registration;
        MarkdownVisualOwnerRead sourceOwner;
        MarkdownVisualNativeObservation native;
        ReviewedLink link;
        // Only for a new link: another editor registering for the document would make the plain range's
        // reading out of date.
        std::optional<MarkdownEditorContentBoundary::RegistrationContext> creationRegistry;
    };

    // Creates and registers the participant for the surface, which must already show the projection of the owner's
    // source, settled. Throws editorUnavailable, the owner read's errors, unconfirmedInput, the selection mapping's
    // errors and the registry's; a failed creation leaves nothing registered. `built`, the projection the caller
    // already made of the owner's source, is taken instead of building it again when its source is still the owner's.
    static std::shared_ptr<MarkdownVisualEditorContentParticipant>
    make(const std::shared_ptr<MarkdownVisualEditorOwnerEndpoint>& owner,
         const std::shared_ptr<MarkdownVisualNativeSurface>& surface, MarkdownEditorContentBoundary& boundary,
         const MarkdownVisualProjection* built = nullptr);
    ~MarkdownVisualEditorContentParticipant() override;
    MarkdownVisualEditorContentParticipant(const MarkdownVisualEditorContentParticipant&) = delete;
    MarkdownVisualEditorContentParticipant& operator=(const MarkdownVisualEditorContentParticipant&) = delete;

    // --- State and registration ---
    const MarkdownVisualProjection& projection() const override { return m_projection; }
    const std::optional<MarkdownVisualRecoveryEvidence>& recoveryEvidence() const { return m_recoveryEvidence; }
    const std::optional<Pending>& pending() const { return m_pending; }
    const std::optional<Composition>& composition() const { return m_composition; }
    const std::optional<MarkdownVisualOwnerRead>& committedRead() const { return m_committedRead; }
    const std::optional<MarkdownDocumentBuffer::Snapshot>& acknowledgedRawSnapshot() const
    {
        return m_acknowledgedRawSnapshot;
    }
    bool isSubmitting() const { return m_submitting; }
    std::optional<QUuid> activeLinkReviewID;

    // Leaves the registry for good; answers the evidence held, if any. Idempotent.
    std::optional<MarkdownVisualRecoveryEvidence> suspend();
    // Drops held evidence (the user discarded that input).
    void clearRecoveryEvidence() { m_recoveryEvidence.reset(); }

    // The shared checks every operation starts with.
    void ensureActive() const;
    MarkdownVisualOwnerRead readConfirmedOwner();
    MarkdownVisualNativeObservation currentObservation(bool allowingMutation);
    MarkdownVisualNativeObservation idleObservation();
    void selectOwnerSource(DocumentTextRange sourceRange);
    void captureRecoveryEvidence();

    // --- Discarding unconfirmed input ---
    // Unlike the editing operations these work while evidence, a staged edit or a composition is held: that is the
    // input a discard is about. Throws suspended, editorUnavailable, ownerChanged, inputInProgress and the owner
    // read's errors.
    DiscardReview makeDiscardReview();
    // Throws suspended, editorUnavailable, unconfirmedInput or ownerChanged once anything moved since the review.
    void validateDiscardReview(const DiscardReview& review);
    // Puts the reviewed owner source and selection into the document's editors through the source editor's
    // registration, then retires this participant for good. A failure leaves everything as it was.
    void discardReviewedInput(const DiscardReview& review, const Registration& sourceRegistration);

    // --- Typed edits ---
    void stagePendingEdit(const MarkdownVisualProjection::PreparedEdit& prepared, DocumentTextRange selectionBefore,
                          quint64 nativeGeneration, DocumentEditOrigin origin, DocumentTextRange displaySelectionAfter,
                          bool placeCaretAfterReplacement);

    // --- Source insertion (paste, drop, services, images) ---
    // Throws suspended, unconfirmedInput, submissionAlreadyInProgress and the mapping and owner read's errors.
    SourceInsertionReview makeSourceInsertionReview();
    // Throws once anything the review recorded has moved.
    void validateSourceInsertionReview(const SourceInsertionReview& review);
    // Plans `text` (line ends made LF) over `sourceRange`, or over the reviewed selection when
    // `atReviewedSelection`, and stages it as the one pending edit; `check` runs before, during and at commit.
    PreparedSourceNativeChange prepareSourceInsertion(const SourceInsertionReview& review, const QString& text,
                                                      DocumentEditOrigin origin, const std::function<void()>& check,
                                                      DocumentTextRange sourceRange, bool atReviewedSelection);

    // --- Quote and list commands ---
    // Plans Return, Tab, Shift+Tab or a task toggle on the exact source bytes and stages it as the pending edit,
    // without touching the view. Throws unsupportedDisplayChange for a change only the source editor can make,
    // ListCommandRefusal for a list command that does not apply here, and the shared checks' errors.
    PreparedQuoteNativeChange prepareQuoteNativeChange(VisualStructureCommand command) override;
    PreparedListNativeChange prepareListNativeChange(VisualStructureCommand command) override;
    // Whether the display offset lies in a list, or in a list left as its source.
    bool isInComplexListSource(qsizetype displayOffset) const;
    std::optional<MarkdownVisualProjection::Run> listMarkerRun(qsizetype displayOffset) const;

    // --- Link targets ---
    // The review of the link at the selection, or of the selected plain text when `allowsCreation`; it becomes the
    // one review this participant still accepts. Throws suspended, unconfirmedInput, submissionAlreadyInProgress,
    // inputInProgress, the owner read's errors and LinkTargetEditError.
    LinkTargetReview makeLinkTargetReview(bool allowsCreation);
    // Throws LinkTargetEditError(staleReview) once anything the review saw has moved.
    void validateLinkTargetReview(const LinkTargetReview& review);
    // Gives the reviewed link `destination` as one formatting edit, committed at once. Nothing to submit when an
    // existing link keeps its destination. `check` runs before every step that could commit, the commit included.
    // A review is spent by an apply that gets this far, whatever the outcome.
    MarkdownVisualSubmission applyLinkTarget(const LinkTargetReview& review, const QString& destination,
                                             const std::function<void()>& check, double uptimeSeconds);
    // The dialog of this review closed; a later review is left alone.
    void endLinkTargetReview(const LinkTargetReview& review);

    // --- The one-paragraph install ---
    static std::optional<MarkdownVisualCommittedParagraphUpdate>
    makeCommittedParagraphUpdate(const MarkdownVisualProjection& before, const MarkdownVisualProjection::Update& update,
                                 const MarkdownVisualNativeObservation& native);

    // --- MarkdownVisualSurfaceParticipant ---
    bool isSuspended() const override { return m_isSuspended; }
    bool hasComposition() const override { return m_composition.has_value(); }
    bool hasPendingEdit() const override { return m_pending.has_value(); }
    bool holdsRecoveryEvidence() const override { return m_recoveryEvidence.has_value(); }
    std::optional<Registration> registration() const override { return m_registration; }
    EditorRevision acknowledgedRevision() const override { return m_acknowledgedRevision; }
    void proposeNativeReplacement(DocumentTextRange displayRange, const QString& replacement,
                                  DocumentEditOrigin origin) override;
    void beginComposition(DocumentTextRange displayRange) override;
    MarkdownVisualSubmission submitPendingEdit(double uptimeSeconds) override;

    // --- MarkdownEditorContentParticipant (also the surface's confirmed snapshot) ---
    MarkdownEditorContentSnapshot confirmedSnapshot() override;
    // Against a known owner state, with the expected projection source.
    MarkdownEditorContentSnapshot confirmedSnapshot(const QUuid& documentID, const QString& expectedProjectionSource,
                                                    const QString& ownerSource, DocumentTextRange ownerSelection);
    MarkdownEditorContentSnapshot snapshotBeforeReplacement(const QUuid& documentID, const QString& expectedText,
                                                            const QString& newText,
                                                            DocumentTextRange selection) override;
    MarkdownEditorContentSnapshot snapshotBeforeRestore(const QUuid& documentID, const QString& text,
                                                        DocumentTextRange selection) override;
    void acknowledge(const MarkdownEditorContentSnapshot& snapshot) override;
    void applyReplacement(const QUuid& documentID, const QString& expectedText, const QString& newText,
                          DocumentTextRange selection) override;
    void applyReplacement(const QUuid& documentID, const QString& expectedText, const QString& newText,
                          DocumentTextRange selection, const QList<DocumentTextPatch>& patches) override;
    std::optional<MarkdownEditorContentSnapshot> detachedInputSnapshot() override;

private:
    MarkdownVisualEditorContentParticipant(const std::shared_ptr<MarkdownVisualEditorOwnerEndpoint>& owner,
                                           const std::shared_ptr<MarkdownVisualNativeSurface>& surface,
                                           MarkdownEditorContentBoundary& boundary);

    using ParticipantCase = MarkdownVisualParticipantError::Case;
    using BoundaryCase = MarkdownEditorContentBoundaryError::Case;

    static void requireMainThread();
    [[noreturn]] static void refuse(ParticipantCase errorCase);
    [[noreturn]] static void refuse(BoundaryCase errorCase);
    static ProjectionRange toProjection(DocumentTextRange range) { return {range.location, range.length}; }
    static DocumentTextRange toDocument(ProjectionRange range) { return {range.location, range.length}; }

    // The structural commands' shared start and finish.
    struct StructureStart;
    StructureStart beginStructureCommand(bool listCommand);
    MarkdownVisualPreparedNativeChange stageStructureCommand(const StructureStart& start,
                                                             const MarkdownDocumentBuffer& buffer,
                                                             const QList<DocumentTextPatch>& patches,
                                                             const MarkdownVisualProjection& next,
                                                             ProjectionRange sourceSelectionAfter);

    std::shared_ptr<MarkdownVisualEditorOwnerEndpoint> requireOwner() const;
    std::shared_ptr<MarkdownVisualNativeSurface> requireSurface() const;
    // No staged edit, no composition and no submission.
    bool isIdle() const { return !m_pending && !m_composition && !m_submitting; }
    // Anything under way, or a commit the owner made that was not acknowledged yet.
    bool isBusy() const { return !isIdle() || m_committedRead.has_value(); }
    bool matchesAcknowledgedOwner(const MarkdownVisualOwnerRead& read) const;
    DocumentTextRange sourceSelection(const MarkdownVisualNativeObservation& native) const;
    // The snapshot of a view that shows the acknowledged projection, with nothing pending.
    MarkdownEditorContentSnapshot confirmedViewSnapshot(const QUuid& documentID,
                                                        const MarkdownVisualNativeObservation& native) const;

    void stageComposition(const MarkdownVisualNativeObservation& native);
    MarkdownVisualSubmission submitStaged(const MarkdownVisualNativeObservation& native, double uptimeSeconds);
    MarkdownVisualSubmission afterSubmissionError(const std::exception_ptr& error);
    // The evidence of what the view shows against what was last confirmed, without keeping it.
    MarkdownVisualRecoveryEvidence makeRecoveryEvidence(const MarkdownVisualNativeObservation& native) const;
    MarkdownEditorContentBoundary::RegistrationContext documentRegistryContext() const;
    static void validateSourceInsertionCommit(const std::weak_ptr<MarkdownVisualEditorContentParticipant>& participant,
                                              const std::function<void()>& check, const SourceInsertionReview& review,
                                              const QUuid& transactionID);
    static bool sameOwnerRead(const MarkdownVisualOwnerRead& a, const MarkdownVisualOwnerRead& b);
    // The staged link edit's check just before the owner commits it.
    void validateLinkTargetCommit(const LinkTargetReview& review, const DocumentEditTransaction& transaction,
                                  const std::function<void()>& check);
    // A submission of a link edit that failed with nothing reaching the document or the view leaves the editor
    // as it was before the apply.
    void rollBackLinkSubmission(const LinkTargetReview& review, const DocumentEditTransaction& transaction);
    void replaceAcknowledgedContent(const QList<DocumentTextPatch>& patches, const QString& expectedText,
                                    DocumentTextRange selection);

    std::weak_ptr<MarkdownVisualEditorOwnerEndpoint> m_owner;
    std::weak_ptr<MarkdownVisualNativeSurface> m_surface;
    // The workspace's registry, which outlives every editor (the host suspends the participant before the
    // workspace goes).
    MarkdownEditorContentBoundary* m_boundary = nullptr;
    std::optional<Registration> m_registration;
    MarkdownVisualProjection m_projection;
    // The sources of the projection and of a staged edit as strings, for the snapshots that carry them.
    mutable ProjectionTextStrings m_sourceStrings;
    EditorRevision m_acknowledgedRevision;
    std::optional<MarkdownVisualRecoveryEvidence> m_recoveryEvidence;
    bool m_isSuspended = false;
    std::optional<Pending> m_pending;
    std::optional<Composition> m_composition;
    bool m_submitting = false;
    std::optional<MarkdownVisualOwnerRead> m_committedRead;
    std::optional<MarkdownDocumentBuffer::Snapshot> m_acknowledgedRawSnapshot;
    // Whether the running submission has handed its edit to the owner: only then can a committed read belong to it.
    // A read left from an earlier, unacknowledged commit must not make a later refusal look committed.
    bool m_handedToOwner = false;
    // A selection installed from elsewhere may fall inside syntax the view hides; the view then shows it just past
    // that syntax. While the view's selection is still that shown one, the editor reports the selection it was
    // given, so an installed replacement does not read back as a different one.
    struct InstalledSelection {
        DocumentTextRange source;
        DocumentTextRange display;
    };
    std::optional<InstalledSelection> m_installedSelection;
};

} // namespace lumaroo
