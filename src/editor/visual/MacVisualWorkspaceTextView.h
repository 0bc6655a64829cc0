#pragma once

#include "editor/common/MarkdownPlatformTextView.h"

#include <QPointer>

#include <functional>

namespace lumaroo {

class MacVisualNativeSurface;

// The text view of the visual editor. It holds no document state: input goes through the base's funnel to its
// surface, undo and redo to the document history through the surface, and its own work is keeping the display
// faithful: block formats stay those the install set, scrolling the user did not cause is held back while a
// reading position is held, and quote bars and rules are drawn behind the text.
class MacVisualWorkspaceTextView final : public MarkdownPlatformTextView {
    Q_OBJECT

public:
    explicit MacVisualWorkspaceTextView(QWidget* parent = nullptr);

    // Set by the surface when it takes the view; read weakly.
    QPointer<MacVisualNativeSurface> surface;
    // Nested input operations running now: scrolling they cause is the user's.
    int inputScrollDepth = 0;
    // Set while a reading position is held: only input may move the view.
    bool suppressesNonInputScroll = false;
    // Every key, wheel turn and mouse press, before it is handled.
    std::function<void()> onUserReadingIntent;

    // The surface builds and restyles the document itself.
    using MarkdownPlatformTextView::installStyledDocument;
    using MarkdownPlatformTextView::makeEmptyDocument;
    using MarkdownPlatformTextView::withFormatChangesOnly;

    void setSelectedRange(TextRange range, bool keepScrollPosition = false) override;
    // Paste goes to the surface: images and files are stored and referenced, text goes in as Markdown source.
    void paste() override;
    // The X11 selection's plain text, put in as Markdown source at the clicked position.
    ChangeOutcome pasteSelectionAt(qsizetype position) override;
    // Text put in as if typed: at the selection (none given) under the rules for typed text beside quotes, lists
    // and tables, elsewhere as it comes.
    ChangeOutcome insertText(const QString& text, std::optional<TextRange> replacementRange = std::nullopt,
                             TextChangeOrigin origin = TextChangeOrigin::Typing);

    // The caret's line as input scrolls to it: the caret's line box over the view's width, grown by 12 above and
    // below; none for a non-empty selection.
    std::optional<QRect> caretLineRect() const;

    // The block quote, list and link commands of the context menu; each does nothing without a surface.
    void indentQuote();
    void outdentQuote();
    void indentList();
    void outdentList();
    void toggleTask();
    void editLinkTarget();
    // The base's entries, then the quote, list, task and link commands.
    QMenu* createContextMenu() override;

protected:
    // Typed and committed text: beside a table it is adjusted so that it never joins the table's Markdown, and
    // whatever is inserted runs inside one native mutation of the surface, so that it becomes one source edit.
    ChangeOutcome insertTypedText(TextRange range, const QString& text, TextChangeOrigin origin,
                                  std::optional<TextRange> selectionAfter) override;
    void applyBlockFormats(QTextDocument* target) const override;
    bool isRevealSuppressed() const override;
    void revealSelection() override;

    // Copy and cut write plain text only: the display text, or the Markdown source of a selection holding an
    // image or a table (nothing when that cannot be vouched for).
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    // Only image and media files may be dropped; dragged text, also from this view, is refused.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // A drag out of the view copies: the display never loses text to a move it cannot vouch for.
    Qt::DropAction execDrag(std::unique_ptr<QMimeData> data, Qt::DropActions actions,
                            Qt::DropAction defaultAction) override;

    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The pre-edit and the commit are the user's input: the scrolling they cause is not held back.
    void inputMethodEvent(QInputMethodEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Whether a drag brings files the editor imports, and only then answers copy.
    bool acceptsMediaDrag(QDropEvent* event);
    // Return, Tab and Shift+Tab, taken before the funnel: in a block quote or a list they are its commands, and
    // Tab and Shift+Tab never type anything. Answers whether the key was taken.
    bool takeStructuralKey(QKeyEvent* event);
    // A line break or a tab typed or committed at the selection, in a block quote or a list, is its command;
    // answers whether it was.
    bool runStructuralText(TextRange range, const QString& text);
    // The funnel's insertion inside a native mutation; input the surface cannot take now is dropped.
    ChangeOutcome insertInsideNativeMutation(TextRange range, const QString& text, TextChangeOrigin origin,
                                             std::optional<TextRange> selectionAfter);
    void noteReadingIntent();
    // Input that the surface refused as a change for the Markdown source, after which the tab went to the source
    // editor: that editor takes it, so that the key lands at its place instead of being lost.
    void handOverRefusedInput(const QPointer<MacVisualNativeSurface>& handling, const QEvent& event);
    // Hands `event` to the editor that took the refused input, while this view takes none; answers whether it did.
    bool forwardHandedInput(const QEvent& event);
    // Up, Down, Page Up and Page Down over a table: the caret stops on the table as a whole and steps past it.
    bool moveVerticallyOverTables(QKeyEvent* event);
    // Scrolls, as input does, so that a rectangle of the document is in view.
    void bringIntoView(const QRectF& documentRect);
    void requestRefresh();
    // The quote bars and rules of the lines in view.
    void paintBlockDecorations(QPainter& painter, const QRect& area) const;
    qreal displayScale() const;

    // The editor that took input this view refused and handed on; keys follow it until the focus does.
    QPointer<QObject> m_handedInputReceiver;
};

} // namespace lumaroo
