#pragma once

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "document/history/DocumentTransactionError.h"
#include "document/session/MarkdownEditingSession.h"
#include "document/session/MarkdownEditingSessionError.h"
#include "editor/alternate/DirectEditingController.h"
#include "editor/alternate/DirectEditingDelegate.h"
#include "editor/alternate/NativeVisualEditingError.h"
#include "editor/alternate/NativeVisualEditingTextView.h"
#include "markdown/projection/MarkdownVisualProjection.h"
#include "markdown/structure/MarkdownListEditingCommand.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <variant>

namespace lumaroo {

// What one projection update of a commit did.
struct NativeVisualProjectionUpdateDiagnostics {
    bool usedLocalProjection = false;
    qsizetype reparsedUTF16Count = 0;
    std::optional<QString> fullRebuildReason;
    qsizetype oldBlockCount = 0;
    qsizetype newBlockCount = 0;
    qsizetype oldDisplayUTF16Count = 0;
    qsizetype newDisplayUTF16Count = 0;

    bool operator==(const NativeVisualProjectionUpdateDiagnostics&) const = default;
};

// Lets one text view edit one private editing session as formatted text, through the session's visual projection.
// Every change the view proposes is mapped to one source transaction on a copy of the session, and the copy is
// adopted only once the new projection and the view agree byte for byte; undo, redo, bold and the list keys commit
// the same way, sending the view the display patches. Text the view shows and the controller cannot confirm is held
// as evidence, and the controller refuses all further input.
//
// Display ranges are UTF-16 units of the projection's display text (the view's text); source ranges those of the
// session's LF text. "The view's text" is its document read afresh.
class NativeVisualEditingController final : public QObject, public DirectEditingController {
    Q_OBJECT

public:
    using Range = ProjectionRange;
    using Planner =
        std::function<MarkdownListEditingCommand::Outcome(const MarkdownVisualProjection&, qsizetype, qsizetype)>;

    // One display change of a commit.
    struct StorageUpdate {
        DocumentTextPatch displayPatch;
        Range newDisplayRange;
        QList<MarkdownVisualProjection::Run> runs; // the new projection's runs that meet styledRange
        NativeVisualProjectionUpdateDiagnostics diagnostics;
        // What the update restyles: newDisplayRange, or for a change that leaves nothing in its place the line it
        // closed up, whose paragraph may now be another one's.
        Range styledRange;

        explicit StorageUpdate(const MarkdownVisualProjection::Update& update);
        bool operator==(const StorageUpdate&) const = default;
    };

    // The edit a proposal or command prepared, waiting to be adopted.
    struct Pending {
        MarkdownEditingSession session;
        MarkdownVisualProjection projection;
        QList<StorageUpdate> updates;
    };

    struct Composition {
        TextRange sourceRange;
        QString sourceText;
        TextRange displayRange; // in the display before the composition
        TextRange selectionBefore;
        TextRange nativeRange; // where the composed text stands in the view now

        bool operator==(const Composition&) const = default;
    };

    using Failure = std::variant<NativeVisualEditingError, MarkdownVisualProjection::ProjectionError,
                                 MarkdownDocumentBuffer::BufferError, DocumentTransactionError,
                                 MarkdownEditingSessionError, MarkdownEditorContentBoundaryError>;

    static constexpr const char* shortListNotice = "List indentation changed.";
    static constexpr const char* longListNotice =
        "List indentation changed. Unsupported structures remain editable in Source blocks.";

    explicit NativeVisualEditingController(MarkdownEditingSession session, QObject* parent = nullptr);
    ~NativeVisualEditingController() override;

    QObject* controllerObject() override { return this; }

    // --- State ---
    const MarkdownEditingSession& session() const override { return m_session; }
    const MarkdownVisualProjection& projection() const { return m_projection; }
    NativeVisualEditingTextView* textView() const override;
    quint64 revision() const { return m_revision; }
    const std::optional<Failure>& lastError() const { return m_lastError; }
    const std::optional<QString>& listCommandNotice() const { return m_listCommandNotice; }
    const QList<NativeVisualProjectionUpdateDiagnostics>& lastProjectionUpdates() const
    {
        return m_lastProjectionUpdates;
    }
    bool recordsOperationTimings() const { return m_recordsOperationTimings; }
    void setRecordsOperationTimings(bool records) { m_recordsOperationTimings = records; }
    const std::map<QString, double>& operationTimingsMilliseconds() const { return m_operationTimingsMilliseconds; }
    void clearOperationTimings() { m_operationTimingsMilliseconds.clear(); }
    const std::optional<QString>& unconfirmedNativeText() const { return m_unconfirmedNativeText; }
    bool isSuspendedForHandoff() const override { return m_isSuspendedForHandoff; }
    bool editableBeforeHandoff() const { return m_editableBeforeHandoff; }
    const std::optional<Pending>& pending() const { return m_pending; }
    const std::optional<Composition>& composition() const { return m_composition; }
    bool hasComposition() const override { return m_composition.has_value(); }
    int inputDepth() const { return m_inputDepth; }
    bool isReplaying() const { return m_replaying; }
    DocumentEditOrigin editOrigin() const override { return m_editOrigin; }
    void setEditOrigin(DocumentEditOrigin origin) { m_editOrigin = origin; }

