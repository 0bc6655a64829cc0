#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "editor/common/MarkdownPlatformTextView.h"
#include "editor/visual/VisualDisplayAttributes.h"
#include "editor/visual/VisualDisplayBuilder.h"
#include "editor/visual/VisualStyleBacklog.h"
#include "markdown/projection/MarkdownVisualProjection.h"
#include "workspace/assets/MacVisualImageResourceContext.h"
#include "workspace/tabs/MarkdownVisualNativeObservation.h"
#include "workspace/visual/MarkdownVisualCommittedParagraphUpdate.h"
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"
#include "workspace/visual/MarkdownVisualNativeSurface.h"
#include "workspace/visual/VisualStructureCommand.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QTextCharFormat>
#include <QUrl>
#include <QUuid>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class QInputMethodEvent;
class QMimeData;

namespace lumaroo {

class Clock;
class DelayedTaskRunner;
class MacSourceEditorContentParticipant;
class MacVisualWorkspaceTextView;
class MarkdownVisualSurfaceParticipant;
class ScrollDiagnosticsLog;
class MacVisualImagePresentation;
class VisualImageObject;

// The controller of one visual editor: it puts a projection on screen as styled display text, tells the participant
// exactly what the view shows, and installs what the participant decided only into a view that still shows what the
// participant last saw, verifying afterwards that it shows exactly that. Every change of the view's text is an
// install or typed input through the view's funnel; an audit over the same view catches any other.
//
// Main thread only.
class MacVisualNativeSurface final : public QObject, public MarkdownVisualNativeSurface {
    Q_OBJECT

public:
    // What typed text next to a table becomes: the text as typed, the table opened instead, the input refused with
    // a beep, or other text inserted at the selection with the caret put at `caret` afterwards unless `keepsCaret`.
    struct KeepTypedText {
        bool operator==(const KeepTypedText&) const = default;
    };
    struct OpenTable {
        bool operator==(const OpenTable&) const = default;
    };
    struct RefuseInput {
        bool operator==(const RefuseInput&) const = default;
    };
    struct InsertInstead {
        QString text;
        qsizetype caret = 0;
        bool keepsCaret = false;
        bool operator==(const InsertInstead&) const = default;
    };
    using TableInputAdjustment = std::variant<KeepTypedText, OpenTable, RefuseInput, InsertInstead>;

    // Shows `projection` in `textView` (which the surface then owns) with the source selection mapped to the
    // display. Throws the projection's range and mapping errors for the selection,
    // ProjectionError(crossesSyntaxBoundary) when it maps backwards, and
    // MarkdownEditorContentBoundaryError(unconfirmedNativeText) for display text the view cannot hold unchanged.
    MacVisualNativeSurface(MacVisualWorkspaceTextView* textView, const QUuid& documentID,
                           const MarkdownVisualProjection& projection, DocumentTextRange sourceSelection,
                           qreal fontSize);
    ~MacVisualNativeSurface() override;
    MacVisualNativeSurface(const MacVisualNativeSurface&) = delete;
    MacVisualNativeSurface& operator=(const MacVisualNativeSurface&) = delete;

    MacVisualWorkspaceTextView* textView() const { return m_textView.data(); }

    // Set by the host right after creation.
    std::shared_ptr<MarkdownVisualSurfaceParticipant> participant;
    // Whether the view accepts the user's input; the host turns it off while the tab is routed elsewhere.
    bool routeInputEnabled = true;
    // A change prepared by a command of the editor is being applied: it passes without a proposal.
    bool applyingPreparedCommand = false;
    // A command inserts text beside a table itself: the table rules for typed text and deletions stand aside.
    bool bypassesTablePolicy = false;
    // The clock edits are stamped with, the workspace's, so that undo groups typing as the source editor's does;
    // without one, the process's monotonic clock.
    const Clock* editClock = nullptr;

    // The user opened an image (its record, and the context its file is read in) or a table (its source range).
    std::function<void(const MarkdownVisualProjection::Image&, const MacVisualImageResourceContext&)> onOpenImage;
    std::function<void(DocumentTextRange)> onOpenTable;
    std::function<void()> onEditingActivity;
    std::function<void()> onSelectionChange;
    std::function<void(std::exception_ptr)> onError;
    // A change was refused because it can only be made in the Markdown source; called once the input that made it
    // has ended and only while nothing has changed since. While it runs, refusedSourceSelection() names where the
    // refused input stood in the source; a host that hands the tab to the source editor says so with
    // noteInputHandedToSource(), and the view then gives the input to the source editor.
    std::function<void()> onSourceEditRequired;
    std::function<void()> onUndo;
    std::function<void()> onRedo;
    std::function<bool()> canUndo;
    std::function<bool()> canRedo;
    // A quote or list command the display cannot make: the change belongs to the source editor.
    std::function<void()> onUnsupportedQuote;
    std::function<void()> onUnsupportedList;
    // The user asked to edit the link at the selection, or to make the selection a link.
    std::function<void()> onEditOrCreateLink;

