#pragma once

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/history/DocumentTransactionError.h"
#include "document/session/MarkdownEditingSession.h"
#include "document/session/MarkdownEditingSessionError.h"
#include "editor/alternate/DirectEditingController.h"
#include "editor/alternate/DirectEditingDelegate.h"
#include "editor/alternate/NativeEditingProbeError.h"
#include "editor/alternate/NativeEditingProbeTextView.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace lumaroo {

// Lets one plain text view edit one private editing session as Markdown source, with the session as the authority
// over the text. Every change the view proposes becomes one transaction applied to a copy of the session, adopted
// only once the view is seen to show exactly the predicted text; an input-method composition becomes one
// transaction when its outermost input operation ends; undo and redo run on the session's history and are replayed
// onto the view after proving that they fit it. A view found to disagree is never repaired: its whole text is held
// as evidence and the controller refuses every further edit, undo, redo and hand-over.
//
// Positions are UTF-16 units of the session's LF text, which is the text the view shows. "The view's text" is
// always its document read afresh, never the view's own copy: that is the evidence.
class NativeEditingProbeController final : public QObject, public DirectEditingController {
    Q_OBJECT

public:
    // The change the last proposal accepted, not yet seen in the view.
    struct PendingEdit {
        MarkdownEditingSession session; // the controller's session with the transaction applied
        DocumentTextPatch patch;
        qint64 expectedLength = 0; // the UTF-16 length of the text after the change
    };

    // The input-method composition in progress.
    struct Composition {
        TextRange sourceRange; // the range of the session text it replaces
        QString expectedText;  // that range's text when it began
        TextRange selectionBefore;
        TextRange nativeRange; // the range of the view's text it covers now

        bool operator==(const Composition&) const = default;
    };

    // Any error the controller keeps in lastError.
    using Failure = std::variant<NativeEditingProbeError, MarkdownDocumentBuffer::BufferError, DocumentTransactionError,
                                 MarkdownEditingSessionError>;

    explicit NativeEditingProbeController(MarkdownEditingSession session, QObject* parent = nullptr);
    ~NativeEditingProbeController() override;

    QObject* controllerObject() override { return this; }

    // --- State ---
    const MarkdownEditingSession& session() const override { return m_session; }
    NativeEditingProbeTextView* textView() const override;
    // The history's revision after the last commit, undo or redo; 0 until the first.
    quint64 statusRevision() const { return m_statusRevision; }
    const std::optional<Failure>& lastError() const { return m_lastError; }
    const std::optional<QString>& unconfirmedNativeText() const { return m_unconfirmedNativeText; }
    bool isSuspendedForHandoff() const override { return m_isSuspendedForHandoff; }
    bool editableBeforeHandoff() const { return m_editableBeforeHandoff; }
    const std::optional<PendingEdit>& pendingEdit() const { return m_pendingEdit; }
    const std::optional<Composition>& composition() const { return m_composition; }
    bool hasComposition() const override { return m_composition.has_value(); }
    int nativeOperationDepth() const { return m_nativeOperationDepth; }
    bool isReplaying() const { return m_replaying; }
    DocumentEditOrigin editOrigin() const override { return m_editOrigin; }
    void setEditOrigin(DocumentEditOrigin origin) { m_editOrigin = origin; }

    void setOnChange(std::function<void()> onChange) override { m_onChange = std::move(onChange); }
    // The clock of edit timestamps in seconds; monotonic by default.
    void setTimestamp(std::function<double()> timestamp) { m_timestamp = std::move(timestamp); }

    // --- Operations ---
    // Shows the session in the view and makes this controller its delegate. A session text the view cannot hold
    // leaves the view empty and the controller diverged at once, the session untouched.
    void attach(NativeEditingProbeTextView* textView);

    bool shouldChangeTextInRange(TextRange range, const std::optional<QString>& replacement);
    bool shouldChangeTextInRanges(const QList<TextRange>& ranges, const std::optional<QStringList>& replacements);
    void textDidChange();
    void textViewDidChangeSelection() override;

    bool beginNativeOperation(std::optional<TextRange> replacementRange) override;
    void endNativeOperation() override;
    void raiseInputDepth() override { ++m_nativeOperationDepth; }

    bool canUndo() const override;
    bool canRedo() const override;
    void undoRedo(bool undo) override;
    void flushNativeState();
    void suspendForHandoff() override;

    // Whether the patches, in order, apply to the view's text exactly; reads only the stretch they touch.
    bool viewMatchesPatches(const QList<DocumentTextPatch>& patches) const;

    // --- The funnel's reports ---
    bool shouldChangeText(const TextChange& change) override;
    void textDidChange(const TextChange& change) override;

signals:
    // One per change observers must see: a published field set, a suspension, the end of an outer input operation.
    void changed();

private:
    qint64 bufferLength() const;
    bool hasMarkedText() const;
    std::optional<QString> nativeText(TextRange range) const;
    std::optional<qint64> storageLength() const;
    // The session's text of a range; nothing, with the buffer's error kept, when the buffer refuses the range.
    std::optional<QString> sessionTextOf(TextRange range);
    // Whether the view shows `expected` in the range and a whole text as long as the session's.
    bool viewShows(TextRange range, const QString& expected) const;
    bool mayReplayHistory() const;
    double now() const;
    DocumentEditTransaction transactionFor(const DocumentTextPatch& patch, TextRange selectionBefore,
                                           TextRange selectionAfter, DocumentEditOrigin origin) const;

    void recordUnconfirmedNativeText();
    void publishStatus();
    void setLastError(std::optional<Failure> error);
    void commitComposition();
    bool stagePendingEdit(TextRange range, const QString& replacement);
    void confirmPendingEdit();
    void replay(const DocumentTransactionHistory::ReplayResult& result);
    void notifyChange();

    MarkdownEditingSession m_session;
    QPointer<NativeEditingProbeTextView> m_textView;
    quint64 m_statusRevision = 0;
    std::optional<Failure> m_lastError;
    std::optional<QString> m_unconfirmedNativeText;
    bool m_isSuspendedForHandoff = false;
    bool m_editableBeforeHandoff = true;
    std::function<void()> m_onChange;
    std::function<double()> m_timestamp;
    std::optional<PendingEdit> m_pendingEdit;
    std::optional<Composition> m_composition;
    int m_nativeOperationDepth = 0;
    bool m_replaying = false;
    DocumentEditOrigin m_editOrigin = DocumentEditOrigin::source;
    DirectEditingDelegate m_delegate{*this};
};

} // namespace lumaroo
