#pragma once

#include "document/buffer/DocumentTextPatch.h"
#include "document/buffer/DocumentTextRange.h"
#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "document/editing/MarkdownEditorContentParticipant.h"
#include "document/editing/MarkdownEditorContentSnapshot.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lumaroo {

// The registry through which the editors of open documents and the workspace exchange text. Editors
// register (held weakly) and unregister; the workspace asks whether every editor of a document shows
// a text, takes the confirmed snapshot of a document's editors before actions that must not lose
// input, commits a visual editor's submitted edit so that the other editors follow, and pushes its
// own replacements into every editor. Input an editor leaves behind when it goes away unconfirmed is
// kept as detached input (or, when the editor cannot tell what it held, as missing input), and while
// a document has any, the operations above refuse it so that nothing typed is saved over.
//
// Main thread only: every operation but detachedInputReviews() and isDetachedInputReviewValid()
// stops the program when called elsewhere. Operations run synchronously, call editors and callbacks
// in place, and refuse re-entry for the same document (reentrantRequest).
class MarkdownEditorContentBoundary final {
public:
    using Participant = MarkdownEditorContentParticipant;
    using Snapshot = MarkdownEditorContentSnapshot;

    // The handle an editor receives when it registers.
    struct Registration {
        QUuid id;
        QUuid documentID;

        bool operator==(const Registration&) const = default;
        // By the textual form of id, then of documentID.
        bool operator<(const Registration& other) const;
    };

    // A token with which an editor later tells whether its document's registry has changed.
    struct RegistrationContext {
        QUuid boundaryID;
        QUuid documentID;
        quint64 generation = 0;

        bool operator==(const RegistrationContext&) const = default;
    };

    struct DetachedInputReview {
        QUuid id; // the detached-input ID
        QUuid documentID;
        Registration originRegistration;
        Snapshot snapshot;
    };

    struct MissingInputReview {
        QUuid documentID;
        QUuid boundaryID;
        QUuid evidenceID;

        bool operator==(const MissingInputReview&) const = default;
    };

    using DetachedInput = QHash<QUuid, QList<Snapshot>>;

    MarkdownEditorContentBoundary();
    MarkdownEditorContentBoundary(const MarkdownEditorContentBoundary&) = delete;
    MarkdownEditorContentBoundary& operator=(const MarkdownEditorContentBoundary&) = delete;

    // Called after detached or missing input changed, so that the workspace refreshes its lists.
    void setOnRecoveryChange(std::function<void()> callback) { m_onRecoveryChange = std::move(callback); }

    Registration registerParticipant(const std::shared_ptr<Participant>& participant, const QUuid& documentID);
    // discardUnconfirmedInput: true only when nothing the editor shows would be lost. Otherwise what
    // it shows is kept as detached input, or its document is marked as holding missing input.
    void unregisterParticipant(const Registration& registration, bool discardUnconfirmedInput);
    RegistrationContext registrationContext(const QUuid& documentID) const;

    // Whether every editor of the document shows exactly the text with nothing pending. Never throws.
    bool editorsConfirmText(QUuid documentID, const QString& text);

    // The one confirmed snapshot of the document's editors (the focused one's, the only one's, or a
    // caret merged at the workspace's selection), after `accept` has applied it to the workspace and
    // every editor has acknowledged it. Nothing when the document has no editor. The id is a copy, as
    // in every operation that calls out: `accept` may replace whatever the caller's id lived in.
    std::optional<Snapshot> confirmedSnapshot(QUuid documentID, const QString& acknowledgedText,
                                              DocumentTextRange selection,
                                              const std::function<bool(const Snapshot&)>& accept);

    // Commits a visual editor's submitted edit through `apply` (which puts it into the session) and
    // brings the document's other editors to the submitted text. Once `apply` has returned true the
    // edit stays committed, whatever fails afterwards.
    void commitSubmittedEdit(const Registration& registration, const QString& acknowledgedText,
                             const Snapshot& submitted, const std::function<bool()>& apply);

    // Installs the workspace's new text in every editor of the document. With patches, they must
    // lead from expectedText to newText. Every editor is given the replacement even when one fails.
    void replaceContent(QUuid documentID, const QString& expectedText, const QString& newText,
                        DocumentTextRange selection, const std::optional<QList<DocumentTextPatch>>& patches);