    // The display text of the last installed projection: what the view shows when no typed change is outstanding.
    const QString& displayBaseline() const { return m_displayBaseline; }
    const MarkdownVisualProjection& installedProjection() const { return m_installedProjection; }
    bool isInstalling() const { return m_isInstalling; }
    int nativeDepth() const { return m_nativeDepth; }
    quint64 generation() const;
    MacSourceEditorContentParticipant& audit() const { return *m_audit; }

    qreal requestedFontSize() const { return m_requestedFontSize; }
    qreal appliedFontSize() const { return m_appliedFontSize; }
    // Stores the size the host wants (held to 12...26) and refreshes when it can.
    void setRequestedFontSize(qreal size);
    // The four fonts of the display at the applied size.
    std::array<QFont, 4> styleFonts() const;
    const std::optional<std::array<QFont, 4>>& installedStyleFonts() const { return m_installedStyleFonts; }

    // Which side of a selected table the caret came from: the table's index, and whether it came from above.
    struct TableEntrySide {
        qsizetype index = 0;
        bool before = false;
        bool operator==(const TableEntrySide&) const = default;
    };
    std::optional<TableEntrySide> tableEntrySide;

    // The context the document's images are read in.
    const MacVisualImageResourceContext& imageResourceContext() const { return m_imageResourceContext; }
    void setImageResourceContext(const MacVisualImageResourceContext& context);
    // The thumbnails of this editor's images.
    MacVisualImagePresentation& imagePresentation() const { return *m_imagePresentation; }

    // --- Tables and images in the display (one object character each) ---
    bool isTableAttachment(qsizetype index) const;
    bool isImageAttachment(qsizetype index) const;
    // The table a blank line at `index` lies directly below, if any.
    std::optional<qsizetype> blankLineBelowTable(qsizetype index) const;
    // Moves the caret off a selected table, to the side it came from; answers the new caret.
    std::optional<qsizetype> stepOffSelectedTable();
    // The table beside a line break that a one-character deletion by the caret would remove.
    std::optional<qsizetype> tableBesideDeletedLineBreak(TextRange range, const QString& replacement) const;
    // The first table character in a range.
    std::optional<qsizetype> firstTableAttachment(TextRange range) const;
    // The rectangle an object character takes, in document coordinates; none when it is not laid out.
    std::optional<QRectF> attachmentRect(qsizetype index) const;
    // Selects the image or table at a point of the view's viewport; answers whether it did.
    bool selectAttachmentAtPoint(QPoint viewportPoint);
    // Opens the selected table in the table editor, or the selected image in its window.
    void openSelectedAttachment();
    void openSelectedTable();

    // --- Typing ---
    // Brackets a change the view makes on the user's behalf: the submission waits until the outermost one ends.
    // Refused (false) while the view takes no input.
    bool beginNativeMutation();
    void endNativeMutation();
    // Opens the participant's composition over `range` (the selection when none) and a native mutation that the
    // caller ends; answers false, with the error reported, when the participant refuses.
    bool beginNativeComposition(std::optional<TextRange> range = std::nullopt);
    // What typed `text` becomes beside a table at the current selection.
    TableInputAdjustment tableInputAdjustment(const QString& text);

    // --- Quote, list and task commands ---
    // Whether the caret belongs to a block quote, or to a list (also one left as its source), of the projection
    // the participant stands by.
    bool isInQuoteContext(qsizetype caret) const;
    bool isInListContext(qsizetype caret) const;
    // Runs Return, Tab or Shift+Tab in the block quote or list at the caret; false, changing nothing, when the caret
    // is in neither.
    bool runStructuralCommandAtCaret(VisualStructureCommand command);
    // One structural command, planned by the participant and shown at once; answers whether the prepared display
    // was applied. Refusals go to onUnsupportedQuote, onUnsupportedList or onError; a list command that does not
    // apply here does nothing.
    bool runQuoteCommand(VisualStructureCommand command);
    bool runListCommand(VisualStructureCommand command);
    // Puts the prepared display into the view through its funnel, replacing only what differs.
    void applyPreparedDisplay(const MarkdownVisualPreparedNativeChange& prepared);
    void endPreparedCommand();
    // A click on a task box toggles it; answers whether the click was the task box's.
    bool toggleTaskAtPoint(QPoint viewportPoint);
    // Whether the list and task commands can be offered: input is taken and no composition is open.
    bool offersListCommands() const;

