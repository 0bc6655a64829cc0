#pragma once

#include "document/buffer/DocumentTextStorage.h"
#include "document/editing/MarkdownEditorContentParticipant.h"
#include "editor/common/TextChange.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace lumaroo {

class MarkdownPlatformTextView;

// An editor's side of the editor content boundary for one text view and one document. It knows at every
// moment whether each character in the view's document is explained: by text the workspace acknowledged,
// by an edit announced before it happened (stage) and verified against the document after it happened, or
// by a replay of the view's own history that started from confirmed content. While that holds it hands out
// snapshots and accepts replacements; a change it cannot explain marks an unconfirmed mutation for the rest
// of its life, so that the workspace never takes unexplained text for acknowledged text and the boundary
// keeps it as detached input when the editor leaves.
//
// The view announces every change of its document (`documentTextChanged`) once the document holds it; the
// participant reads the document itself to verify it, never the view's own copy of the text.
//
// Main thread only.
class MacSourceEditorContentParticipant final : public MarkdownEditorContentParticipant {
public:
    // What the owner of the view tells the participant. Each closure reads the owner weakly and answers
    // safely when the owner has gone (see the factories).
    struct Owner {
        std::function<QString()> acknowledgedText;
        std::function<bool()> hasPendingChanges;
        std::function<bool()> isApplyingExternalText;
        std::function<void(const MarkdownEditorContentSnapshot&, bool matched)> didAcknowledge;
        std::function<void()> onNativeHistoryChange;
        // Puts new text and a selection into the view; answers whether the participant is in sync after it.
        std::function<bool(const QString&, DocumentTextRange)> installContent;
    };

    MacSourceEditorContentParticipant(const QUuid& documentID, MarkdownPlatformTextView* textView, Owner owner);
    ~MacSourceEditorContentParticipant() override;
    MacSourceEditorContentParticipant(const MacSourceEditorContentParticipant&) = delete;
    MacSourceEditorContentParticipant& operator=(const MacSourceEditorContentParticipant&) = delete;

    const QUuid& documentID() const { return m_documentID; }
    MarkdownPlatformTextView* textView() const { return m_textView.data(); }

    // Announces an edit before the view makes it; no replacement for a change of attributes only.
    void sourceParticipantStageNativeChange(TextRange range, const std::optional<QString>& replacement);
    // Settles the announced edit once the view reports the change.
    void sourceParticipantMarkMutation();
    bool isContentConfirmed() const;
    // In sync with the workspace: confirmed, nothing pending on either side, and the acknowledged text shown.
    bool sourceParticipantSnapshotState() const;
    // Adopts what the view shows; the owner calls it right after installing text itself.
    void sourceParticipantVerifyStorage();
    MarkdownEditorContentSnapshot sourceParticipantContentSnapshot(bool withCaretPosition = true) const;
    MarkdownEditorContentSnapshot sourceParticipantCaretContext(const MarkdownPlatformTextView& view,
                                                                bool withCaretPosition = true) const;

    // A view that keeps its own history calls these around a replay of it.
    void handleUndoWillReplay();
    void handleUndoDidReplay();

    bool hasUnconfirmedMutation() const { return m_hasUnconfirmedMutation; }
    bool hasPendingNativeHistory() const { return m_hasPendingNativeHistory; }
    bool isReplayingNativeHistory() const { return m_isReplayingNativeHistory; }
    // A change of the document that has not been settled against an announced edit yet.
    bool hasUnsettledStorageEdit() const { return m_storageEpoch != m_acknowledgedStorageEpoch; }

    // MarkdownEditorContentParticipant
    MarkdownEditorContentSnapshot confirmedSnapshot() override;
    MarkdownEditorContentSnapshot snapshotBeforeReplacement(const QUuid& documentID, const QString& expectedText,
                                                            const QString& newText,
                                                            DocumentTextRange selection) override;
    MarkdownEditorContentSnapshot snapshotBeforeRestore(const QUuid& documentID, const QString& text,
                                                        DocumentTextRange selection) override;
    void acknowledge(const MarkdownEditorContentSnapshot& snapshot) override;
    void applyReplacement(const QUuid& documentID, const QString& expectedText, const QString& newText,
                          DocumentTextRange selection) override;
    using MarkdownEditorContentParticipant::applyReplacement;
    std::optional<MarkdownEditorContentSnapshot> detachedInputSnapshot() override;

private:
    struct NativeChange {
        TextRange range;
        QString replacement;
        quint64 startingEpoch = 0;
        bool wasMarked = false;
        DocumentTextStorage stagedText;
    };

    void handleStorageDidProcessEditing(const TextChange& change);
    bool verifiesAnnouncedEdit(const TextChange& change) const;
    bool hasMarkedText() const;
    bool isApplyingExternalText() const;
    QString acknowledgedText() const;

    QUuid m_documentID;
    QPointer<MarkdownPlatformTextView> m_textView;
    Owner m_owner;
    QMetaObject::Connection m_storageObserver;
    bool m_isReplayingNativeHistory = false;
    quint64 m_historyStartEpoch = 0;
    bool m_hasPendingNativeHistory = false;
    quint64 m_verifiedStorageEpoch = 0;
    quint64 m_storageEpoch = 0;
    quint64 m_acknowledgedStorageEpoch = 0;
    bool m_hasUnconfirmedMutation = false;
    DocumentTextStorage m_verifiedNativeText;
    std::optional<NativeChange> m_nativeChange;
};

// The source editor's participant, registered with the boundary by its coordinator.
std::shared_ptr<MacSourceEditorContentParticipant>
makeSourceParticipant(const QUuid& documentID, MarkdownPlatformTextView* textView,
                      MacSourceEditorContentParticipant::Owner owner);

// The same verification kept by the visual editor's surface as the audit of its own text view; never
// registered.
std::shared_ptr<MacSourceEditorContentParticipant>
makeSurfaceSourceParticipant(const QUuid& documentID, MarkdownPlatformTextView* textView,
                             MacSourceEditorContentParticipant::Owner owner);

} // namespace lumaroo