    // Detached input, document by document in ascending order of the ID's text, each in detaching
    // order. Does not check the thread.
    QList<DetachedInputReview> detachedInputReviews() const;
    // Whether the review still describes stored input exactly. Does not check the thread.
    bool isDetachedInputReviewValid(const DetachedInputReview& review) const;

    // Restores a text into the live editors of the target's document. With a review (and no source)
    // the review's detached input is settled; with a source registration (and no review) that editor
    // hands the text to the others and leaves the registry. `validate` is called between the steps
    // and refuses by throwing.
    void applyDetachedInputReview(const std::optional<Registration>& source,
                                  const std::optional<DetachedInputReview>& review, const Registration& target,
                                  const QString& text, DocumentTextRange selection,
                                  const std::function<void()>& validate);
    // Drops a review of projected input for a document that has no editor and (by `confirm`) no tab.
    void discardDetachedInputReview(const DetachedInputReview& review, const std::function<bool()>& confirm);
    // Clears the detached input of every document whose list still matches what the caller has seen
    // (all of it when seen is absent), and returns what was cleared.
    DetachedInput clearDetachedInput(const std::optional<DetachedInput>& seen);

    QList<MissingInputReview> missingInputReviews() const;
    bool isMissingInputReviewValid(const MissingInputReview& review) const;
    void resolveMissingInputReview(const MissingInputReview& review);

    // The tables the workspace reads directly.
    const DetachedInput& detachedInput() const { return m_detachedInput; }
    const QSet<QUuid>& unknownDetachedDocumentIDs() const { return m_unknownDetachedDocumentIDs; }
    // An unknown detached document, or one with detached snapshots.
    bool hasUnsettledEditorInput(const QUuid& documentID) const;
    const QUuid& registrationContextID() const { return m_registrationContextID; }

    // The checks of a snapshot against a document and the text the workspace expects it to have
    // acknowledged: no projected input, the document, the acknowledged text, unchanged text when
    // nothing is pending, and a selection inside the text on scalar boundaries.
    static void validateSnapshot(const Snapshot& snapshot, const QUuid& documentID, const QString& expectedText);
    // That the patches, applied in order, lead from expectedText to newText.
    static void verifyPatches(const QList<DocumentTextPatch>& patches, const QString& expectedText,
                              const QString& newText);

private:
    using ParticipantList = std::vector<std::pair<Registration, std::shared_ptr<Participant>>>;

    // Holds a document's place in inProgress for one operation and gives it back on every way out.
    // Throws reentrantRequest when an operation for the document is already running.
    class Operation {
    public:
        Operation(MarkdownEditorContentBoundary& boundary, const QUuid& documentID);
        ~Operation() { m_boundary.m_inProgress.remove(m_documentID); }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        MarkdownEditorContentBoundary& m_boundary;
        QUuid m_documentID;
    };

    ParticipantList participantsOf(const QUuid& documentID) const;
    std::shared_ptr<Participant> liveParticipant(const Registration& registration) const;
    quint64 generation(const QUuid& documentID) const;
    void bumpGeneration(const QUuid& documentID);
    void recheck(const QUuid& documentID, quint64 generation) const;
    void recheck(const Registration& registration, const Participant* participant, quint64 generation) const;
    void notifyRecoveryChange() const;

    void recordDetachedInput(const Registration& registration, const std::weak_ptr<Participant>& participant);
    void recordMissingInput(const QUuid& documentID);
    void removeDetachedInput(const DetachedInputReview& review);

    std::map<Registration, std::weak_ptr<Participant>> m_entries;
    QSet<QUuid> m_inProgress;
    QHash<QUuid, quint64> m_registryGeneration;
    QUuid m_registrationContextID;
    DetachedInput m_detachedInput;
    QHash<QUuid, Registration> m_detachedInputOrigins;
    QHash<QUuid, QList<QUuid>> m_detachedInputIDs;
    QSet<QUuid> m_unknownDetachedDocumentIDs;
    QUuid m_missingReviewBoundaryID;
    QHash<QUuid, QUuid> m_missingEvidenceIDs;
    std::function<void()> m_onRecoveryChange;
};

size_t qHash(const MarkdownEditorContentBoundary::Registration& registration, size_t seed = 0) noexcept;

} // namespace lumaroo