    // What the view shows now; never fails.
    MarkdownVisualNativeObservation makeSurfaceContentSnapshot() const override;

    // Installs a whole projection into a view that shows `expected` and is settled. Throws
    // MarkdownVisualParticipantError(unconfirmedInput) when the view may hold input nobody confirmed, before or after
    // the change, and MarkdownEditorContentBoundaryError(invalidSelection) for a selection outside the new display,
    // before any change.
    void installProjection(const MarkdownVisualProjection& projection, DocumentTextRange selection,
                           const MarkdownVisualNativeObservation& expected,
                           std::optional<ChangedBlocks> changedBlocks = std::nullopt) override;
    // Replaces one paragraph's characters; a whole install when the display was styled for other fonts.
    void applyCommittedParagraphUpdate(const MarkdownVisualCommittedParagraphUpdate& update,
                                       DocumentTextRange selection,
                                       const MarkdownVisualNativeObservation& expected) override;
    // Throws MacEditorRouteError(unconfirmedInput) unless the view still shows `expected`, settled.
    void restoreDisplaySelection(DocumentTextRange range, const MarkdownVisualNativeObservation& expected);

    // The deferred refresh of the font size and the display's colours; postponed while input is outstanding.
    void refreshImagesAndFontSize();
    bool isRefreshPending() const { return m_imageRefreshPending; }
    // Restyles the whole display from a fresh build where it differs; answers whether anything changed.
    bool restyleWholeDisplay();

    // A display longer than this goes in as plain text with the blocks around the selection styled; the rest gets
    // its styles in slices of a few milliseconds each, what is in view first.
    static constexpr qsizetype styledAtOnceLimit = 120'000;
    // The stretches of the display still waiting for their styles.
    const VisualStyleBacklog& styleBacklog() const { return m_styleBacklog; }

    // Where text typed at a caret goes: the caret itself, or the first place after it on its line when the caret
    // stands inside a marker the display draws and has no place in the source. None when nothing can be said.
    std::optional<qsizetype> typingPlace(qsizetype caret) const;
    // The source range the view's selection stood for when the change being reported was refused; none when it
    // could not be mapped.
    const std::optional<DocumentTextRange>& refusedSourceSelection() const { return m_refusedSourceSelection; }
    // The host handed the tab to the source editor for the input being reported, with the source editor's
    // selection where that input stood: `receiver` takes the input instead of this view.
    void handInputTo(QObject* receiver) { m_handedInputReceiver = receiver; }
    // Input refused with no place in the source to take it to: said on the status line, nothing kept.
    std::function<void()> onInputWithoutPlace;
    // Who takes the input being handled now that it was refused here and handed on; answers once per hand-off.
    QPointer<QObject> takeHandedInputReceiver() { return std::exchange(m_handedInputReceiver, nullptr); }

    // The format typed text takes at the caret: what an install gives it there.
    QTextCharFormat typingFormatAtCaret() const;

private:
    // The view's delegate: asks before every change of its text and hears of it afterwards.
    class ViewDelegate;

    // A refused change that can only be made in the source, held until the input that made it has ended.
    struct RejectedSourceEdit {
        MarkdownVisualNativeObservation native;
        MarkdownWorkspaceEditingState::EditorRevision revision;
        MarkdownEditorContentBoundary::Registration registration;
        std::optional<DocumentTextRange> sourceSelection;
    };
    // An input-method event under way: the native mutations it opened, all ended when it ends, and whether it
    // brought a pre-edit.
    struct InputMethodEventState {
        int mutations = 0;
        bool hasPreedit = false;
    };

