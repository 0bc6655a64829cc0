#pragma once

#include "editor/common/MarkdownPlatformTextView.h"
#include "editor/source/MarkdownHighlightOverlayView.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QAction;
class QPainter;

namespace lumaroo {

class Clock;
class MarkdownSourceTextLayout;
class ScrollDiagnosticsLog;

// The source editor's text view. It owns no document text and never talks to the workspace: every edit stays
// in the funnel of its base, and what it cannot do itself leaves through callbacks.
//
// - All input is gated by `acceptsRouteInput`, which the editing route controls; with input off the view is
//   read-only, takes no text interaction and no input method, and leaves its shortcuts to the window.
// - Undo and redo are the document history's, through callbacks; the view keeps no undo of its own.
// - It claims Select All, Copy, Cut, Paste, Find, Undo and Redo while input is accepted; paste turns the
//   clipboard's HTML into Markdown, copy and cut put plain Markdown on the clipboard.
// - Revealing the caret can be suppressed while the editor moves the selection itself (a flag, or a time
//   window after a preview navigation), and a programmatic selection can keep the viewport where it was.
// - A "/" typed at the start of the text or after white space asks for the slash palette.
// - Dropped URLs, pasted images, AI actions and find requests leave through callbacks.
// - Wheel, mouse presses and keys report the user's intent to read or edit before they are handled.
class MarkdownNSTextView : public MarkdownPlatformTextView {
    Q_OBJECT

public:
    // The AI entries of the context menu, given by the owner: each entry's tag names its action, an index into
    // the owner's list of `actionCount` actions.
    struct AIMenuEntries {
        struct Entry {
            int tag = 0;
            QString title;
        };
        QList<Entry> quickActions;
        QList<Entry> reviewActions;
        QList<Entry> toneActions;
        QList<Entry> styleActions;
        QList<Entry> markdownActions;
        QList<Entry> documentActions;
        std::optional<int> customInstructionTag;
        int actionCount = 0;
    };

    // Keys offered to the owner before the view handles them.
    enum class Command { insertTab, insertBacktab, cancelOperation, moveUp, moveDown, insertNewline };

    struct Callbacks {
        // True when the owner handled the key; the view then does nothing with it.
        std::function<bool(Command)> doCommand;
        std::function<void(const QList<QImage>&)> onPasteImages;
        std::function<void(const QList<QUrl>&)> onDroppedFiles;
        std::function<void(qsizetype slashLocation)> onSlashCommand;
        std::function<void()> onFind;
        std::function<bool()> onUndo; // the result is not used
        std::function<bool()> onRedo;
        std::function<void(int actionTag)> onAIAction;
        std::function<void()> onShowAISettings;
        // The AI submenu's entries, asked for each time the menu opens so its titles follow the language.
        std::function<AIMenuEntries()> provideAIMenuEntries;
        std::function<void()> onUserReadingIntent;
        std::function<bool()> canPerformHistoryAction;
        std::function<bool()> canUndoDocument;
        std::function<bool()> canRedoDocument;
    };

    explicit MarkdownNSTextView(const Clock& clock, QWidget* parent = nullptr);
    ~MarkdownNSTextView() override;

    Callbacks callbacks;
    AIMenuEntries aiMenuEntries;
    ScrollDiagnosticsLog* scrollDiagnostics = nullptr;

    // Look and geometry state that the editor's typography keeps here.
    QString typographySignature;
    QString interfaceThemeSignature;
    qreal editorMaxWidth = 0;
    bool isFocusMode = false;
    bool isTypewriterMode = false;
    bool isUpdatingContainerGeometry = false;
    // The caret the view paints itself (Qt's own inverts the pixels under it); invalid: Qt's caret.
    QColor caretColor;

    // Written by the editor's update, its preview navigation and its reading hold; the view only reads them.
    bool suppressesProgrammaticSelectionScroll = false;
    bool preservesProgrammaticSelectionViewport = true;
    QDateTime suppressesSelectionScrollUntil; // invalid: the distant past

    bool acceptsRouteInput() const { return m_acceptsRouteInput; }
    void setAcceptsRouteInput(bool accepts);

    // Opens or extends the time in which nothing reveals the caret; a shorter duration never shortens it.
    void previewNavSuppressSelectionScroll(double seconds);
    // Brings a range into view unless revealing is suppressed.
    void scrollRangeToVisible(TextRange range);
    void setSelectedRange(TextRange range, bool keepScrollPosition = false) override;

    void copyMarkdownSelection();
    void cutMarkdownSelection();
    bool pasteMarkdown();
    void insertPastedText(const QString& text);
    void performHistoryAction(const std::function<bool()>& action);
    // Where a floating toolbar attaches to the selection, in this widget's coordinates; none when the
    // selection is empty or far out of sight.
    std::optional<QPointF> selectionAnchorPoint() const;

    MarkdownHighlightOverlayView& highlightOverlay() { return m_highlightOverlay; }
    // The layout of the shown document: the source editor's own, which lays out only what is asked for.
    MarkdownSourceTextLayout* sourceLayout() const;

    // Layout reads in the terms of that layout: the span a view ending at y shows is laid out, the characters
    // laid out are counted wherever they lie, and a hit test answers for every point without help.
    qsizetype layOutThrough(qreal y) const override;
    bool isLaidOutCompletely() const override;
    qsizetype laidOutLength() const override;
    QPointF pointInsideText(QPointF documentPoint) const override;
    // Stores the marks and repaints only when they changed.
    void updateHighlights(const QList<TextRange>& searchRanges, std::optional<TextRange> currentRange,
                          std::optional<TextRange> activeLineRange);

    QMenu* createContextMenu() override;
    void handleAIMenuItem(const QAction* item);
    void handleAISettingsMenuItem();
    void handleFindMenuItem();

public slots:
    // The paste of Edit's menu and of anything that asks by slot name: the same Markdown paste as the
    // shortcut, so that the clipboard's HTML arrives as Markdown whichever way the writer pastes. It hides
    // the base's plain-text slot.
    void paste();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void revealSelection() override;
    // Suppressed by the flag or within the time window after a preview navigation.
    bool isRevealSuppressed() const override;
    QMimeData* createMimeDataFromSelection() const override;
    void prepareDocumentLayout(QTextDocument& target) const override;
    void documentInstalled() override;
    bool hasOnDemandLayout() const override { return true; }
    void scrollContentsBy(int dx, int dy) override;

private:
    void followContentShift(qreal delta);

    bool handleKeyEquivalent(QKeyEvent* event);
    bool offerCommand(const QKeyEvent* event);
    void paintCaret(QPainter& painter) const;
    void noteReadingIntent();
    void diagnose(const std::function<QString()>& message) const;
    TextRange clampedSelection() const;

    const Clock& m_clock;
    bool m_acceptsRouteInput = true;
    MarkdownHighlightOverlayView m_highlightOverlay;
    std::optional<TextChange> m_lastChange;
    // Scrolling that keeps the text where it was on screen while blocks above it learn their real heights.
    bool m_followingContentShift = false;
    qreal m_contentShiftRemainder = 0;
};

} // namespace lumaroo
