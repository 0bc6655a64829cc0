#pragma once

#include "editor/common/TextChange.h"

#include <QElapsedTimer>
#include <QFont>
#include <QMarginsF>
#include <QPoint>
#include <QSizeF>
#include <QTextCharFormat>
#include <QTextEdit>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QInputMethodEvent;
class QMenu;
class QMimeData;
class QTextBlock;
class QTextDocument;

namespace lumaroo {

// The text view every editor derives from: a QTextEdit in plain-text use whose text changes only through one
// funnel that asks the owner first. Typed keys, Return, deletions, input-method commits, paste, middle-click
// paste, drops, drag-moves and cut all become one `TextChange` that the owner may refuse; a refused change
// leaves text, selection and undo state as they were. The document keeps no undo of its own: undo and redo
// are the owner's commands.
//
// The text is exact: `rawText()` gives back what went in, with "\n" between lines, no-break spaces and line
// separators kept. Qt turns U+2029, U+FDD0, U+FDD1 and CR into paragraph breaks, so a text holding them
// cannot be shown unchanged: `unrepresentableCharacterOffsets` finds them and the view refuses such text
// rather than altering it.
//
// The input method's pre-edit (marked text) never enters the document; `markedText()` tells where it is.
//
// A change that reaches the document some other way (QTextEdit's non-virtual slots called through a
// QTextEdit pointer) is found against the view's copy of the text and reported as `Unfunnelled`.
class MarkdownPlatformTextView : public QTextEdit {
    Q_OBJECT

public:
    // The input method's composition: `text` shown at `location`, outside the document's text.
    struct MarkedText {
        qsizetype location = 0;
        QString text;

        TextRange range() const { return TextRange{location, text.size()}; }
        bool operator==(const MarkedText&) const = default;
    };

    // The owner of the view. Every method is called on the GUI thread, synchronously.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        // Asked before every change of the text; false leaves everything as it was.
        virtual bool shouldChangeText(MarkdownPlatformTextView& view, const TextChange& change) = 0;
        // The change has been made; the selection is already the one after it.
        virtual void didChangeText(MarkdownPlatformTextView& view, const TextChange& change) = 0;
        // Asked before the input method's pre-edit is shown or changed; false keeps the previous pre-edit.
        // `replaced` is the text range the pre-edit takes the place of (a selection or the input method's
        // replacement range; empty at the caret): asked before that range is removed through the funnel, so that
        // an owner can start its composition over the text as it still stands.
        virtual bool shouldSetMarkedText(MarkdownPlatformTextView&, const MarkedText&, TextRange /*replaced*/)
        {
            return true;
        }
        virtual void didChangeMarkedText(MarkdownPlatformTextView&, const std::optional<MarkedText>&) {}
        // Around each input-method event. The view reports the pre-edit gone before an event's commit reaches
        // shouldChangeText, so only these tell an owner which changes belong to one event.
        virtual void willHandleInputMethodEvent(MarkdownPlatformTextView&, const QInputMethodEvent&) {}
        virtual void didHandleInputMethodEvent(MarkdownPlatformTextView&) {}
        virtual void didChangeSelection(MarkdownPlatformTextView&, TextRange) {}
        // Undo and redo are the owner's: the view only forwards the user's request.
        virtual bool canUndo(const MarkdownPlatformTextView&) const { return false; }
        virtual bool canRedo(const MarkdownPlatformTextView&) const { return false; }
        virtual void undo(MarkdownPlatformTextView&) {}
        virtual void redo(MarkdownPlatformTextView&) {}
    };

    // The look that stays on every block. Lengths are pixels, kept in units of 1/64 px (the layout's own
    // fixed-point unit) so that positions an owner adds up match the layout's exactly.
    struct Typography {
        QFont font;
        qreal lineHeight = 0;       // fixed height of every line; 0 or less keeps the font's own spacing
        qreal paragraphSpacing = 0; // space below each paragraph
        QMarginsF insets; // around the text column; the side insets set the text width and lie outside the viewport

        bool operator==(const Typography&) const = default;
    };

    enum class ChangeOutcome {
        Applied,
        Unchanged,       // nothing to change (an empty range replaced by nothing)
        RefusedByOwner,  // the delegate said no
        Unrepresentable, // the replacement holds a character Qt would turn into a paragraph break
        NotEditable,     // the view is read-only
        OutOfRange,      // the range lies outside the text
    };

    explicit MarkdownPlatformTextView(QWidget* parent = nullptr);
    ~MarkdownPlatformTextView() override;

    void setDelegate(Delegate* delegate) { m_delegate = delegate; }
    Delegate* delegate() const { return m_delegate; }