    bool shouldAcceptNativeChange(const TextChange& change);
    void textDidChange();
    void textViewDidChangeSelection();
    void submitNativeEdit();
    bool recordRejectedSourceEdit(const std::exception_ptr& error, const MarkdownVisualNativeObservation& observed);
    void reportRejectedSourceEdit();
    // Whether the participant can be asked to take input now.
    bool takesInput() const;
    // The input method's events, as the view reports them.
    void inputMethodEventWillBegin(const QInputMethodEvent& event);
    bool shouldSetMarkedText(TextRange replaced);
    void inputMethodEventDidEnd();
    void reportError(std::exception_ptr error) const;
    VisualDisplayPalette palette() const;
    void installWholeDocument(const MarkdownVisualProjection& projection, TextRange selection);
    // Styles the next waiting stretches, what is in view first, for a few milliseconds; comes back while any wait.
    void styleNextSlices();
    void scheduleStyleSlice(int delay = 0);
    // Styles every waiting stretch `window` meets at once, when the view shows the installed display unchanged.
    void styleWaitingWithin(ProjectionRange window);
    bool canRestyleNow() const;
    // The display positions in view and a screen's height around them.
    ProjectionRange displayRangeNearView() const;
    // Restyles the blocks of the installed projection that `displayRange` meets.
    void restyleBlocks(ProjectionRange displayRange);
    std::optional<ProjectionRange> changedDisplayRange(const MarkdownVisualProjection& projection,
                                                       const std::optional<ChangedBlocks>& changedBlocks) const;
    void recordInstalledStyle();
    bool isStyleCurrent() const;
    void updateTypingFormat();
    void keepScrollInsideContent(int horizontal, int vertical);
    QTextCharFormat characterFormat(qsizetype index) const;
    // Samples the images in or near view and remeasures those whose room changed.
    void refreshVisibleImages();
    void scheduleImageRefresh();
    bool takesPointerInput() const;

    QPointer<MacVisualWorkspaceTextView> m_textView;
    std::unique_ptr<ViewDelegate> m_viewDelegate;
    VisualDisplayBuilder m_builder;
    QString m_displayBaseline;
    MarkdownVisualProjection m_installedProjection;
    bool m_isInstalling = false;
    std::optional<std::array<QFont, 4>> m_installedStyleFonts;
    std::optional<VisualDisplayPalette> m_installedPalette;
    bool m_imageRefreshPending = false;
    qreal m_requestedFontSize = VisualDisplayAttributes::baseFontSize;
    qreal m_appliedFontSize = VisualDisplayAttributes::baseFontSize;
    bool m_isRefreshingImages = false;
    int m_nativeDepth = 0;
    std::optional<RejectedSourceEdit> m_rejectedSourceEdit;
    std::optional<DocumentTextRange> m_refusedSourceSelection;
    QPointer<QObject> m_handedInputReceiver;
    // Each input-method event under way (an input method may send one from inside another).
    std::vector<InputMethodEventState> m_inputMethodEvents;
    quint64 m_generationOrigin = 0;
    MacVisualImageResourceContext m_imageResourceContext;
    std::unique_ptr<MacVisualImagePresentation> m_imagePresentation;
    QPointer<VisualImageObject> m_imageObject;
    bool m_imageRefreshScheduled = false;
    VisualStyleBacklog m_styleBacklog;
    bool m_styleSliceScheduled = false;
    std::shared_ptr<MacSourceEditorContentParticipant> m_audit;

    // --- Source insertion, paste and drop: text from outside the keyboard goes in as Markdown source ---
public:
    using SourceInsertionReview = MarkdownVisualEditorContentParticipant::SourceInsertionReview;

    // The host's paths: a text paste from the clipboard, images and files stored in the asset folder (one
    // reference each, in order; they may throw), and plain text from the X11 selection.
    std::function<void()> onPasteCommand;
    std::function<QStringList(const QList<QImage>&)> stageVisualPastedImages;
    std::function<QStringList(const QList<QUrl>&)> stageVisualImageFiles;
    std::function<bool(const QString&)> onServiceTextInsertion;

    // Plans `text` as a source edit over `sourceRange`, or the selection kept clear of tables when none, shows the
    // result and submits it. Answers whether the edit was acknowledged at once. Throws unconfirmedInput while the
    // view takes no input, unsupportedDisplayChange when a table outside the selection would change, and what
    // the participant's preparation throws.
    bool insertMarkdownSource(const SourceInsertionReview& review, const QString& text,
                              const std::function<void()>& validateBeforeCommit,
                              std::optional<DocumentTextRange> sourceRange = std::nullopt);
    // The text with the line breaks that keep it clear of a table beside the selection.
    QString tablePaddedInsertion(const QString& text) const;
    void validateTablesPreserved(const QString& text, const MarkdownVisualProjection& projection,
                                 std::optional<DocumentTextRange> sourceRange) const;

    // The view's paste: images and files here, text through the host.
    void handlePaste(const QMimeData& pasteboard);
    bool pasteImages(const QMimeData& pasteboard);
    bool pasteImageFiles(const QList<QUrl>& urls);
    void insertStagedMarkdown(const QStringList& staged, const SourceInsertionReview& review,
                              std::optional<DocumentTextRange> target);
    // Where image references go: none for the selection (the caret may be moved first), else a source location.
    std::optional<DocumentTextRange> imageInsertionTarget();
    bool moveCaretToInsertableLocation();