    void setOnChange(std::function<void()> onChange) override { m_onChange = std::move(onChange); }
    void setTimestamp(std::function<double()> timestamp) { m_timestamp = std::move(timestamp); }

    // --- The view ---
    // Shows the projection's styled display in the view and makes this controller its delegate. A display the view
    // cannot hold leaves it empty and the controller holding at once, the session untouched.
    void attach(NativeVisualEditingTextView* textView);
    bool shouldChangeTextInRange(TextRange range, const std::optional<QString>& replacement);
    bool shouldChangeTextInRanges(const QList<TextRange>& ranges, const std::optional<QStringList>& replacements);
    void textDidChange();
    void textViewDidChangeSelection() override;
    // A click on a link is the controller's: it opens nothing.
    bool textViewClickedOnLink() const { return true; }

    bool beginNativeOperation(std::optional<TextRange> replacementRange) override;
    void endNativeOperation() override;
    void raiseInputDepth() override { ++m_inputDepth; }

    // --- Commands ---
    void flushNativeState();
    void suspendForHandoff() override;
    bool canUndo() const override;
    bool canRedo() const override;
    void undoRedo(bool undo) override;
    void toggleBold();
    // Return in the view: true when a list command took it (also when it failed, its error then in lastError).
    bool handleReturn();
    // Tab (outdent false) and Shift+Tab: failures land in lastError.
    void handleTab(bool outdent);
    bool toggleTask();
    bool performListCommand(bool strict, const Planner& planner);
    bool performListIndentation(bool strict, bool outdent);

    // --- The funnel's reports ---
    bool shouldChangeText(const TextChange& change) override;
    void textDidChange(const TextChange& change) override;

signals:
    // One per change observers must see.
    void changed();

private:
    class PhaseTimer;

    MarkdownVisualProjection::PreparedEdit prepareMapped(Range displayRange, const QString& replacement);
    Pending makePending(const MarkdownVisualProjection::PreparedEdit& prepared, Range displayRange,
                        const QString& replacement, DocumentEditOrigin origin,
                        std::optional<TextRange> sourceSelection);
    DocumentEditTransaction transactionFor(const DocumentTextPatch& patch, TextRange selectionBefore,
                                           TextRange selectionAfter, DocumentEditOrigin origin) const;
    void commitPending(Pending pending, bool nativeTextApplied);
    void recordUnconfirmedNativeText(const Failure& error);
    void showError(const Failure& error);
    void commitComposition();
    bool viewShows(const ProjectionText& display) const;
    bool hasMarkedText() const;
    double now() const;
    void notifyChange();

    // The display side.
    void reloadDisplay(TextRange sourceSelection);
    void applyStorageUpdates(const QList<StorageUpdate>& updates, TextRange sourceSelection, bool nativeTextApplied);
    void restyle(const StorageUpdate& update);
    TextRange displaySelection(TextRange sourceSelection) const;
    void setTypingAttributes();
    void recordOperationTiming(const QString& phase, qint64 startNanoseconds);

    // Commands' shared steps.
    bool mayReplayHistory() const;
    // Whether a projection was made from exactly the buffer's text; compares leaf by leaf, assembling neither.
    static bool projectsBuffer(const MarkdownVisualProjection& projection, const MarkdownDocumentBuffer& buffer);
    // What every command checks first: not suspended, flushed, a view attached.
    void requireCommandable();

    MarkdownEditingSession m_session;
    MarkdownVisualProjection m_projection;
    QPointer<NativeVisualEditingTextView> m_textView;
    quint64 m_revision = 0;
    std::optional<Failure> m_lastError;
    std::optional<QString> m_listCommandNotice;
    QList<NativeVisualProjectionUpdateDiagnostics> m_lastProjectionUpdates;
    bool m_recordsOperationTimings = false;
    std::map<QString, double> m_operationTimingsMilliseconds;
    std::optional<QString> m_unconfirmedNativeText;
    bool m_isSuspendedForHandoff = false;
    bool m_editableBeforeHandoff = true;
    std::function<void()> m_onChange;
    std::function<double()> m_timestamp;
    DocumentEditOrigin m_editOrigin = DocumentEditOrigin::visual;
    bool m_replaying = false;
    int m_inputDepth = 0;
    std::optional<Pending> m_pending;
    std::optional<Composition> m_composition;
    DirectEditingDelegate m_delegate{*this};
};

} // namespace lumaroo