    // --- Text ---
    const QString& rawText() const { return m_text; }
    qsizetype textLength() const { return m_text.size(); }
    // Moves by one with every change of the characters, whichever way it came; a change of formats alone never
    // moves it, so an owner can tell whether the text it last saw is still the text shown.
    quint64 textGeneration() const { return m_textGeneration; }
    // The document's text read afresh (block separators as "\n"); equals rawText() unless something bypassed
    // the view, which is then reported as an unfunnelled change.
    QString documentRawText() const;
    // The same reading of any document, over a range or whole: its characters with block separators as "\n".
    // The range must lie within the document. Readers that must not trust the view's copy use these.
    static QString rawTextIn(const QTextDocument& document, TextRange range);
    static qsizetype rawLengthOf(const QTextDocument& document);
    static QList<qsizetype> unrepresentableCharacterOffsets(QStringView text);
    static bool isRepresentable(QStringView text);
    // Shows `text` as the whole content, cheaply also for large texts, without asking the delegate (the owner
    // installs its own text). Refused, changing nothing, when the text is not representable.
    bool setRawText(const QString& text, TextRange selection = {});
    // Replaces a range with the owner's text without asking it; for installing owner-side edits.
    bool installReplacement(TextRange range, const QString& replacement, std::optional<TextRange> selectionAfter = {});

    // --- The funnel ---
    // Asks the delegate, then applies. The selection afterwards is `selectionAfter` (in the coordinates of
    // the new text) or a caret after the replacement.
    ChangeOutcome replaceText(TextRange range, const QString& replacement, TextChangeOrigin origin,
                              std::optional<TextRange> selectionAfter = {});

    // The middle-click paste of the X11 selection at a text position.
    virtual ChangeOutcome pasteSelectionAt(qsizetype position);
    bool canUndo() const;
    bool canRedo() const;

    // --- Marked text ---
    bool hasMarkedText() const { return m_markedText.has_value(); }
    const std::optional<MarkedText>& markedText() const { return m_markedText; }

    // --- Selection ---
    TextRange selectedRange() const;
    // Sets the selection (clamped to the text); with `keepScrollPosition` the viewport does not move. Editors
    // that keep the viewport still for their own reasons widen the condition.
    virtual void setSelectedRange(TextRange range, bool keepScrollPosition = false);

    // --- Typography ---
    void setTypography(const Typography& typography);
    const Typography& typography() const { return m_typography; }
    // Changes only the insets. Neither the block formats nor the layout's own margins change: the side insets
    // are the visible area's margins, and new top and bottom insets move the scroll range over the text the
    // layout already holds (see layoutOffset), so a resize lays out nothing that its width does not require.
    void setTextInsets(const QMarginsF& insets);
    // The caret's width in pixels; kept across every install of a new document (QTextEdit resets it to 1).
    void setCaretWidth(int pixels);
    int caretWidth() const { return m_caretWidth; }
    static qreal toLayoutUnit(qreal pixels);
    // Character format given to inserted text; empty by default, so inserted text takes the document font.
    void setTypingFormat(const QTextCharFormat& format) { m_typingFormat = format; }
    const QTextCharFormat& typingFormat() const { return m_typingFormat; }

    // --- Layout and scrolling (document coordinates: y = 0 at the top of the document) ---
    // The visible area with the side insets, which lie outside the viewport.
    QSize visibleAreaSize() const;
    using QAbstractScrollArea::viewportMargins;
    int verticalScrollOffset() const;
    void setVerticalScrollOffset(int pixels);
    // The layout keeps the top and bottom margins it was given with the typography; insets changed since then
    // are realised by moving the scroll range instead. This is where document y = 0 lies in the layout's own
    // coordinates (QAbstractTextDocumentLayout's rectangles and the scroll bar's value): layout y = document y +
    // layoutOffset().
    int layoutOffset() const { return m_layoutTopShift; }
    // The largest scroll offset, and a raise of it that holds until the layout next reports its size.
    int scrollMaximum() const;
    void raiseScrollMaximum(int maximum);
    // The whole text's height: lays out all of it first, which for a long text is a long step. Views that only
    // need the part in view use layOutThrough and refreshScrollRange.
    qreal documentHeight() const;
    // Lays the text out from the top down to document y and no further (Qt's layout carries on in its own steps
    // in the background); answers how far the layout then reaches, as laidOutLength does.
    // An editor whose layout lays out on demand lays out the span a view ending at y shows instead.
    virtual qsizetype layOutThrough(qreal y) const;
    // True once the layout has reached the end of the text.
    virtual bool isLaidOutCompletely() const;
    // The characters from the top that the layout holds now: Qt lays out from the top down, so the blocks with
    // lines come first and the ones it has not reached yet follow. An on-demand layout counts its laid-out
    // blocks wherever they lie.
    virtual qsizetype laidOutLength() const;
    // A point of the document moved into the nearest line of text: Qt's hit test is exact only for a point
    // inside a block's lines, and elsewhere (a paragraph's spacing, the top inset) walks on past every block,
    // where blocks it has not laid out yet answer as if they lay above the point: the caret would go to the end
    // of a text still being laid out. A point in a paragraph's spacing goes to the next paragraph's first line,
    // where the hit test over a complete layout puts it too.
    virtual QPointF pointInsideText(QPointF documentPoint) const;
    // Brings the scroll bar's range up to what is laid out now (the rest estimated from it) without laying out
    // anything more; QTextEdit itself follows only on the layout's next report.
    void refreshScrollRange();
    // A block's box: from its top to the next block's top (its lines and the paragraph spacing below them).
    QRectF blockBoundingRect(int blockNumber) const;
    QRectF blockBoundingRectAt(qsizetype position) const;
    int blockNumberAt(qsizetype position) const;
    qsizetype positionAtViewportPoint(QPoint point) const;