    // Drops of image and media files.
    bool dropMediaFiles(const QList<QUrl>& urls, QPoint viewportPoint);
    qsizetype dropInsertionIndex(QPoint viewportPoint) const;
    void trackDropCaret(QPoint viewportPoint);
    void restoreDropCaret();
    std::optional<TextRange> imageDragCaretRestore;
    bool imageDragCaretAccepted = false;

    // The Markdown source of a selection holding an image or a table; none when it cannot be vouched for.
    std::optional<QString> markdownSourceForSelection();

    // --- Compositions beside a table: what they commit starts a paragraph of its own ---
public:
    // Line breaks put beside a table before a composition began there: the source they were made in and where they
    // stand in the display, so that a composition that commits nothing can take them back.
    struct PreparedTableBreak {
        ProjectionText source;
        TextRange range;
        bool operator==(const PreparedTableBreak&) const = default;
    };
    std::optional<PreparedTableBreak> preparedTableBreak;

    // Before a composition of `text` starts: beside a table, inserts the line breaks that give it a paragraph of its
    // own. Answers false when they could not be placed as planned; the composition must then not start.
    bool prepareTableBreakForComposition(const QString& text);

private:
    // After each submission: a composition that ended without committing anything has its breaks taken back on the
    // next turn of the event loop, once they can still be vouched for.
    void scheduleTableBreakRemoval();
    void removePreparedTableBreak(TextRange selection, const ProjectionText& source, TextRange range);

    // --- Reading hold: a reading position kept at the top of the view while the display settles ---
public:
    // The hold's follow-ups run on `taskRunner` (the event loop's timers when there is none) and its window is
    // measured on `editClock`; its trace goes to `scrollDiagnostics` while that is on.
    DelayedTaskRunner* taskRunner = nullptr;
    ScrollDiagnosticsLog* scrollDiagnostics = nullptr;

    static constexpr double readingHoldWindow = 1.0;
    // Layout, images and the view's size settle over about a second; the last check falls after the window closes
    // and so ends a hold nobody ended before.
    static constexpr std::array<double, 6> readingHoldDelays{0.0, 0.05, 0.16, 0.36, 0.72, 1.05};

    // Scrolls the display offset of source offset `anchor` in `projection` to the top of the view and keeps it
    // there for the window, whenever the layout or the view's size changes and at each follow-up, until the user
    // scrolls, types, presses a key or clicks, or `stillWanted` answers false. A new hold replaces a running one.
    // Answers the held display offset; none, changing nothing, when the anchor maps to no display offset.
    std::optional<qint64> beginReadingHold(qint64 anchor, const MarkdownVisualProjection& projection,
                                           std::function<bool()> stillWanted);
    void cancelReadingHold();
    // Scrolls the held offset to the top again while the hold is on; ends a hold whose time is over or that is no
    // longer wanted.
    void reapplyReadingHold(const std::function<bool()>& stillWanted);

    int readingRevealGeneration() const { return m_readingRevealGeneration; }
    bool readingRevealUserScrolled() const { return m_readingRevealUserScrolled; }
    std::optional<qint64> readingHoldDisplayOffset() const { return m_readingHoldDisplayOffset; }
    std::optional<QDateTime> readingHoldUntil() const { return m_readingHoldUntil; }
    bool isApplyingReadingHold() const { return m_isApplyingReadingHold; }

private:
    QDateTime readingHoldNow() const;
    void scheduleReadingHoldCheck(double delay, std::function<void()> check);
    void applyReadingHold(qint64 displayOffset);
    void observeReadingHoldInterruptions(const std::function<bool()>& stillWanted);
    void removeReadingHoldObservers();
    // Writes the line `message` builds, building it only while the trace is on.
    void traceReadingHold(const std::function<QString()>& message) const;

    int m_readingRevealGeneration = 0;
    bool m_readingRevealUserScrolled = false;
    // Each observation lives as long as its object: deleting it disconnects what it watched.
    QPointer<QObject> m_readingRevealLiveScrollObserver;
    QPointer<QObject> m_readingRevealFrameObserver;
    std::optional<qint64> m_readingHoldDisplayOffset;
    std::optional<QDateTime> m_readingHoldUntil;
    // The hold's own scrolling changes the layout too; those changes must not re-apply it again.
    bool m_isApplyingReadingHold = false;
};

} // namespace lumaroo