    // The context menu; every action goes through the funnel.
    virtual QMenu* createContextMenu();

    // Places (the pre-edit's rectangle above all) in the view's own coordinates, where Qt and the input method
    // read them, at every scroll position and inset.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const;

public slots:
    // Editing actions; they hide QTextEdit's slots of the same names, which bypass the funnel (also for
    // connections made by slot name). Copy and cut write what createMimeDataFromSelection makes; when it makes
    // nothing, the clipboard keeps its contents and a cut deletes nothing.
    void cut();
    void copy();
    virtual void paste();
    void undo();
    void redo();
    void deleteSelection();

signals:
    // An input path brought text with a character the document cannot hold; nothing was changed.
    void unrepresentableInputRefused(const lumaroo::TextChange& change);
    // The document's text changed: a funnelled change, an owner's install (`Command`, or the whole text for
    // setRawText) or an `Unfunnelled` one. Emitted once the document holds the change and before the delegate
    // hears of it; format and pre-edit changes are no text changes and never arrive here.
    void documentTextChanged(const lumaroo::TextChange& change);

protected:
    // Brings the caret into view after a funnelled change; editors that hold the viewport still override it.
    virtual void revealSelection();
    // Every typed or committed string (a key's text, Return, an input method's commit) on its way to the funnel,
    // with the range it replaces and the selection after it (a caret after the text when none). Editors with
    // rules for typed text override it and pass the text they settle on to insertTypedTextPlainly.
    virtual ChangeOutcome insertTypedText(TextRange range, const QString& text, TextChangeOrigin origin,
                                          std::optional<TextRange> selectionAfter);
    // The funnel's insertion of typed text, without any editor's rules.
    ChangeOutcome insertTypedTextPlainly(TextRange range, const QString& text, TextChangeOrigin origin,
                                         std::optional<TextRange> selectionAfter = {});
    // While true, Qt's own caret moves (movement keys, the input method's pre-edit) leave the viewport where it
    // was; see withScrollKeptWhileSuppressed.
    virtual bool isRevealSuppressed() const { return false; }
    // Runs QTextEdit's own handling with the scroll position put back afterwards while revealing is suppressed.
    void withScrollKeptWhileSuppressed(const std::function<void()>& handle);

    // --- Styled documents built by an editor ---
    // A detached document set up as the view sets up its own (no undo, the typography's font and insets, the
    // block formats of applyBlockFormats), still empty. `textToCome` is the text the caller will put in: without
    // right-to-left characters every paragraph is laid out left to right without Qt looking for its direction.
    std::unique_ptr<QTextDocument> makeEmptyDocument(QStringView textToCome) const;
    // Shows `document` as the whole content, as setRawText shows a text: its characters (block separators read
    // as "\n") become the view's text, announced as one `Command` change over the whole old text, and the
    // selection is clamped to them. Formats stay as the caller built them. Refused, changing nothing, when the
    // document holds characters no view text can (frames and tables among them).
    bool installStyledDocument(std::unique_ptr<QTextDocument> document, TextRange selection);
    // Runs `change`, which changes only formats of the shown document: meanwhile the document's reports are not
    // compared against the view's text, and selection reports wait until the outermost pass ends. Changing
    // characters inside it would leave the view's text behind the document's.
    template <class F> void withFormatChangesOnly(F&& change)
    {
        ++m_applyingDepth;
        // Left also when `change` throws, so that the view's checks never stay off.
        struct Leave {
            MarkdownPlatformTextView& view;
            ~Leave() { view.leaveFormatChangesOnly(); }
        };
        const Leave leave{*this};
        std::forward<F>(change)();
    }
    // Gives `target` the block format of every paragraph; called for new documents, typography changes and
    // after a change behind the funnel's back (QTextEdit's setPlainText resets formats). An editor that keeps
    // a format per paragraph overrides it and sets its own.
    virtual void applyBlockFormats(QTextDocument* target) const;
    // The typography's paragraph format: fixed line height and the spacing below.
    QTextBlockFormat blockFormat() const;
    // Gives a new document its layout before any text goes in; Qt's own unless an editor brings one.
    virtual void prepareDocumentLayout(QTextDocument& /*target*/) const {}
    // A new document is shown.
    virtual void documentInstalled() {}
    // True when the document's layout lays out only what is asked for and re-estimates the rest cheaply for a new
    // width, font or format: such changes then need none of the steps that keep Qt's layout from laying out the
    // whole text at once.
    virtual bool hasOnDemandLayout() const { return false; }

    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // The selection's clipboard data; an editor answers null when it cannot vouch for what the selection holds.
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

    // The text that pasting or dropping `source` inserts, before line endings are normalised; empty when
    // there is none. Editors with richer paste override it.
    virtual QString plainTextFromMimeData(const QMimeData* source) const;
    // What a middle click pastes: the X11 selection, or nothing where the platform has none.
    virtual const QMimeData* selectionClipboardMimeData() const;
    // Runs a drag of the selection and answers the action the target took; tests replace it.
    virtual Qt::DropAction execDrag(std::unique_ptr<QMimeData> data, Qt::DropActions actions,
                                    Qt::DropAction defaultAction);

private:
    struct PendingDrag;

    ChangeOutcome submit(const TextChange& change, std::optional<TextRange> selectionAfter,
                         const std::function<void()>& beforeApply = {});
    void apply(const TextChange& change, TextRange selectionAfter);
    ChangeOutcome submitInput(TextRange range, const QString& text, TextChangeOrigin origin,
                              std::optional<TextRange> selectionAfter = {});
    ChangeOutcome insertMimeData(const QMimeData* source, TextRange range, TextChangeOrigin origin);

    bool forwardFromSideInsets(QEvent* event);
    std::optional<TextRange> deletionRangeForKey(const QKeyEvent* event) const;
    TextRange typingRange() const;
    void handleInternalDragRelease();
    void startDrag();

    std::unique_ptr<QTextDocument> makeDocument(const QString& text) const;
    // Whether the text holds a character that sets a paragraph right to left.
    static bool hasRightToLeftText(QStringView text);
    // Lets the paragraphs find their direction again once text that may run right to left arrives.
    void noteInsertedText(QStringView inserted);
    static void allowRightToLeft(QTextDocument* target, QStringView inserted);
    void installDocument(std::unique_ptr<QTextDocument> owned);
    // What every install of a whole new document does, after the document is shown.
    void adoptInstalledText(QString text, TextRange selection, bool hadMarkedText);
    void leaveFormatChangesOnly();
    void applyTypography(QTextDocument* document) const;
    void applyInsets(QTextDocument* document) const;
    void applySideInsets();
    // Takes the scroll range Qt sets from the layout's size and moves it by the difference between the layout's
    // margins and the insets.
    void followLayoutScrollRange(int minimum, int maximum);
    void applyShiftedScrollRange();
    void updateLayoutShift();
    // Runs `change` (font, margins or block formats of the whole text) with the layout switched off, so that the
    // text is laid out once afterwards, in Qt's steps from the top, instead of synchronously at every change.
    void withLayoutDeferred(const std::function<void()>& change);
    static qreal sidePadding(qreal inset);
    static QMarginsF roundedInsets(const QMarginsF& insets);
    QRectF blockBox(const QTextBlock& block) const;

    void handleInputMethodEvent(const QInputMethodEvent& event);
    // Asks the delegate before a pre-edit is shown over `replaced`.
    bool acceptsMarkedText(const MarkedText& proposed, TextRange replaced);

    void onContentsChange(int position, int charsRemoved, int charsAdded);
    void reportSelectionIfChanged();
    void updateMarkedText();
    QString currentPreeditText() const;
    void clearPreeditArea();
    void setCursorQuietly(TextRange selection, bool keepScrollPosition);
    bool selectionPasteAvailable() const;

    Delegate* m_delegate = nullptr;
    QString m_text;
    Typography m_typography;
    QTextCharFormat m_typingFormat;
    std::optional<MarkedText> m_markedText;
    TextRange m_reportedSelection;
    quint64 m_textGeneration = 0;
    int m_applyingDepth = 0;
    std::unique_ptr<PendingDrag> m_drag;
    QElapsedTimer m_sinceDoubleClick;
    bool m_middlePressed = false;
    int m_caretWidth = 1;
    QSizeF m_reportedDocumentSize;
    int m_layoutTopShift = 0;
    int m_layoutBottomShift = 0;
    int m_layoutScrollMinimum = 0;
    int m_layoutScrollMaximum = 0;
    bool m_shiftingScrollRange = false;
};

} // namespace lumaroo
